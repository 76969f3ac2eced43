// A cursor's orders, seeks and positions, the errors it raises and the table files it finds.
#include "StoreFixture.h"
#include "store/StoreError.h"

#include <QtTest>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace store;

// Writes a few tables into a fixture, then walks, seeks and repositions cursors over them and
// compares what they yield with lists worked out by hand or with a second cursor. Each test builds
// its own StoreFixture, so none depends on the order the tests run in. Qt Test pairs a function
// ending in _data with the one of the same name without it and runs the latter once per row, with
// QFETCH reading the columns by name. Failures of the store are expected as StoreError, never as a
// quiet wrong result.
class TestCursor : public QObject
{
    Q_OBJECT

private slots:
    void nameIndexIgnoresCaseAndKeepsWrittenOrder();
    void seek_data();
    void seek();
    void compilationRowsComeBackInSavedOrder();
    void bookmarkReturnsToRecord();
    void absolutePositionFollowsIndexOrder();
    void indexKnowsWhetherKeysAreDistinct_data();
    void indexKnowsWhetherKeysAreDistinct();
    void engineErrors_data();
    void engineErrors();
    void tableFilesFoundWithoutRegardToCase();
    void seeksOfAscendingKeysFindWhatOneSeekFinds();
};

// The three spellings of bravo are equal to the index, so they must come out in the order they
// were written: bravo, BRAVO, Bravo. Sorting them by letter case, or in an unstable way, would
// fail here.
void TestCursor::nameIndexIgnoresCaseAndKeepsWrittenOrder()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "bravo", "BRAVO", "Bravo"});
    auto c = db->openTable("bands");
    c->setIndex("bandsnam");
    QCOMPARE(column(*c, "BANDNAME"),
             (std::vector<std::string>{"Alpha", "bravo", "BRAVO", "Bravo", "brine", "Coral"}));
    // An empty index name puts the cursor back into record order. The field name is spelled
    // BandName here, so the lookup of fields must ignore case too.
    c->setIndex("");
    QCOMPARE(column(*c, "BandName"),
             (std::vector<std::string>{"Coral", "brine", "Alpha", "bravo", "BRAVO", "Bravo"}));
}

// The keys are sought among Alpha, Bravo, brine, Coral and éclat, in that index order. A row with
// an empty last column expects the seek to match nothing.
void TestCursor::seek_data()
{
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found"); // empty: no match

    QTest::newRow("= exact") << true << "Alpha"
                             << "Alpha";
    QTest::newRow("= other case") << true << "ALPHA"
                                  << "Alpha";
    QTest::newRow("= trailing blanks count as fill") << true << "Alpha     "
                                                     << "Alpha";
    QTest::newRow("= prefix is not equal") << true << "Alp"
                                           << "";
    QTest::newRow("= missing") << true << "Delta"
                               << "";
    QTest::newRow(">= between") << false << "bri"
                                << "brine";
    QTest::newRow(">= exact") << false << "Bravo"
                              << "Bravo";
    // An empty key sorts before every name, so the first record in the order is found.
    QTest::newRow(">= before all") << false << ""
                                   << "Alpha";
    // An order by byte or code point would also put é after d; the next row fixes where é itself
    // stands, as éz has to lie beyond éclat.
    QTest::newRow(">= accented beside its letter") << false << "d"
                                                   << "éclat";
    QTest::newRow(">= after all") << false << "éz"
                                  << "";
    QTest::newRow("= accented, case folded") << true << "ÉCLAT"
                                             << "éclat";
    // A key the table's code page cannot hold is an ordinary miss and must not raise an error.
    QTest::newRow("= character outside code page") << true << "日本"
                                                   << "";
}

void TestCursor::seek()
{
    QFETCH(bool, equal);
    QFETCH(QString, key);
    QFETCH(QString, found);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "Bravo", "éclat"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    c->seek(equal ? SeekOp::Equal : SeekOp::GreaterOrEqual, key.toStdString());
    // A failed seek leaves no current record, which is why the last check expects reading a field
    // to throw and not to return the record the cursor stood on before.
    QCOMPARE(c->noMatch(), found.isEmpty());
    if (!found.isEmpty())
        QCOMPARE(QString::fromStdString(c->text("BANDNAME")), found);
    else
        QVERIFY_THROWS_EXCEPTION(StoreError, c->field("BANDNAME"));
}

void TestCursor::compilationRowsComeBackInSavedOrder()
{
    StoreFixture fx;
    auto db = fx.open();
    auto rows = db->openTable("COMPTRKS");
    // KEY10 and key1 are there as near misses: one only begins with KEY1, the other differs only
    // in case. B3 is written before B1 so that sorting by band would show.
    const std::vector<std::pair<std::string, std::string>> written = {
        {"KEY1", "B3"}, {"OTHER", "X1"}, {"KEY1", "B1"},
        {"KEY10", "Y"}, {"key1", "B2"},  {"ABCDEFGHIJ", "Z"}};
    for (const auto& [comp, band] : written) {
        rows->addNew();
        rows->setField("COMPKEY", comp);
        rows->setField("BANDKEY1", band);
        rows->setField("BANDTRACKS", 2.0);
        rows->update();
    }
    rows->setIndex("Comptkey");
    // The key is filled with blanks to ten characters, the full width of ABCDEFGHIJ sought below.
    // The loop then compares the exact text, so it ends at the first row of another key, and
    // text() has to return KEY1 without its fill.
    rows->seek(SeekOp::GreaterOrEqual, "KEY1      ");
    std::vector<std::string> got;
    while (!rows->eof() && rows->text("COMPKEY") == "KEY1") {
        got.push_back(rows->text("BANDKEY1"));
        rows->moveNext();
    }
    QCOMPARE(got, (std::vector<std::string>{"B3", "B1"}));
    // A key of the full width is sought as it is.
    rows->seek(SeekOp::GreaterOrEqual, "ABCDEFGHIJ");
    QCOMPARE(rows->text("BANDKEY1"), std::string("Z"));
    // The number comes back as a numeric Value, not as text.
    QCOMPARE(rows->field("BANDTRACKS"), Value(2.0));
}

void TestCursor::bookmarkReturnsToRecord()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    // Setting the index placed the cursor on Alpha, so one step reaches brine, the second of
    // Alpha, brine, Coral.
    c->moveNext();
    const std::string mark = c->bookmark();
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    c->moveFirst();
    c->setBookmark(mark);
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    c->moveNext(); // the order goes on from the bookmarked record
    QCOMPARE(c->text("BANDNAME"), std::string("Coral"));
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setBookmark("nonsense"));
    // Two kinds of bad bookmark are refused: text that is no bookmark at all, and one that names a
    // record beyond the three in the table.
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setBookmark("R99"));
}

void TestCursor::absolutePositionFollowsIndexOrder()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "Bravo"});
    auto c = db->openTable("BANDS");
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setAbsolutePosition(0)); // record order has none
    c->setIndex("BANDSNAM");
    // Positions count from zero: Alpha 0, Bravo 1, brine 2, Coral 3.
    c->setAbsolutePosition(2);
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    QCOMPARE(c->absolutePosition(), 2);
    c->moveNext();
    QCOMPARE(c->absolutePosition(), 3);
    c->seek(SeekOp::Equal, "Bravo");
    QCOMPARE(c->absolutePosition(), 1);
    // With four records, 4 is one past the last. It is accepted and leaves the cursor at the end,
    // where no position can be read; a negative position is refused.
    c->setAbsolutePosition(4);
    QVERIFY(c->eof());
    QVERIFY_THROWS_EXCEPTION(StoreError, c->absolutePosition());
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setAbsolutePosition(-1));
}

void TestCursor::indexKnowsWhetherKeysAreDistinct_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("reopen"); // sorted from the file (and then from its cache) or kept
    QTest::addColumn<bool>("distinct");

    const QStringList distinct{"Coral", "brine", "Alpha"};
    // ALPHA and Alpha are one key to the index, so this list counts as not distinct. They are not
    // neighbours as written, so they meet only once sorted.
    const QStringList caseOnly{"Coral", "ALPHA", "brine", "Alpha"};
    QTest::newRow("distinct, written now") << distinct << false << true;
    QTest::newRow("distinct, sorted from file") << distinct << true << true;
    QTest::newRow("equal but for case, written now") << caseOnly << false << false;
    QTest::newRow("equal but for case, sorted from file") << caseOnly << true << false;
    QTest::newRow("empty table") << QStringList() << true << true;
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("Band number %1").arg(i);
    QTest::newRow("many distinct, sorted from file") << many << true << true;
    // The added name equals Band number 1717 but for case, giving a single pair among 3001
    // records, far apart in the file.
    QTest::newRow("many with one pair, sorted from file")
        << (many + QStringList{"BAND NUMBER 1717"}) << true << false;
}

void TestCursor::indexKnowsWhetherKeysAreDistinct()
{
    QFETCH(QStringList, names);
    QFETCH(bool, reopen);
    QFETCH(bool, distinct);
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM"); // kept current while the records are written
    db->begin();
    for (int i = 0; i < names.size(); ++i)
        StoreFixture::addBand(*c, std::to_string(i), names[i].toStdString());
    db->commit();
    QCOMPARE(c->indexKeysDistinct(), distinct);
    if (reopen) {
        // Both the cursor and the catalogue are let go, so the passes below start from the files
        // and not from an index this test still holds.
        c.reset();
        db.reset();
        for (int pass = 0; pass < 2; ++pass) { // sorted, then read from the cache
            // The catalogue is a temporary that ends with this statement, so the cursor must go on
            // working without the caller holding it.
            auto again = fx.open()->openTable("BANDS");
            again->setIndex("BANDSNAM");
            QCOMPARE(again->indexKeysDistinct(), distinct);
        }
    }
}

// The number in the first column picks the case of the switch in engineErrors, so the two lists
// have to be changed together.
void TestCursor::engineErrors_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("words"); // part of the message

    QTest::newRow("closed cursor read") << 0 << "closed";
    QTest::newRow("closed cursor move") << 1 << "closed";
    QTest::newRow("read-only add") << 2 << "read-only";
    QTest::newRow("read-only delete") << 3 << "read-only";
    QTest::newRow("unknown table") << 4 << "no table \"NOSUCH\"";
    QTest::newRow("unknown field read") << 5 << "no field NOPE";
    QTest::newRow("unknown field write") << 6 << "no field NOPE";
    QTest::newRow("unknown index") << 7 << "no index NOIDX";
    QTest::newRow("first on empty table") << 8 << "empty";
    QTest::newRow("set field without AddNew") << 9 << "no record is being added";
    QTest::newRow("seek without index") << 10 << "no index is set";
    QTest::newRow("next past end") << 11 << "no current record";
}

void TestCursor::engineErrors()
{
    QFETCH(int, which);
    QFETCH(QString, words);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha"});
    auto c = db->openTable("BANDS");
    auto ro = db->openTable("BANDS", OpenMode::ReadOnly);
    auto empty = db->openTable("COMPS");
    // QFAIL returns from the function, so the count at the end is reached only after a StoreError
    // was caught.
    try {
        switch (which) {
        case 0:
            c->close();
            c->field("BANDNAME");
            break;
        case 1:
            c->close();
            c->moveNext();
            break;
        case 2:
            ro->addNew();
            break;
        case 3:
            ro->deleteRecord();
            break;
        case 4:
            db->openTable("NOSUCH");
            break;
        case 5:
            c->field("NOPE");
            break;
        // The field is refused after addNew, and update is never called, so the begun record must
        // not show in the count below.
        case 6:
            c->addNew();
            c->setField("NOPE", "x");
            break;
        case 7:
            c->setIndex("NOIDX");
            break;
        case 8:
            empty->moveFirst();
            break;
        case 9:
            c->setField("BANDNAME", "x");
            break;
        case 10:
            c->seek(SeekOp::Equal, "Alpha");
            break;
        // The table holds one record: the first step goes to the end, and the second has no record
        // to leave.
        case 11:
            c->moveNext();
            c->moveNext();
            break;
        }
        QFAIL("no error raised");
    } catch (const StoreError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(words, Qt::CaseInsensitive), e.what());
    }
    QCOMPARE(fx.open()->openTable("BANDS")->recordCount(), 1); // nothing was written
}

void TestCursor::tableFilesFoundWithoutRegardToCase()
{
    StoreFixture fx;
    // The returned catalogue is dropped at once, so the test holds nothing open when it renames
    // the file.
    bandsOf(fx, {"Alpha"});
    QVERIFY(QFile::rename(fx.path("BANDS.dbf"), fx.path("bands.DBF")));
    auto db = fx.open();
    QVERIFY(db->hasTable("BANDS"));
    auto c = db->openTable("Bands");
    QCOMPARE(c->text("BANDNAME"), std::string("Alpha"));
    // The name reported is neither the file's spelling, bands, nor the one asked for, Bands.
    QCOMPARE(c->tableName(), std::string("BANDS"));
}

// A cursor seeking keys onward searches on from its last seek; what it finds is what a cursor
// that never sought before finds, through writes, equal keys, keys sought twice and keys below.
void TestCursor::seeksOfAscendingKeysFindWhatOneSeekFinds()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    quint32 x = 99;
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same names on every run.
    // From 99 the first step gives 1873839200, which makes Name 3684.
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    auto name = [&] {
        std::string n = "Name " + std::to_string((next() >> 8) % 4000);
        // About a third of the names get a small first letter, so equal keys in different
        // spellings occur. The 3000 records cover at most 3000 of the 4000 numbers, which leaves
        // keys that match nothing.
        if ((x >> 20) % 3 == 0)
            n[0] = 'n';
        return n;
    };
    db->begin();
    for (int i = 0; i < 3000; ++i)
        StoreFixture::addBand(*c, "K" + std::to_string(i), name());
    db->commit();
    std::vector<std::string> sought;
    sought.reserve(650);
    for (int i = 0; i < 600; ++i)
        sought.push_back(name());
    // This sorts by bytes, where N comes before n. To the index, which ignores case, the keys
    // therefore climb, fall back once where the small letters begin, and climb again.
    std::sort(sought.begin(), sought.end());
    // Back down once the way up is done.
    sought.insert(sought.end(), sought.rbegin(), sought.rbegin() + 50);
    c->setIndex("BANDSNAM");
    for (std::size_t i = 0; i < sought.size(); ++i) {
        // Each key is sought twice in a row on the same cursor, so seekOnward also has to cope
        // with a key equal to its last one.
        for (const SeekOp op : {SeekOp::Equal, SeekOp::GreaterOrEqual}) {
            // A cursor opened for this one seek has no earlier position to search from, so its
            // answer serves as the reference.
            auto fresh = db->openTable("BANDS");
            fresh->setIndex("BANDSNAM");
            fresh->seek(op, sought[i]);
            c->seekOnward(op, sought[i]);
            QCOMPARE(c->noMatch(), fresh->noMatch());
            if (!c->noMatch())
                QCOMPARE(c->text("BANDKEY"), fresh->text("BANDKEY"));
        }
        // The record added carries the very key sought next: after key 50, A50 is written with the
        // name of key 51. A place remembered from before the write could miss it.
        if (i % 100 == 50 && i + 1 < sought.size()) // the index changes under the cursor
            StoreFixture::addBand(*c, "A" + std::to_string(i), sought[i + 1]);
        // The seek for K7 belongs to another index, so the place it leaves must not be taken as a
        // starting point when the name order returns.
        if (i % 100 == 75) { // another order, and back
            c->setIndex("BANDSKEY");
            c->seek(SeekOp::Equal, std::string("K7"));
            c->setIndex("BANDSNAM");
        }
    }
}

QTEST_GUILESS_MAIN(TestCursor)
#include "tst_cursor.moc"
