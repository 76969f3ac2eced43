/*
 * Checks the text of the About box from its smallest piece up to the box on screen. The number
 * format is tested first, then the text built from given values, then the same text from the
 * build's own values, and last the box that shows it. The final test compares the box with
 * aboutText(), so it relies on the tests before it for the wording.
 */
#include "support/MessageScript.h"
#include "ui/About.h"

#include <QtTest/QTest>

using testsupport::MessageScript;

class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void signedNumber_data();
    void signedNumber();
    void text_data();
    void text();
    void buildFacts();
    void box();
};

void tst_About::signedNumber_data()
{
    QTest::addColumn<long long>("number");
    QTest::addColumn<QString>("expected");
    // A number that is not negative gets a blank where the minus sign would stand. That blank is
    // why the version reads "3. 1. 4" further down.
    QTest::newRow("zero") << 0LL << " 0";
    QTest::newRow("one digit") << 3LL << " 3";
    QTest::newRow("several digits") << 2026LL << " 2026";
    QTest::newRow("negative") << -2LL << "-2";
}

void tst_About::signedNumber()
{
    QFETCH(long long, number);
    QFETCH(QString, expected);
    QCOMPARE(ui::signedNumber(number), expected);
}

void tst_About::text_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("expected");
    QTest::newRow("3.1.4") << 3 << 1 << 4 << "me@brellon.invalid"
                           << "Version: 3. 1. 4\r\rNotice\r\rme@brellon.invalid";
    QTest::newRow("10.0.12") << 10 << 0 << 12 << "me@brellon.invalid"
                             << "Version: 10. 0. 12\r\rNotice\r\rme@brellon.invalid";
    // No address: the last line and the returns before it are left out.
    QTest::newRow("no contact") << 3 << 1 << 4 << ""
                                << "Version: 3. 1. 4\r\rNotice";
}

void tst_About::text()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, contact);
    QFETCH(QString, expected);
    const QString text = ui::aboutText(major, minor, revision, "Notice", contact);
    QCOMPARE(text, expected);
    QVERIFY(!text.contains(QLatin1Char('\n'))); // carriage returns only
}

void tst_About::buildFacts()
{
    // The build's own version (1.0.0 as "Version: 1. 0. 0"), notice and address.
    const QStringList parts = QStringLiteral(BRELLON_EXPECTED_VERSION).split('.');
    QCOMPARE(parts.size(), 3);
    const QString contact = QStringLiteral(BRELLON_EXPECTED_CONTACT);
    const QString expected = "Version: " + parts.join(". ") + "\r\r" + BRELLON_EXPECTED_NOTICE +
                             (contact.isEmpty() ? QString() : "\r\r" + contact);
    QCOMPARE(ui::aboutText(), expected);
    QVERIFY(!ui::aboutText().contains(QStringLiteral("example.")));
}

void tst_About::box()
{
    MessageScript script;
    // The answer has to be in place before ShowAbout is called, as the box is answered during that
    // call.
    script.answer(QMessageBox::Ok);
    ui::ShowAbout();
    QCOMPARE(script.boxes().size(), std::size_t(1));
    QCOMPARE(script.boxes()[0],
             MessageScript::box(ui::aboutText(), QMessageBox::Ok, QMessageBox::NoIcon, "Brellon"));
}

// Message boxes are widgets and need the full application object that this main creates.
QTEST_MAIN(tst_About)
#include "tst_about.moc"
