// The order of text keys: the same names in the same order in every code page, in an index
// sorted from the file and in one kept through writes, and seeks that agree with it.
#include "StoreFixture.h"
#include "store/Catalogue.h"
#include "store/CodePage.h"
#include "store/Collation.h"
#include "store/StoreError.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <random>

using namespace store;

namespace
{

// Names as a collector reads them.
const QStringList ExpectedOrder = {
    QStringLiteral("!!!"),           QStringLiteral("10cc"),       QStringLiteral("Abba"),
    QStringLiteral("ábba"),          QStringLiteral("Åsa"),        QStringLiteral("Bravo"),
    QStringLiteral("brine"),         QStringLiteral("Coral"),      QStringLiteral("Côte"),
    QStringLiteral("Curaçao"),       QStringLiteral("Emile"),      QStringLiteral("emile"),
    QStringLiteral("Émile"),         QStringLiteral("Österreich"), QStringLiteral("straße"),
    QStringLiteral("Strauss"),       QStringLiteral("The Band"),   QStringLiteral("Theatre"),
    QStringLiteral("United States"), QStringLiteral("Zoë"),
};

// The order they are written in: equal keys (Emile, emile) in the order they must come back.
QStringList writtenOrder()
{
    QStringList names = ExpectedOrder;
    std::mt19937 random(11);
    std::shuffle(names.begin(), names.end(), random);
    names.removeAll(QStringLiteral("emile"));
    names.insert(names.indexOf(QStringLiteral("Emile")) + 1, QStringLiteral("emile"));
    return names;
}

// A catalogue whose BANDS table is in the given code page (a .cpg file beside it says which).
std::shared_ptr<Catalogue> bandsIn(StoreFixture& fx, const QString& cpg, const QStringList& names,
                                   bool indexWhileWriting)
{
    if (!cpg.isEmpty())
        fx.writeFile(QStringLiteral("BANDS.cpg"), cpg.toUtf8());
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    if (indexWhileWriting)
        c->setIndex("BANDSNAM");
    int key = 0;
    for (const QString& n : names)
        StoreFixture::addBand(*c, QString::number(++key).rightJustified(10, '0').toStdString(),
                              n.toStdString());
    return db;
}

QStringList walkByName(Catalogue& db)
{
    auto c = db.openTable("BANDS", OpenMode::ReadOnly);
    c->setIndex("BANDSNAM");
    QStringList out;
    for (const std::string& n : column(*c, "BANDNAME"))
        out << QString::fromStdString(n);
    return out;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The whole sort key of a field, chunk by chunk.
std::string sortKey(const CodePage& cp, std::string_view field)
{
    std::string key;
    for (std::size_t at = 0; at < collation::keyLength(field.size()); at += 8) {
        const std::uint64_t chunk = collation::keyChunk(cp, field, at);
        for (int b = 7; b >= 0; --b)
            key += static_cast<char>((chunk >> (8 * b)) & 0xFF);
    }
    return key.substr(0, collation::keyLength(field.size()));
}

} // namespace

class TestCollation : public QObject
{
    Q_OBJECT

private slots:
    void namesInReadingOrder_data();
    void namesInReadingOrder();
    void otherScriptsKeepTheirAlphabet_data();
    void otherScriptsKeepTheirAlphabet();
    void seekFollowsTheOrder_data();
    void seekFollowsTheOrder();
    void sortKeyOrdersAsTheComparison_data();
    void sortKeyOrdersAsTheComparison();
    void textsCompareAlikeInEveryForm();
    void identityIsEqualityOfTheComparison();
    void largeIndexSortsAsTheComparison_data();
    void largeIndexSortsAsTheComparison();
    void searchByBaseLetters_data();
    void searchByBaseLetters();
    void letterSearchStartsAtALetter();
    void blockSearchFindsWhatEachRowHolds();
};

void TestCollation::namesInReadingOrder_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<bool>("indexWhileWriting");
    for (const char* cpg : {"1252", "850", "UTF-8"}) {
        QTest::addRow("%s, sorted from the file", cpg) << QString::fromLatin1(cpg) << false;
        QTest::addRow("%s, kept through writes", cpg) << QString::fromLatin1(cpg) << true;
    }
}

void TestCollation::namesInReadingOrder()
{
    QFETCH(QString, cpg);
    QFETCH(bool, indexWhileWriting);
    StoreFixture fx;
    auto db = bandsIn(fx, cpg, writtenOrder(), indexWhileWriting);
    QCOMPARE(walkByName(*db), ExpectedOrder);
    db.reset(); // saves the index file; the next open reads it
    auto again = fx.open();
    QCOMPARE(walkByName(*again), ExpectedOrder);
}

void TestCollation::otherScriptsKeepTheirAlphabet_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<QStringList>("expected");
    const QStringList cyrillic = {
        QStringLiteral("Zebra"),   QStringLiteral("Анна"),  QStringLiteral("Борис"),
        QStringLiteral("Дмитрий"), QStringLiteral("Ђорђе"), QStringLiteral("Елена"),
        QStringLiteral("Ёлка"),    QStringLiteral("Жанна"), QStringLiteral("Иван"),
        QStringLiteral("Йошкар"),  QStringLiteral("Яна"),
    };
    QTest::newRow("1251") << "1251" << cyrillic;
    QTest::newRow("UTF-8") << "UTF-8" << cyrillic;
    // Greek before Cyrillic, both after the Latin letters; characters the tables do not know
    // come last, by their code.
    QTest::newRow("UTF-8, beyond the tables")
        << "UTF-8"
        << QStringList{QStringLiteral("Zebra"), QStringLiteral("Ωmega"), QStringLiteral("Яна"),
                       QStringLiteral("日本"), QStringLiteral("本")};
}

void TestCollation::otherScriptsKeepTheirAlphabet()
{
    QFETCH(QString, cpg);
    QFETCH(QStringList, expected);
    QStringList written = expected;
    std::reverse(written.begin(), written.end());
    StoreFixture fx;
    auto db = bandsIn(fx, cpg, written, false);
    QCOMPARE(walkByName(*db), expected);
}

void TestCollation::seekFollowsTheOrder_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found"); // empty: no match

    for (const char* cpg : {"1252", "850", "UTF-8"}) {
        const QString page = QString::fromLatin1(cpg);
        auto row = [&](const char* what, bool equal, const char* key, const char* found) {
            QTest::addRow("%s: %s", cpg, what)
                << page << equal << QString::fromUtf8(key) << QString::fromUtf8(found);
        };
        row("= small accented finds the capital", true, "émile", "Émile");
        row("= capitals with accent", true, "ÉMILE", "Émile");
        row("= the accent counts", true, "Emile", "Emile");
        row("= case does not", true, "EMILE", "Emile");
        row("= a prefix is not equal", true, "emil", "");
        row("= sharp s is not ss", true, "strasse", "");
        row("= sharp s in capitals", true, "STRAßE", "straße");
        row(">= a prefix lands on the first of its letters", false, "emi", "Emile");
        row(">= after the plain spelling comes the accented", false, "emile ", "Emile");
        row(">= sharp s beside ss", false, "strasse", "straße");
        row(">= accented letter beside its base", false, "zoe", "Zoë");
        row(">= past all", false, "zz", "");
    }
}

void TestCollation::seekFollowsTheOrder()
{
    QFETCH(QString, cpg);
    QFETCH(bool, equal);
    QFETCH(QString, key);
    QFETCH(QString, found);
    StoreFixture fx;
    auto db = bandsIn(fx, cpg,
                      {QStringLiteral("Zoë"), QStringLiteral("Émile"), QStringLiteral("Strauss"),
                       QStringLiteral("straße"), QStringLiteral("Emile"), QStringLiteral("Abba")},
                      false);
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    c->seek(equal ? SeekOp::Equal : SeekOp::GreaterOrEqual, key.toStdString());
    QCOMPARE(c->noMatch(), found.isEmpty());
    if (!found.isEmpty())
        QCOMPARE(QString::fromStdString(c->text("BANDNAME")), found);
}

void TestCollation::sortKeyOrdersAsTheComparison_data()
{
    QTest::addColumn<int>("codePage");
    QTest::newRow("1252") << 1252;
    QTest::newRow("850") << 850;
    QTest::newRow("1251") << 1251;
    QTest::newRow("UTF-8") << 65001;
}

// The index sort orders by the key's bytes, seeks by the comparison: the two must agree on
// every pair of fields, expansions (ß, æ), blanks, NULs and unknown characters included, and so
// must the comparison of the same texts as UTF-8 and UTF-16 (what the windows hold). Most pairs
// share a beginning, some up to the middle of a character.
void TestCollation::sortKeyOrdersAsTheComparison()
{
    QFETCH(int, codePage);
    const CodePage cp = *CodePage::byNumber(codePage);
    const QStringList pieces = {
        "a", "A", "á", "ß", "ss", "æ",      "ae", " ", "b", "é", "E", "1",
        "-", "’", "Ж", "ё", "☃",  "\u0301", "ø",  "o", "ê", "😀", "😁"}; // é ê, 😀 😁: one first unit
    std::vector<std::string> fields, texts;
    std::mt19937 random(5);
    const std::size_t width = 8;
    while (fields.size() < 400) {
        std::string text;
        const int n = static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i)
            text += pieces[static_cast<qsizetype>(random() % pieces.size())].toStdString();
        auto bytes = cp.encode(text);
        if (!bytes || bytes->size() > width)
            continue;
        bytes->resize(width, random() % 4 == 0 ? '\0' : ' ');
        fields.push_back(*bytes);
        texts.push_back(text);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string ka = sortKey(cp, fields[i]);
        const std::u16string ua = QString::fromStdString(texts[i]).toStdU16String();
        for (std::size_t j = 0; j < fields.size(); ++j) {
            const std::string kb = sortKey(cp, fields[j]);
            const int byKey = sign(std::memcmp(ka.data(), kb.data(), ka.size()));
            const int byCompare = sign(collation::compare(cp, fields[i], fields[j]));
            const int byUtf8 = sign(collation::compare(texts[i], texts[j]));
            const int byUtf16 =
                sign(collation::compare(ua, QString::fromStdString(texts[j]).toStdU16String()));
            if (byKey != byCompare || byKey != byUtf8 || byKey != byUtf16)
                QFAIL(qPrintable(
                    QStringLiteral("\"%1\" and \"%2\": key %3, comparison %4, UTF-8 %5, UTF-16 %6")
                        .arg(QString::fromStdString(texts[i]), QString::fromStdString(texts[j]))
                        .arg(byKey)
                        .arg(byCompare)
                        .arg(byUtf8)
                        .arg(byUtf16)));
        }
    }
}

// A hash table of keys stands in for an index's look-up: two texts have one identity exactly when
// they compare equal, expansions, lone accents, trailing blanks and unknown characters (whose
// weights hold zero bytes) included.
void TestCollation::identityIsEqualityOfTheComparison()
{
    const QStringList pieces = {"a",      "A",  "á", "ß",  "ss", "SS", "æ",  "ae",
                                " ",      "  ", "b", "é",  "E",  "1",  "-",  "’",
                                "\u0301", "ø",  "o", "一", "丁", "Ж",  "\t", "_"};
    // Long texts on both sides of the length whose count of primaries takes a second byte.
    std::vector<std::string> texts = {"",
                                      " ",
                                      "Café",
                                      "CAFE",
                                      "cafe   ",
                                      "Strasse",
                                      "straße",
                                      std::string(127, 'a'),
                                      std::string(127, 'A') + " ",
                                      std::string(128, 'a'),
                                      std::string(127, 'a') + "\t",
                                      std::string(126, 'a') + "á",
                                      std::string(200, 'A') + "  "};
    std::mt19937 random(9);
    while (texts.size() < 500) {
        std::string text;
        const int n = static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i)
            text += pieces[static_cast<qsizetype>(random() % pieces.size())].toStdString();
        texts.push_back(text);
    }
    std::vector<std::string> ids;
    for (const auto& t : texts) {
        std::string id;
        collation::appendIdentity(t, id);
        ids.push_back(id);
    }
    int equalPairs = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = 0; j < texts.size(); ++j) {
            const bool equal = collation::compare(texts[i], texts[j]) == 0;
            equalPairs += equal && i != j;
            if (equal != (ids[i] == ids[j]))
                QFAIL(qPrintable(
                    QStringLiteral("\"%1\" and \"%2\": compare %3, identities %4")
                        .arg(QString::fromStdString(texts[i]), QString::fromStdString(texts[j]))
                        .arg(equal ? "equal" : "different")
                        .arg(ids[i] == ids[j] ? "equal" : "different")));
        }
    QVERIFY(equalPairs >
            static_cast<int>(texts.size())); // the sample holds many equal pairs, not only itself
}

// Table bytes, UTF-8 and UTF-16 (what the windows hold) give one order.
void TestCollation::textsCompareAlikeInEveryForm()
{
    const CodePage cp = *CodePage::byNumber(1252);
    for (qsizetype i = 0; i < ExpectedOrder.size(); ++i) {
        for (qsizetype j = 0; j < ExpectedOrder.size(); ++j) {
            const QString& a = ExpectedOrder[i];
            const QString& b = ExpectedOrder[j];
            const bool equalPair = (a == QStringLiteral("Emile") || a == QStringLiteral("emile")) &&
                                   (b == QStringLiteral("Emile") || b == QStringLiteral("emile"));
            const int expected = equalPair ? 0 : sign(static_cast<int>(i - j));
            const std::string ua = a.toStdString(), ub = b.toStdString();
            QCOMPARE(sign(collation::compare(ua, ub)), expected);
            QCOMPARE(sign(collation::compare(cp, *cp.encode(ua), *cp.encode(ub))), expected);
            QCOMPARE(sign(collation::compare(a.toStdU16String(), b.toStdU16String())), expected);
        }
    }
    // Trailing blanks never count; case never does.
    QCOMPARE(collation::compare(std::string("Émile   "), std::string("éMILE")), 0);
    // Bytes no UTF-8 sequence may begin with are broken bytes, as reading them gives: F8 90 80 80
    // is four replacement marks, not U+10000.
    QVERIFY(collation::compare(std::string("\xF8\x90\x80\x80"), std::string("\xF0\x90\x80\x80")) !=
            0);
    QCOMPARE(collation::compare(std::string("\xF8\x90\x80\x80"),
                                std::string("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")),
             0);
}

void TestCollation::largeIndexSortsAsTheComparison_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("width");
    for (const char* cpg : {"1252", "UTF-8"}) {
        QTest::addRow("%s, names", cpg) << cpg << "BANDS"
                                        << "BANDNAME"
                                        << "BANDSNAM" << 40;
        // Keys that fill their field: the expansions reach past its width.
        QTest::addRow("%s, compilation keys", cpg) << cpg << "COMPS"
                                                   << "COMPKEY"
                                                   << "COMPSKEY" << 10;
    }
}

// Enough keys for the radix sort's wide digits, with long shared beginnings, expansions and
// keys equal but for case: the index orders them as a stable sort by the comparison would.
void TestCollation::largeIndexSortsAsTheComparison()
{
    QFETCH(QString, cpg);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, index);
    QFETCH(int, width);
    const QStringList pieces = {"a", "á", "ß", "ss", "æ", "ae", " ", "b", "ø",
                                "o", "’", "-", "Z",  "z", "é",  "E", "1", "\u0416"};
    const QString start = width > 10 ? QStringLiteral("The Long Shared Start ") : QString("aa");
    std::mt19937 random(3);
    QStringList keys;
    while (keys.size() < 6000) {
        QString k = keys.size() % 3 ? start : QString();
        const int parts = static_cast<int>(random() % (width > 10 ? 8 : 10));
        for (int i = 0; i < parts; ++i)
            k += pieces[static_cast<qsizetype>(random() % pieces.size())];
        if (k.toUtf8().size() <= width && (cpg != "1252" || !k.contains(QChar(0x416))))
            keys << k;
    }
    StoreFixture fx;
    fx.writeFile(table + ".cpg", cpg.toUtf8());
    {
        auto db = fx.open();
        auto c = db->openTable(table.toStdString());
        Transaction t(*db);
        for (const QString& k : keys) {
            c->addNew();
            c->setField(field.toStdString(), k.toStdString());
            c->update();
        }
        t.commit();
    }
    // What the table gives back: trailing blanks are not kept.
    for (QString& k : keys) {
        while (k.endsWith(QLatin1Char(' ')))
            k.chop(1);
    }
    QStringList expected = keys;
    std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return collation::compare(a.toStdString(), b.toStdString()) < 0;
    });
    auto db = fx.open();
    auto c = db->openTable(table.toStdString(), OpenMode::ReadOnly);
    c->setIndex(index.toStdString());
    QStringList walked;
    for (const std::string& k : column(*c, field.toStdString()))
        walked << QString::fromStdString(k);
    QCOMPARE(walked, expected);
}

void TestCollation::searchByBaseLetters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("anywhere");
    QTest::addColumn<bool>("atStart");
    QTest::newRow("accent dropped") << "Björk"
                                    << "bjork" << true << true;
    QTest::newRow("accent typed") << "Bjork"
                                  << "BJÖRK" << true << true;
    QTest::newRow("inside") << "Die Schröder"
                            << "schroder" << true << false;
    QTest::newRow("sharp s as ss") << "Straße"
                                   << "strasse" << true << true;
    QTest::newRow("ss as sharp s") << "Strasse"
                                   << "STRAß" << true << true;
    QTest::newRow("ligature") << "Cœur"
                              << "coeur" << true << true;
    QTest::newRow("stroke") << "MØ"
                            << "mo" << true << true;
    QTest::newRow("Greek case") << "ΣΙΣΣΥ"
                                << "σισσυ" << true << true;
    QTest::newRow("Cyrillic case") << "Кино"
                                   << "кин" << true << true;
    QTest::newRow("blank counts") << "Abba Gold"
                                  << "a g" << true << false;
    QTest::newRow("trailing blank counts") << "Abba"
                                           << "abba " << false << false;
    QTest::newRow("punctuation counts") << "AC/DC"
                                        << "c/d" << true << false;
    QTest::newRow("empty pattern") << "Abba"
                                   << "" << true << true;
    QTest::newRow("other letters") << "Björk"
                                   << "bjork!" << false << false;
    QTest::newRow("unknown by code") << "Արամ"
                                     << "Արա" << true << true;
    QTest::newRow("unknown case differs") << "Արամ"
                                          << "արա" << false << false;
}

void TestCollation::searchByBaseLetters()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, anywhere);
    QFETCH(bool, atStart);
    const std::string key = collation::letterKey(text.toStdString());
    const std::string wanted = collation::letterKey(pattern.toStdString());
    QCOMPARE(collation::holdsLetters(key, wanted), anywhere);
    QCOMPARE(collation::beginsWithLetterKey(key, wanted), atStart);
    const collation::LetterSearch search(pattern.toStdString());
    QCOMPARE(search.foundIn(text.toStdString()), anywhere);
    const auto beyond = [](const QString& t) {
        return std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() >= 0x300; });
    };
    QCOMPARE(search.metBeyondLatin(), beyond(text) || beyond(pattern));
}

// Weights of two bytes (Greek, Cyrillic, rarer Latin letters) and of characters the order does
// not know hold bytes that weigh a letter on their own: a search finds letters only where a
// character's weight begins, and finds every character after any other.
void TestCollation::letterSearchStartsAtALetter()
{
    std::vector<char32_t> chars;
    for (char32_t c = 0x20; c < 0x530; ++c)
        chars.push_back(c);
    for (char32_t c = 0x1E00; c < 0x1F00; ++c)
        chars.push_back(c);
    chars.push_back(0x4E2D); // unknown: weighs by its code
    chars.push_back(0x0561);
    QSet<char> ascii; // the one-byte weights of printable ASCII
    for (char a = 0x20; a < 0x7F; ++a) {
        const std::string k = collation::letterKey(std::string(1, a));
        if (k.size() == 1)
            ascii.insert(k[0]);
    }
    int apart = 0;
    for (const char32_t c : chars) {
        const QString one = QString::fromUcs4(&c, 1);
        const std::string key = collation::letterKey(one.toStdString());
        if (key.empty())
            continue; // a lone accent weighs nothing here
        for (const QString& before : {QStringLiteral("a"), QStringLiteral("é"), QStringLiteral("Ω"),
                                      QStringLiteral("ß"), QString::fromUcs4(U"\U00004E2D", 1)}) {
            const std::string in = collation::letterKey((before + one).toStdString());
            QVERIFY2(collation::holdsLetters(in, key), qPrintable(before + one));
        }
        // A weight of two bytes whose first weighs no ASCII character on its own is one
        // character's, never two letters: its second byte is no letter there.
        if (key.size() == 2 && !ascii.contains(key[0]) && ascii.contains(key[1])) {
            QVERIFY2(!collation::holdsLetters(key, std::string(1, key[1])), qPrintable(one));
            ++apart;
        }
    }
    QVERIFY(apart > 0); // there are such bytes, and none was taken for a letter
    // Two letters of one expansion are letters each: ß holds s.
    QVERIFY(collation::holdsLetters(collation::letterKey("ß"), collation::letterKey("s")));
}

// The search of a whole block of keys (the filter's and Locate Band's) answers exactly the rows
// whose own key holds the pattern: never a hit that runs from one row into the next, none missed
// after a hit in the middle of a letter, empty rows and long leaps over rows without a hit.
void TestCollation::blockSearchFindsWhatEachRowHolds()
{
    const std::vector<std::string> pieces = {"a", "an", "n", "na", "é", "Ω", "ß", "s", "Кино",
                                             "Արամ", "中", " ", "The ", "AC/DC", "", "ǅ", "ẞ", "Æ",
                                             "x", "Ǻ", "ϐ", "ana",
                                             // U+1418D weighs by its code, whose last
                                             // three bytes weigh letters on their own (a last)
                                             "\xF0\x94\x86\x8D", "\xF0\x94\x86\x8Dn"};
    std::mt19937 random(7);
    std::string block;
    std::vector<std::uint32_t> ends;
    std::vector<std::string> keys;
    for (int row = 0; row < 4000; ++row) {
        std::string text;
        // Now and then a long run of rows none of the patterns is in.
        const int parts = row % 500 < 200 ? 0 : static_cast<int>(random() % 5);
        for (int i = 0; i < parts; ++i)
            text += pieces[random() % pieces.size()];
        if (row % 500 < 200)
            text = row % 7 == 0 ? "" : "zzz";
        keys.push_back(collation::letterKey(text));
        block += keys.back();
        ends.push_back(static_cast<std::uint32_t>(block.size()));
    }
    std::vector<std::uint32_t> every(ends.size()), few;
    for (std::uint32_t row = 0; row < ends.size(); ++row) {
        every[row] = static_cast<std::uint32_t>(ends.size()) - 1 - row; // in an order of its own
        if (row % 40 == 3)
            few.push_back(row);
    }
    for (const char* pattern : {"a",   "n", "an", "na", "ana", "e",  "é", "s",   "ss", "Ω", "к",
                                "ино", "Ա", "中", " ",  "/",   "zz", "ǆ", "x a", "",   "q"}) {
        const std::string wanted = collation::letterKey(pattern);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t row = 0; row < keys.size(); ++row)
            if (collation::holdsLetters(keys[row], wanted))
                expected.push_back(row);
        std::vector<std::uint32_t> found;
        collation::rowsHoldingLetters(block, ends, wanted, found);
        QVERIFY2(found == expected, pattern);
        for (const auto* among : {&every, &few}) {
            std::vector<std::uint32_t> inAmong;
            for (const std::uint32_t row : *among)
                if (std::binary_search(expected.begin(), expected.end(), row))
                    inAmong.push_back(row);
            found.clear();
            collation::rowsHoldingLetters(block, ends, wanted, *among, found);
            QVERIFY2(found == inAmong, pattern);
        }
    }
}

QTEST_GUILESS_MAIN(TestCollation)
#include "tst_collation.moc"
