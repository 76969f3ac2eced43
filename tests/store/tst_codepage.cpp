// Text read from a table's bytes: UTF-8 passed through with every byte that starts no valid
// character read as U+FFFD, single-byte code pages mapped byte by byte, whatever the length and
// wherever a multi-byte character or a stray byte falls.
#include "store/CodePage.h"
#include "store/CodePageTables.h"
#include "store/Collation.h"
#include "store/DbfFormat.h"
#include "store/TextColumn.h"
#include "store/Utf8.h"

#include <QtTest>

#include <random>
#include <string>

using namespace store;

namespace
{

// One character at a time, as the Unicode standard's table of well-formed sequences gives them:
// what a table's UTF-8 text decodes to, however it is done.
std::string referenceUtf8(const std::string& s, bool& replaced)
{
    std::string out;
    replaced = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        unsigned lo = 0x80, hi = 0xBF; // the second byte's range
        if (b0 < 0x80) {
            length = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        }
        bool ok = length > 0 && i + length <= s.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = k == 1 ? b >= lo && b <= hi : (b & 0xC0) == 0x80;
        }
        if (ok) {
            out.append(s, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            replaced = true;
            ++i;
        }
    }
    return out;
}

// Pieces that random texts are made of: plain runs of several lengths, characters of every
// length, and every kind of byte that starts no valid character.
const char* const Pieces[] = {"a",
                              "The ",
                              "abcdefghijklmno",
                              "0123456789ABCDEFGHIJ",
                              " ",
                              "\xC3\xA9",
                              "\xC3\x9F",
                              "\xE2\x82\xAC",
                              "\xED\x9F\xBF",
                              "\xEF\xBF\xBF",
                              "\xE0\xA0\x80",
                              "\xF0\x90\x80\x80",
                              "\xF4\x8F\xBF\xBF",
                              "\x80",
                              "\xBF",
                              "\xC0\xAF",
                              "\xC1",
                              "\xC2",
                              "\xE0\x9F\xBF",
                              "\xED\xA0\x80",
                              "\xE2\x82",
                              "\xF0\x8F\xBF\xBF",
                              "\xF4\x90\x80\x80",
                              "\xF5",
                              "\xFF",
                              "\xF0\x90\x80",
                              "\xE9"};

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT
private slots:
    void utf8Text_data();
    void utf8Text();
    void utf8LikeReference();
    void printableAsIsLikeReference();
    void singleByteLikeEachByte_data();
    void singleByteLikeEachByte();
    void fieldTextLikeTrimmedBytes_data();
    void fieldTextLikeTrimmedBytes();
    void singleByteFieldsLikeTheirTable_data();
    void singleByteFieldsLikeTheirTable();
    void fieldLettersLikeTheKeyOfTheText_data();
    void fieldLettersLikeTheKeyOfTheText();
};

void TestCodePage::utf8Text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("replaced");
    const QByteArray R("\xEF\xBF\xBD");
    const QByteArray a16(16, 'a');
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("plain") << QByteArray("Abba") << QByteArray("Abba") << false;
    QTest::newRow("accent after sixteen plain bytes")
        << a16 + "\xC3\xA9" << a16 + "\xC3\xA9" << false;
    QTest::newRow("accent across sixteen bytes")
        << QByteArray(15, 'a') + "\xC3\xA9z" << QByteArray(15, 'a') + "\xC3\xA9z" << false;
    QTest::newRow("every length") << QByteArray("\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80")
                                  << QByteArray("\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80")
                                  << false;
    QTest::newRow("highest") << QByteArray("\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF")
                             << QByteArray("\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF") << false;
    QTest::newRow("continuation alone") << QByteArray("a\x80z") << "a" + R + "z" << true;
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << R + R << true;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x9F\xBF") << R + R + R << true;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << R + R + R + R << true;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << R + R + R << true;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << R + R + R + R << true;
    QTest::newRow("lead byte F5 and FF") << QByteArray("\xF5x\xFF") << R + "x" + R << true;
    QTest::newRow("cut short at the end") << QByteArray("ab\xE2\x82") << "ab" + R + R << true;
    QTest::newRow("cut short by a plain byte")
        << QByteArray("\xF0\x90\x80z") << R + R + R + "z" << true;
    QTest::newRow("Latin-1 byte among UTF-8")
        << QByteArray("Caf\xE9 \xC3\xA9t\xC3\xA9") << "Caf" + R + " \xC3\xA9t\xC3\xA9" << true;
    QTest::newRow("stray byte past sixteen") << a16 + "\x80" + a16 << a16 + R + a16 << true;
    QTest::newRow("valid after a stray byte")
        << QByteArray("\x80\xE2\x82\xAC") << R + "\xE2\x82\xAC" << true;
}

void TestCodePage::utf8Text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QFETCH(bool, replaced);
    const CodePage utf8 = *CodePage::byNumber(65001);
    bool wasReplaced = false;
    const std::string got = utf8.decode(bytes.toStdString(), &wasReplaced);
    QCOMPARE(QByteArray::fromStdString(got), text);
    QCOMPARE(wasReplaced, replaced);
    // Appended to what a buffer already holds, the same text follows it.
    std::string buffer = "x";
    utf8.appendDecoded(bytes.toStdString(), buffer);
    QCOMPARE(QByteArray::fromStdString(buffer), "x" + text);
}

// Random texts of every length up to a few words, with characters and stray bytes anywhere.
void TestCodePage::utf8LikeReference()
{
    const CodePage utf8 = *CodePage::byNumber(65001);
    std::mt19937 random(26);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(Pieces) - 1);
    std::uniform_int_distribution<int> count(0, 12);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = count(random); k > 0; --k)
            s += Pieces[piece(random)];
        bool expectedReplaced = false;
        const std::string expected = referenceUtf8(s, expectedReplaced);
        bool replaced = false;
        const std::string got = utf8.decode(s, &replaced);
        if (got != expected || replaced != expectedReplaced)
            QFAIL(qPrintable("decoded wrongly: " + QString::fromStdString(printable(s))));
    }
}

// A text stands as it is in a message when it is valid UTF-8 holding no control character
// (C0, DEL, U+0080 to U+009F) and no backslash; printable() then gives it back unchanged, and
// changes every other text.
void TestCodePage::printableAsIsLikeReference()
{
    const char* const controls[] = {"\\", "\x01", "\t", "\x7F", "\xC2\x80", "\xC2\x9F", "\xC2\xA0"};
    std::mt19937 random(27);
    std::uniform_int_distribution<std::size_t> piece(0,
                                                     std::size(Pieces) + std::size(controls) - 1);
    std::uniform_int_distribution<int> count(0, 8);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = count(random); k > 0; --k) {
            const std::size_t p = piece(random);
            s += p < std::size(Pieces) ? Pieces[p] : controls[p - std::size(Pieces)];
        }
        bool replaced = false;
        referenceUtf8(s, replaced);
        bool control = false;
        std::size_t characters = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            control =
                control || b < 0x20 || b == 0x7F || b == '\\' ||
                (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0);
            characters += (b & 0xC0) != 0x80;
        }
        const bool expected = !replaced && !control;
        std::size_t counted = 0;
        if (printableAsIs(s, &counted) != expected || (expected && counted != characters) ||
            (printable(s) == s) != expected)
            QFAIL(qPrintable("judged wrongly: " + QString::fromStdString(printable(s))));
    }
}

void TestCodePage::singleByteLikeEachByte_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("byte82"); // what byte 0x82 reads as
    const QByteArray eAcute("\xC3\xA9"), lowQuote("\xE2\x80\x9A");
    QTest::newRow("437") << 437 << eAcute;
    QTest::newRow("850") << 850 << eAcute;
    QTest::newRow("852") << 852 << eAcute;
    QTest::newRow("866") << 866 << QByteArray("\xD0\x92");
    QTest::newRow("1250") << 1250 << lowQuote;
    QTest::newRow("1251") << 1251 << lowQuote;
    QTest::newRow("1252") << 1252 << lowQuote;
}

// A text of a single-byte code page reads as its bytes read one by one, wherever the bytes above
// 0x7F fall among plain ones.
void TestCodePage::singleByteLikeEachByte()
{
    QFETCH(int, number);
    QFETCH(QByteArray, byte82);
    const CodePage page = *CodePage::byNumber(number);
    const std::string longer = std::string(20, 'a') + "\x82" + std::string(9, 'z');
    QCOMPARE(QByteArray::fromStdString(page.decode(longer)),
             QByteArray(20, 'a') + byte82 + QByteArray(9, 'z'));
    std::mt19937 random(static_cast<unsigned>(number));
    std::uniform_int_distribution<int> length(0, 40), plain(0x20, 0x7E), high(0x80, 0xFF),
        which(0, 3);
    for (int n = 0; n < 5000; ++n) {
        std::string s;
        for (int k = length(random); k > 0; --k)
            s += static_cast<char>(which(random) == 0 ? high(random) : plain(random));
        std::string expected;
        for (const char b : s)
            expected += page.decode(std::string(1, b));
        bool replaced = false;
        if (page.decode(s, &replaced) != expected || replaced)
            QFAIL(qPrintable("decoded wrongly: " + QString::fromStdString(printable(s))));
    }
}

void TestCodePage::fieldTextLikeTrimmedBytes_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("UTF-8") << 65001;
    QTest::newRow("1252") << 1252;
    QTest::newRow("866") << 866;
}

// A field's text is its bytes without the trailing blanks and NULs, decoded: for every width,
// blanks and NULs inside the text kept, stray bytes and bytes above 0x7F anywhere.
void TestCodePage::fieldTextLikeTrimmedBytes()
{
    QFETCH(int, number);
    const CodePage page = *CodePage::byNumber(number);
    QCOMPARE(page.decode(std::string(characterBytes(std::string("ab \0 c \0  \0", 11)))),
             std::string("ab \0 c", 6));
    std::mt19937 random(static_cast<unsigned>(number) + 1);
    std::uniform_int_distribution<std::size_t> width(0, 80), piece(0, std::size(Pieces) - 1);
    std::uniform_int_distribution<int> which(0, 5);
    for (int n = 0; n < 30000; ++n) {
        std::string field;
        const std::size_t w = width(random);
        while (field.size() < w) {
            const int kind = which(random);
            field += kind == 0   ? std::string(" ")
                     : kind == 1 ? std::string(1, '\0')
                                 : std::string(Pieces[piece(random)]);
        }
        field.resize(w, ' ');
        // Blanks and NULs at the end, as a field's text leaves them.
        for (std::size_t k = w - std::min(w, w % 7); k < w; ++k)
            field[k] = k % 2 ? ' ' : '\0';
        bool expectedReplaced = false, replaced = false;
        const std::string expected = page.decode(characterBytes(field), &expectedReplaced);
        std::string got = "x";
        page.appendFieldText(field, got, &replaced);
        if (got != "x" + expected || replaced != expectedReplaced)
            QFAIL(qPrintable("read wrongly: " + QString::fromStdString(printable(field))));
    }
}

void TestCodePage::singleByteFieldsLikeTheirTable_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<const char32_t*>("upper"); // the code page's characters 0x80-0xFF
    QTest::addColumn<bool>("shuffles");
    using namespace codepages;
    const std::pair<int, const char32_t*> pages[] = {{437, CP437},  {850, CP850},   {852, CP852},
                                                     {866, CP866},  {1250, CP1250}, {1251, CP1251},
                                                     {1252, CP1252}};
    for (const auto& [number, upper] : pages)
        for (const bool shuffles : {false, true})
            QTest::newRow(qPrintable(QString::number(number) + (shuffles ? " shuffles" : " plain")))
                << number << upper << shuffles;
}

// A single-byte field's text, widened a byte at a time or with the processor's byte shuffles, is
// each byte of it up to its trailing blanks and NULs as the code page's table gives it: accents
// of two and three bytes anywhere, the last sixteen bytes of a field that is no multiple of
// sixteen, fields of every width.
void TestCodePage::singleByteFieldsLikeTheirTable()
{
    QFETCH(int, number);
    QFETCH(const char32_t*, upper);
    QFETCH(bool, shuffles);
    const auto restore =
        qScopeGuard([] { CodePage::chooseWidening(CodePage::Widening::Shuffles); });
    CodePage::chooseWidening(shuffles ? CodePage::Widening::Shuffles : CodePage::Widening::Plain);
    if (shuffles && CodePage::widening() != CodePage::Widening::Shuffles)
        QSKIP("the processor has no byte shuffles");
    const CodePage page = *CodePage::byNumber(number);
    std::mt19937 random(static_cast<unsigned>(number) + (shuffles ? 11 : 12));
    std::uniform_int_distribution<std::size_t> width(0, 80), rarely(0, 9);
    std::uniform_int_distribution<int> which(0, 9), plain(0x20, 0x7E), high(0x80, 0xFF),
        latin1(0xA0, 0xFF);
    for (int n = 0; n < 40000; ++n) {
        // Mostly names' widths, some with a byte of three in UTF-8 among the accents.
        const std::size_t w = rarely(random) == 0 ? width(random) : 16 + width(random) % 49;
        const bool anyHigh = rarely(random) < 3;
        std::string field;
        for (std::size_t k = 0; k < w; ++k) {
            const int kind = which(random);
            field += kind == 0   ? ' '
                     : kind == 1 ? (rarely(random) == 0 ? '\0' : ' ')
                     : kind < 4  ? static_cast<char>(anyHigh ? high(random) : latin1(random))
                                 : static_cast<char>(plain(random));
        }
        for (std::size_t k = w - std::min(w, rarely(random)); k < w; ++k)
            field[k] = k % 3 ? ' ' : '\0';
        std::size_t end = field.size();
        while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0'))
            --end;
        std::string expected = "x";
        for (std::size_t k = 0; k < end; ++k) {
            const auto b = static_cast<unsigned char>(field[k]);
            appendUtf8(expected, b < 0x80 ? char32_t(b) : upper[b - 0x80]);
        }
        bool replaced = false;
        std::string got = "x";
        page.appendFieldText(field, got, &replaced);
        if (got != expected || replaced)
            QFAIL(qPrintable("widened wrongly: " + QString::fromStdString(printable(field))));
    }
}

void TestCodePage::fieldLettersLikeTheKeyOfTheText_data()
{
    QTest::addColumn<int>("number");
    for (const int number : {437, 850, 852, 866, 1250, 1251, 1252, 65001})
        QTest::newRow(qPrintable(QString::number(number))) << number;
}

// A field's letter key made from its bytes is the key of its text: every byte value anywhere,
// blanks and NULs inside the text and after it, fields narrow, wide and wider than any table's.
void TestCodePage::fieldLettersLikeTheKeyOfTheText()
{
    QFETCH(int, number);
    const CodePage page = *CodePage::byNumber(number);
    const FieldLetters letters(page);
    std::mt19937 random(static_cast<unsigned>(number) + 7);
    std::uniform_int_distribution<std::size_t> width(0, 60), piece(0, std::size(Pieces) - 1);
    std::uniform_int_distribution<int> which(0, 7), byte(0, 255);
    std::string text;
    for (int n = 0; n < 30000; ++n) {
        std::string field;
        const std::size_t w = n == 0 ? 300 : width(random);
        while (field.size() < w) {
            const int kind = which(random);
            field += kind == 0   ? std::string(" ")
                     : kind == 1 ? std::string(1, '\0')
                     : kind < 5  ? std::string(1, static_cast<char>(byte(random)))
                                 : std::string(Pieces[piece(random)]);
        }
        field.resize(w, ' ');
        for (std::size_t k = w - std::min(w, w % 5); k < w; ++k)
            field[k] = k % 2 ? ' ' : '\0';
        bool expectedReplaced = false, replaced = false;
        std::string decoded, expected = "x", got = "x";
        page.appendFieldText(field, decoded, &expectedReplaced);
        const bool expectedBeyond = collation::appendLetterKey(expected, decoded);
        const bool beyond = letters.append(field, got, text, &replaced);
        if (got != expected || beyond != expectedBeyond || replaced != expectedReplaced)
            QFAIL(qPrintable("keyed wrongly: " + QString::fromStdString(printable(field))));
    }
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
