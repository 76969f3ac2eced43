// The searches of the database search window and its list model, without the window.
#include "search/CompSearch.h"
#include "search/TextRowsModel.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/TextColumn.h"
#include "support/TempCatalogue.h"

#include "../store/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QtTest/QTest>

#include <memory>

namespace sc = store::schema;
using search::TextRows;

namespace
{

// The view is copied into a std::string for openTable. The cursor is read-only, so the searches
// under test run without one opened for writing.
std::unique_ptr<store::Cursor> open(const testsupport::TempCatalogue& c, std::string_view table)
{
    return c.db()->openTable(std::string(table), store::OpenMode::ReadOnly);
}

// Copies the texts row by row into a type QCOMPARE can print when two lists differ. Empty texts
// stay as empty entries, so a comparison also checks the number and order of the rows.
QStringList texts(const TextRows& rows)
{
    QStringList out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << QString::fromStdString(std::string(rows.text(i)));
    return out;
}

// value() is taken without asking first whether there is a key, so the rows must have been made
// with keys, as TextRows(true). On a plain list key(i) holds nothing, which
// textRowsKeepTextsAndKeys checks.
QStringList keys(const TextRows& rows)
{
    QStringList out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << QString::fromStdString(std::string(rows.key(i).value()));
    return out;
}

// Search for Band on a catalogue, answering the rows as "name/key", or "not found".
QStringList searchFor(const testsupport::TempCatalogue& c, const QString& name)
{
    auto bands = open(c, sc::Bands);
    auto compTrks = open(c, sc::CompTrks);
    auto comps = open(c, sc::Comps);
    TextRows rows(true);
    // False means that no artist has the name. An artist who stands on no row gives true and empty
    // rows, so searchOutcomes can tell {"not found"} for Nobody from {} for Idle.
    if (!search::searchForBand(*bands, *compTrks, *comps, name, rows))
        return {QStringLiteral("not found")};
    QStringList out;
    const QStringList t = texts(rows), k = keys(rows);
    for (int i = 0; i < t.size(); ++i)
        out << t[i] + "/" + k[i];
    return out;
}

} // namespace

// Qt Test runs a slot that has a _data partner once for each row the partner adds. Tests that need
// tables build their own catalogue or folder, so no records pass from one test or data row to the
// next.
class tst_CompSearch : public QObject
{
    Q_OBJECT

private slots:
    void textRowsKeepTextsAndKeys();
    void patternIgnoresCase_data();
    void patternIgnoresCase();
    void lettersFindWhatCapitalsFound();
    void locateListsMatchesByNameAsStored();
    void locateOnEmptyTable();
    void locateAsEachNameIsTested_data();
    void locateAsEachNameIsTested();
    void locateOverALargeTableAsTheKeptColumnAnswers_data();
    void locateOverALargeTableAsTheKeptColumnAnswers();
    void searchGoesThroughThePlacesInOrder();
    void searchFindsTheLastKeyOfEachIndex_data();
    void searchFindsTheLastKeyOfEachIndex();
    void searchOutcomes_data();
    void searchOutcomes();
    void compilationNameByKeyIsExact();
    void bandNamesInNameOrder();
    void modelOverTheRows();
};

void tst_CompSearch::textRowsKeepTextsAndKeys()
{
    TextRows plain;
    plain.append("Abba");
    plain.append("");
    plain.append("Zappa");
    QCOMPARE(plain.size(), std::size_t(3));
    QCOMPARE(texts(plain), (QStringList{"Abba", "", "Zappa"}));
    // The row exists but the list was made without keys, so key() answers nothing rather than an
    // empty key.
    QVERIFY(!plain.key(0));

    TextRows keyed(true);
    keyed.append("no match!!!", "K9");
    // An empty key is still a key: keys() gets "" for this row. The next row has the same text,
    // and both must stay, since rows are told apart by position and not by text.
    keyed.append("Hits", "");
    keyed.append("Hits", "K2");
    QCOMPARE(texts(keyed), (QStringList{"no match!!!", "Hits", "Hits"}));
    QCOMPARE(keys(keyed), (QStringList{"K9", "", "K2"}));
}

void tst_CompSearch::patternIgnoresCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower finds upper") << "ab"
                                       << "ABBA" << true;
    QTest::newRow("upper finds lower") << "BBA"
                                       << "abba" << true;
    QTest::newRow("inside a word") << "sab"
                                   << "Black Sabbath" << true;
    QTest::newRow("blanks count") << " s"
                                  << "Black Sabbath" << true;
    // The typed blank is part of the pattern: "abba " is five characters and "Abba" has four, so
    // it cannot match. Trimming the pattern first would make this row fail.
    QTest::newRow("blank not trimmed") << "abba "
                                       << "Abba" << false;
    QTest::newRow("absent") << "xy"
                            << "Abba" << false;
    QTest::newRow("longer than the name") << "abbas"
                                          << "Abba" << false;
    QTest::newRow("whole name") << "abba"
                                << "Abba" << true;
    QTest::newRow("accent in the name") << "caf"
                                        << "Café Tacuba" << true;
    QTest::newRow("accent in both") << "é t"
                                    << "CAFÉ TACUBA" << true;
    // Capitals keep their accents: "é" becomes "É", which is not the E of "CAFE".
    QTest::newRow("accent only in the pattern") << "é"
                                                << "Cafe" << false;
    // The capital of the dotless i is the plain ASCII I, so a pattern of two UTF-8 bytes has to
    // match the one-byte i in "Billy".
    QTest::newRow("folds to ASCII")
        << QString::fromUtf8("\xC4\xB1") << "Billy" << true; // dotless i
    QTest::newRow("punctuation") << "ac/"
                                 << "AC/DC" << true;
    // Long ASCII runs are folded eight bytes at a time: the letters' neighbours stay as they are.
    QTest::newRow("long run, far end") << "xyz"
                                       << "the quick brown fox jumps xyz" << true;
    QTest::newRow("long run, across eight") << "fox j"
                                            << "The Quick Brown Fox Jumps" << true;
    // "`" is 0x60 and "@" is 0x40, the same distance of 0x20 as between "a" and "A". Folding that
    // cleared this bit without checking for a letter would turn one into the other and match here.
    QTest::newRow("backquote is not a") << "@"
                                        << "`abcdefghijk" << false;
    // The same trap at the other end of the alphabet: "{" is 0x7B and "[" is 0x5B, again 0x20
    // apart.
    QTest::newRow("brace is not [") << "["
                                    << "{abcdefghijk}" << false;
    // Seven x's put "@" at byte 7 and "`" at byte 8, so the four signs straddle the edge between
    // the first two groups of eight.
    QTest::newRow("at sign kept") << "@`[{"
                                  << "xxxxxxx@`[{xxxxxxx" << true;
    // Fourteen ASCII letters come before the "Ø": one full group of eight and six left over, after
    // which folding must still recognise a character of two bytes.
    QTest::newRow("accent after a run") << "ø"
                                        << "abcdefghijklmnØ" << true;
    // "Ø" takes two bytes in UTF-8, so the ASCII run starts at byte 2 and not on a multiple of
    // eight.
    QTest::newRow("run after an accent") << "mnopq"
                                         << "Ø abcdefghijklmnopq" << true;
}

void tst_CompSearch::patternIgnoresCase()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    const search::NamePattern pattern(typed);
    QCOMPARE(pattern.matches(name.toStdString()), matches);
    // The same answer as comparing the capitals of both as texts.
    QCOMPARE(matches, name.toUpper().contains(typed.toUpper()));
}

void tst_CompSearch::locateListsMatchesByNameAsStored()
{
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "Zabadak");
    c.addBand("0000000002", "ABBA");
    c.addBand("0000000003", "Black Sabbath");
    c.addBand("0000000004", "Deep Purple");
    c.addBand("0000000005", "abba tribute");
    c.addBand("0000000006", QString());
    auto bands = open(c, sc::Bands);
    // The cursor starts in key order on purpose. The check of the index further down then shows
    // that locateBand itself changed to the name index.
    bands->setIndex(sc::bands::KeyIndex);
    TextRows rows;
    search::locateBand(*bands, QStringLiteral("ab"), rows);
    // "abba tribute" stands between "ABBA" and "Black Sabbath", so the order ignores letter case;
    // in byte order the small "a" would come after "Z". The names themselves keep the case they
    // were stored with.
    QCOMPARE(texts(rows), (QStringList{"ABBA", "abba tribute", "Black Sabbath", "Zabadak"}));
    QVERIFY(store::sameName(bands->index(), sc::bands::NameIndex));

    TextRows none;
    search::locateBand(*bands, QStringLiteral("queen"), none);
    QVERIFY(none.empty());
}

void tst_CompSearch::locateOnEmptyTable()
{
    testsupport::TempCatalogue c;
    // There is no first record to stand on here. The search must end with no rows instead of
    // raising.
    auto bands = open(c, sc::Bands);
    TextRows rows;
    search::locateBand(*bands, QStringLiteral("a"), rows);
    QVERIFY(rows.empty());
}

// Locate Band searches the names the table keeps (all their letters in one scan, the capitals of
// those beyond the Latin letters): it lists what testing each name in name order lists, also once
// the names changed, and a list it made before keeps its names.
void tst_CompSearch::locateAsEachNameIsTested_data()
{
    QTest::addColumn<QString>("typed");
    // Several patterns differ in case or form only, such as "an" and "AN", or "ϐ" and "β", which
    // share the capital "Β". The pattern itself serves as the name of its data row.
    for (const char* typed : {"an", "a", "AN", "ϐ", "β", "Ա", "ա", "é", "ss", "ß", "z", "n b"})
        QTest::newRow(typed) << QString::fromUtf8(typed);
}

void tst_CompSearch::locateAsEachNameIsTested()
{
    QFETCH(QString, typed);
    testsupport::TempCatalogue c(QStringLiteral("UTF-8")); // Greek and Armenian names too
    const QStringList names = {"Anna", "Βeta Band", "βeta", "Արամ", "արամ",  "Straße",  "Nana",
                               "Zoë",  "",          "Ban",  "ΒΕΤΑ", "Émile", "Strasse", "n ban"};
    int key = 1;
    // The number is padded with zeros to ten digits, in base 10: 1 becomes "0000000001" and 14
    // becomes "0000000014".
    for (const QString& name : names)
        c.addBand(QStringLiteral("%1").arg(key++, 10, 10, QLatin1Char('0')), name);
    auto bands = open(c, sc::Bands);
    // The slow reference answer: it walks the records in name order and tests one name at a time,
    // with nothing kept between calls. It is run again after the table changes, so it follows the
    // table's present names.
    const auto eachName = [&] {
        const search::NamePattern capitals(typed);
        const store::collation::LetterSearch letters(typed.toStdString());
        QStringList out;
        // There is no moveFirst after this, so the walk relies on setIndex leaving the cursor on
        // the first record in name order. An earlier search or walk may have left it at the end.
        bands->setIndex(sc::bands::NameIndex);
        for (; !bands->eof(); bands->moveNext()) {
            const std::string name = bands->text(sc::bands::BandName);
            // Base letters decide first. Capitals are asked only where a letter beyond the Latin
            // ones was met; without one, a name that the letters miss is left out. Empty names are
            // skipped whatever was typed.
            if (!name.empty() &&
                (letters.foundIn(name) || (letters.metBeyondLatin() && capitals.matches(name))))
                out << QString::fromStdString(name);
        }
        return out;
    };
    TextRows first;
    search::locateBand(*bands, typed, first);
    const QStringList expected = eachName();
    QCOMPARE(texts(first), expected);
    QVERIFY(bands->eof());

    // The name goes in through the catalogue while the cursor is open and has already been
    // searched. The second search must see it, but the first list must stay as it was.
    c.addBand("0000000099", QStringLiteral("Ana ϐ Ա ß"));
    TextRows second;
    search::locateBand(*bands, typed, second);
    QCOMPARE(texts(second), eachName());
    QCOMPARE(texts(first), expected);
    second.append("added"); // a list of the names kept takes a row of its own
    // The added row comes last and not in its place by name, so a list that locateBand filled can
    // still be appended to like one built by hand.
    QCOMPARE(texts(second), eachName() << "added");
}

void tst_CompSearch::locateOverALargeTableAsTheKeptColumnAnswers_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("typed");
    // Twice the threshold and five more gives an odd number of records, which cannot be shared out
    // in two equal parts, so the parts read by different threads differ in size.
    const int large = 2 * static_cast<int>(store::indexsort::ThreadsFrom) + 5;
    for (const char* typed : {"an", "AN", "ß", "ss", "oe", "Œ", "é", "bjo", "n b", "1"})
        QTest::newRow(qPrintable(QStringLiteral("Windows-1252, %1").arg(QString::fromUtf8(typed))))
            << "" << large << QString::fromUtf8(typed);
    for (const char* typed :
         {"an", "e", "β", "ϐ", "Ա", "ss", "ß", "\xEF\xBF\xBD", "end", "µ", "ǆ", "ɫ"})
        QTest::newRow(qPrintable(QStringLiteral("UTF-8, %1").arg(QString::fromUtf8(typed))))
            << "UTF-8" << large << QString::fromUtf8(typed);
    QTest::newRow("one thread, Windows-1252") << "" << 700 << "an";
    QTest::newRow("one thread, UTF-8") << "UTF-8" << 700 << "β";
}

// Locate Band scans the records each time, keeping no names: over a large table (read by a few
// threads) with deleted records, accents, ß, ligatures, mixed case, letters beyond the Latin ones
// and bytes the code page cannot read, it lists what the search over a column of every name and
// its letter keys listed, in the same order; also after another program added, renamed and
// deleted names; and it tells the table's unreadable bytes as a walk of the names does.
void tst_CompSearch::locateOverALargeTableAsTheKeptColumnAnswers()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    QFETCH(QString, typed);
    namespace co = store::collation;
    StoreFixture fx;
    // With no code page given, no .cpg file is written and the table is read as Windows-1252.
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), 7));
    if (!cpg.isEmpty()) {
        // Where capitals and base letters part: beyond the Latin letters.
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        int key = 0;
        for (const char* name : {"Μαρία", "Ǆemal", "\u2C62ove", "ǅ μ"})
            StoreFixture::addBand(*c, std::to_string(8000000000 + key++), name);
    }
    // Works out the expected list from a column of names and their letter keys, in name order. It
    // applies the same rule as the walk in locateAsEachNameIsTested: letters first, then capitals
    // if the pattern or the row goes beyond the Latin letters.
    const auto fromColumn = [&typed](store::Cursor& bands) {
        bands.setIndex(sc::bands::NameIndex);
        const auto names = bands.textColumn(1, true);
        const store::TextColumn::Letters& letters = names->letters();
        std::string key;
        const bool patternBeyond = co::appendLetterKey(key, typed.toStdString());
        const search::NamePattern capitals(typed);
        QStringList out;
        auto beyond = letters.beyondLatin.begin();
        for (std::uint32_t row = 0; row < names->size(); ++row) {
            // beyondLatin holds row numbers in ascending order, so one iterator can keep step with
            // the loop. With {2, 5}, rows 0 and 1 give false, row 2 gives true and moves the
            // iterator on to 5. Out of order, rows would be missed.
            const bool rowBeyond = beyond != letters.beyondLatin.end() && *beyond == row;
            beyond += rowBeyond ? 1 : 0;
            const std::string_view name = names->text(row);
            if (!name.empty() && (co::holdsLetters(letters.key(row), key) ||
                                  ((patternBeyond || rowBeyond) && capitals.matches(name))))
                out << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
        return out;
    };
    // The expected list and the search use separate catalogues, because their warnings are
    // compared below. Sharing one would mix the warnings of the two readings.
    auto walking = fx.open();
    auto w = walking->openTable("BANDS", store::OpenMode::ReadOnly);
    // fromColumn reads field 1 by its number, so this has to hold before it is called.
    QVERIFY(store::sameName(w->fields()[1].name, sc::bands::BandName));
    const QStringList expected = fromColumn(*w);
    // Two empty lists would compare equal and prove nothing, so the pattern must occur in the test
    // names.
    QVERIFY(!expected.isEmpty());

    auto db = fx.open();
    auto bands = db->openTable("BANDS", store::OpenMode::ReadOnly);
    TextRows rows;
    search::locateBand(*bands, typed, rows);
    QCOMPARE(texts(rows), expected);
    QVERIFY(bands->eof());
    QVERIFY(db->warnings() == walking->warnings());

    {
        // A second catalogue on the same folder plays the other program. The block closes it and
        // its cursor before the search is repeated.
        auto other = store::Catalogue::open(fx.folder());
        auto theirs = other->openTable("BANDS");
        StoreFixture::addBand(*theirs, "9000000001", "Zanzibar ß œ");
        StoreFixture::addBand(*theirs, "9000000002", "Ébène an");
        theirs->setIndex(sc::bands::NameIndex);
        // Which names are renamed and deleted does not matter to the test, since the list they are
        // checked against is read afresh from the files.
        theirs->moveFirst();
        theirs->edit();
        theirs->setField("BANDNAME", store::Value(std::string("Renamed ANNA")));
        theirs->update();
        theirs->moveNext();
        theirs->deleteRecord();
    }
    TextRows again;
    // This is the cursor opened before the other catalogue's changes, so it shows that an open
    // cursor notices them.
    search::locateBand(*bands, typed, again);
    // A fresh catalogue supplies the expected list, so that nothing read before the changes can
    // find its way into it.
    auto after = store::Catalogue::open(fx.folder());
    auto a = after->openTable("BANDS", store::OpenMode::ReadOnly);
    QCOMPARE(texts(again), fromColumn(*a));
    QCOMPARE(texts(rows), expected); // the list made before keeps its names
}

void tst_CompSearch::searchGoesThroughThePlacesInOrder()
{
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "Other");
    c.addBand("00000000X1", "Wanted");
    c.addBand("0000000003", "Third");
    c.addComp("K1", "One");
    c.addComp("K2", "Two");
    c.addComp("K3", "Three");
    c.addComp("K4", "Four");
    c.addComp("K5", "Both");
    // The artist stands in place 1 for K2, K3 and the first K5 row, in place 2 for K1, and in
    // place 3 for K4 and the second K5 row. K5 is therefore expected twice.
    c.addCompTrk("K2", "00000000X1", 1);
    c.addCompTrk("K1", "0000000001", 2, "1", "00000000X1");
    c.addCompTrk("K3", "00000000X1", 3);
    c.addCompTrk("K4", "0000000001", 1, "1", "0000000003", "2", "00000000X1");
    c.addCompTrk("K5", "00000000X1", 4);
    c.addCompTrk("K5", "0000000001", 1, "2", "0000000003", "1", "00000000X1");
    c.addCompTrk("K1", "0000000003", 1); // not the artist
    // Place 1 in the order written (equal keys keep it), then place 2, then place 3; a
    // compilation once for every row and place.
    QCOMPARE(searchFor(c, "Wanted"),
             (QStringList{"Two/K2", "Three/K3", "Both/K5", "One/K1", "Four/K4", "Both/K5"}));
    // The name is sought as the engine compares: letter case aside.
    QCOMPARE(searchFor(c, "WANTED"), searchFor(c, "Wanted"));
}

void tst_CompSearch::searchFindsTheLastKeyOfEachIndex_data()
{
    QTest::addColumn<int>("place");
    QTest::newRow("COMPTBA1") << 1;
    QTest::newRow("COMPTBA2") << 2;
    QTest::newRow("COMPTBA3") << 3;
}

void tst_CompSearch::searchFindsTheLastKeyOfEachIndex()
{
    QFETCH(int, place);
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "First");
    // This key sorts after the other artist's, so its entry is the last one in the index of the
    // place under test. A search that stops one entry short would miss it.
    c.addBand("ZZZZZZZZZZ", "Last");
    c.addComp("K1", "Early");
    c.addComp("K2", "Late");
    const QString first = "0000000001", last = "ZZZZZZZZZZ";
    c.addCompTrk("K1", first, 1, "1", first, "1", first);
    // For place 2 this gives {first, last, first}: the last key stands in one place and the first
    // key in the other two.
    const QString keys[3] = {place == 1 ? last : first, place == 2 ? last : first,
                             place == 3 ? last : first};
    c.addCompTrk("K2", keys[0], 1, "1", keys[1], "1", keys[2]);
    QCOMPARE(searchFor(c, "Last"), QStringList{"Late/K2"});
    QStringList firstRows;
    // K1 has the artist in its three places and so appears once for each; K2 is missing from the
    // place under test. For place 2 the list is Early, Late, Early, Early, Late.
    for (int p = 1; p <= 3; ++p) {
        firstRows << "Early/K1";
        if (p != place)
            firstRows << "Late/K2";
    }
    QCOMPARE(searchFor(c, "First"), firstRows);
}

void tst_CompSearch::searchOutcomes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("no such artist") << "Nobody" << QStringList{"not found"};
    QTest::newRow("on no row") << "Idle" << QStringList{};
    // The row still counts when its compilation cannot be found: the text says so and the key is
    // kept.
    QTest::newRow("compilation gone") << "Orphaned" << QStringList{"no match!!!/GONE"};
    // Rows are not merged by name, so both Twins appear. Key "t1" differs from "T1" in case and
    // finds no compilation, because names are looked up by the exact key.
    QTest::newRow("one name, two compilations")
        << "Twice" << QStringList{"Twin/T1", "Twin/T2", "no match!!!/t1"};
    QTest::newRow("blank key stands in no row") << "Keyless" << QStringList{};
    // Two artists whose names differ in letter case only: the one spelled so, as the tracks
    // window finds it; else the first.
    QTest::newRow("spelled as the second") << "ABBA" << QStringList{"ABBA Live/A2"};
    QTest::newRow("spelled as the first") << "Abba" << QStringList{"Abba Gold/A1"};
    QTest::newRow("spelled as neither") << "abba" << QStringList{"Abba Gold/A1"};
}

void tst_CompSearch::searchOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QStringList, rows);
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "Idle");
    c.addBand("0000000002", "Orphaned");
    c.addBand("0000000003", "Twice");
    // An artist with a blank key. Track rows that leave places 2 and 3 blank must not be taken for
    // hers, or the Keyless row would list them.
    c.addBand(QString(), "Keyless");
    c.addBand("0000000004", "Abba");
    c.addBand("0000000005", "ABBA");
    c.addComp("A1", "Abba Gold");
    c.addComp("A2", "ABBA Live");
    c.addCompTrk("A1", "0000000004", 1);
    c.addCompTrk("A2", "0000000005", 1);
    c.addComp("T1", "Twin");
    c.addComp("T2", "Twin");
    c.addCompTrk("GONE", "0000000002", 1);
    c.addCompTrk("T1", "0000000003", 1);
    c.addCompTrk("T2", "0000000003", 1);
    c.addCompTrk("t1", "0000000003", 1); // a key no compilation has exactly
    c.addCompTrk("T1", "0000000009", 1); // a row leaving places 2 and 3 blank
    QCOMPARE(searchFor(c, name), rows);
}

void tst_CompSearch::compilationNameByKeyIsExact()
{
    testsupport::TempCatalogue c;
    c.addComp("AB", "Upper");
    c.addComp("ab", "Lower");
    c.addComp("EMPTY", QString());
    auto comps = open(c, sc::Comps);
    // With the cursor left in name order, a lookup by key works only if compilationNameByKey
    // changes the index itself.
    comps->setIndex(sc::comps::NameIndex); // as viewing leaves it
    QCOMPARE(search::compilationNameByKey(*comps, "ab"), std::string("Lower"));
    QCOMPARE(search::compilationNameByKey(*comps, "AB"), std::string("Upper"));
    // "Ab" equals both stored keys when case is ignored but neither one exactly, so the answer is
    // no match and not the nearest record.
    QCOMPARE(search::compilationNameByKey(*comps, "Ab"), std::string(search::NoMatch));
    // A compilation that exists without a name gives an empty text, which keeps it apart from a
    // missing one.
    QCOMPARE(search::compilationNameByKey(*comps, "EMPTY"), std::string());
    QCOMPARE(search::compilationNameByKey(*comps, "NONE"), std::string("no match!!!"));
}

void tst_CompSearch::bandNamesInNameOrder()
{
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "zz top");
    c.addBand("0000000002", "ABBA");
    c.addBand("0000000003", "Blondie");
    auto bands = open(c, sc::Bands);
    // No index was set on the cursor, so bandNames has to choose the name order. The records were
    // written in another order, which would show.
    QCOMPARE(texts(search::bandNames(*bands)), (QStringList{"ABBA", "Blondie", "zz top"}));
    testsupport::TempCatalogue empty;
    QVERIFY(search::bandNames(*open(empty, sc::Bands)).empty());
}

void tst_CompSearch::modelOverTheRows()
{
    search::TextRowsModel model;
    // The tester is attached while the model is empty, so it follows the changes made by setRows
    // and clear. It is declared after the model and is therefore destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    TextRows keyed(true);
    keyed.append("Café", "K1");
    keyed.append("no match!!!", "GONE");
    model.setRows(std::move(keyed));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Café"));
    QCOMPARE(model.data(model.index(0), Qt::EditRole).toString(), QStringLiteral("Café"));
    QCOMPARE(model.data(model.index(1), search::TextRowsModel::KeyRole).toString(),
             QStringLiteral("GONE"));
    QCOMPARE(model.key(1), std::optional<QString>(QStringLiteral("GONE")));
    QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsEditable));

    TextRows plain;
    // Rows without keys replace rows with keys, and nothing of the old keys may remain: the role
    // gives an invalid QVariant and key() gives nothing.
    plain.append("Abba");
    model.setRows(std::move(plain));
    QCOMPARE(model.text(0), QStringLiteral("Abba"));
    QVERIFY(!model.data(model.index(0), search::TextRowsModel::KeyRole).isValid());
    QVERIFY(!model.key(0));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

// Locate Band compares by base letters and, where a character is one the letters do not know,
// by capitals too: every name a pattern found by its capitals alone, it still finds.
void tst_CompSearch::lettersFindWhatCapitalsFound()
{
    int checked = 0;
    for (char32_t c = 1; c < 0x30000; ++c) {
        // Surrogates are not characters on their own, and the last two code points of the first
        // plane are noncharacters, so they are left out.
        if ((c >= 0xD800 && c < 0xE000) || c == 0xFFFE || c == 0xFFFF)
            continue;
        const QString name = QString::fromUcs4(&c, 1);
        const std::string utf8 = name.toStdString();
        // Tries the character as typed itself, as its capital and as its small letter. For "a"
        // that is "a", "A" and "a" again; repeats do no harm and are counted.
        for (const char32_t p : {c, QChar::toUpper(c), QChar::toLower(c)}) {
            const QString typed = QString::fromUcs4(&p, 1);
            // The promise covers only what capitals alone would have found, so a pair they do not
            // match is passed over.
            if (!search::NamePattern(typed).matches(utf8))
                continue;
            const store::collation::LetterSearch letters(typed.toStdString());
            // Meeting a letter beyond the Latin ones is enough, because the search then tests
            // capitals too, and those are known to match at this point.
            QVERIFY2(letters.foundIn(utf8) || letters.metBeyondLatin(),
                     qPrintable(QStringLiteral("U+%1 typed as U+%2")
                                    .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'))
                                    .arg(static_cast<uint>(p), 4, 16, QLatin1Char('0'))));
            ++checked;
        }
    }
    // Guards against a loop that passes because it skipped nearly everything. At up to three tries
    // a character, the count must come out above one for each code point in the range.
    QVERIFY(checked > 0x30000);
}

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included after
// it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_CompSearch)
#include "tst_compsearch.moc"
