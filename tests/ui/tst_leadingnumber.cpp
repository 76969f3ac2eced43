/*
 * Checks the number that ui::leadingNumber() reads from the start of a text, from tables of inputs
 * and expected doubles. Ordinary values go through both the QString and the std::string_view
 * overload, so the two have to agree. Results too large for a double must come out as infinity
 * with the right sign, and a zero result must never carry a minus sign. No application object is
 * needed, since the code under test works on plain text.
 */
#include "ui/LeadingNumber.h"

#include <QtTest/QTest>

#include <cmath>
#include <limits>

class tst_LeadingNumber : public QObject
{
    Q_OBJECT

private slots:
    void value_data();
    void value();
    void beyondDouble_data();
    void beyondDouble();
    void noNegativeZero();
};

void tst_LeadingNumber::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("digit") << "3" << 3.0;
    QTest::newRow("decimal") << "2.5" << 2.5;
    QTest::newRow("number, blank, word") << "3 abc" << 3.0;
    QTest::newRow("digit then letter") << "7x" << 7.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("letter then digit") << "x7" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("leading blanks") << "   42" << 42.0;
    // Blanks are skipped even between digits, so "1 2 3" reads as 123 and not as 1.
    QTest::newRow("blanks between digits") << "1 2 3" << 123.0;
    QTest::newRow("tabs and line feeds skipped") << "1\t2\n3" << 123.0;
    // Carriage return is not among the skipped characters: "12\r3" ends at 12, while a tab or line
    // feed would have let the 3 in.
    QTest::newRow("carriage return stops") << "12\r3" << 12.0;
    QTest::newRow("minus") << "-3" << -3.0;
    QTest::newRow("plus") << "+3" << 3.0;
    QTest::newRow("blank after sign") << "- 3" << -3.0;
    QTest::newRow("two signs") << "--3" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("signed point first") << "-.25" << -0.25;
    QTest::newRow("trailing point") << "4." << 4.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("comma stops") << "1,000" << 1.0;
    QTest::newRow("currency sign") << "$5" << 0.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("capital exponent") << "2.5E2" << 250.0;
    QTest::newRow("signed exponent") << "1e+3" << 1000.0;
    QTest::newRow("negative exponent") << "5e-1" << 0.5;
    QTest::newRow("exponent after point") << "1.e2" << 100.0;
    // Read without blanks this is -12.5e2, so -1250; the x ends the number.
    QTest::newRow("blanks inside exponent") << " - 1 2 . 5 e 2 x" << -1250.0;
    // An exponent letter counts only with digits after it; otherwise the mantissa stands alone,
    // here 1.
    QTest::newRow("exponent letter without digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "1e-" << 1.0;
    QTest::newRow("exponent stops at point") << "1e2.5" << 100.0;
    QTest::newRow("exponent without mantissa") << "e3" << 0.0;
    QTest::newRow("D is no exponent") << "1D3" << 1.0;
    QTest::newRow("large year") << "9e99" << 9e99;
    QTest::newRow("leading zeros") << "0007" << 7.0;
    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    QTest::newRow("hex with blanks") << " & H 1 0" << 16.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    QTest::newRow("hex without digits") << "&H" << 0.0;
    // The value stays positive: 65535, not the -1 of a signed 16-bit reading.
    QTest::newRow("hex past 16 bits") << "&HFFFF" << 65535.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    QTest::newRow("octal lower case") << "&o7" << 7.0;
    QTest::newRow("octal stops at 8") << "&O18" << 1.0;
    QTest::newRow("octal digit 8 alone") << "&O8" << 0.0;
    QTest::newRow("ampersand alone") << "&" << 0.0;
    QTest::newRow("ampersand and digits") << "&12" << 0.0;
    QTest::newRow("sign before hex") << "-&H10" << 0.0;
    QTest::newRow("tiny vanishes") << "1e-400" << 0.0;
    // The mantissa is 1e-36, which the exponent 36 brings back to 1.
    QTest::newRow("long mantissa") << "0.000000000000000000000000000000000001e36" << 1.0;
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 5 would join \xa9.
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("\xc3\xa9"
                                                            "5")
                                       << 0.0;
}

void tst_LeadingNumber::value()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE lets doubles differ by a tiny relative amount, but against an expected 0.0 just
    // zero itself passes.
    QCOMPARE(ui::leadingNumber(text), expected);
    QCOMPARE(ui::leadingNumber(std::string_view(text.toStdString())), expected);
}

void tst_LeadingNumber::beyondDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("huge") << "1e400" << inf;
    QTest::newRow("huge negative") << "-1e400" << -inf;
    // This exponent is too big for a 64-bit integer, so it must not wrap round to a small or
    // negative one.
    QTest::newRow("huge exponent") << "1e99999999999999999999" << inf;
    QTest::newRow("many digits") << QString(400, QLatin1Char('9')) << inf;
}

void tst_LeadingNumber::beyondDouble()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(ui::leadingNumber(text), expected);
}

void tst_LeadingNumber::noNegativeZero()
{
    // A negative zero equals 0.0 in QCOMPARE, hence the extra look at the sign bit. The last text
    // gets to zero by underflow.
    for (const char* text : {"-0", "-0.0e5", "-1e-400"}) {
        const double v = ui::leadingNumber(std::string_view(text));
        QCOMPARE(v, 0.0);
        QVERIFY2(!std::signbit(v), text);
    }
}

QTEST_APPLESS_MAIN(tst_LeadingNumber)
#include "tst_leadingnumber.moc"
