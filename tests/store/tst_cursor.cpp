#include "StoreFixture.h"
#include "store/Collation.h"
#include "store/ExactKey.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextColumn.h"

#include <QtTest>

#include <QDir>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

using namespace store;

class TestCursor : public QObject
{
    Q_OBJECT

private slots:
    void nameIndexIgnoresCaseAndKeepsWrittenOrder();
    void seek_data();
    void seek();
    void compilationRowsComeBackInSavedOrder();
    void deleteThenMoveNextReachesFollower_data();
    void deleteThenMoveNextReachesFollower();
    void recordCountExcludesDeleted();
    void bookmarkReturnsToRecord();
    void absolutePositionFollowsIndexOrder();
    void indexKnowsWhetherKeysAreDistinct_data();
    void indexKnowsWhetherKeysAreDistinct();
    void editMovesRecordWithinIndex();
    void addNewKeepsPositionAndReportsLastModified();
    void twoCursorsShareWritesKeepOwnPosition();
    void walkSeesWritesAheadOfIt_data();
    void walkSeesWritesAheadOfIt();
    void engineErrors_data();
    void engineErrors();
    void tableFilesFoundWithoutRegardToCase();
    void valuesSurviveReopen();
    void appendsBeyondTheReservedRoomKeepEveryRecord();
    void editAcrossATableWrittenAnew_data();
    void editAcrossATableWrittenAnew();
    void seeksOfAscendingKeysFindWhatOneSeekFinds();
    void appendBatchGivesTheIndexesOfSingleAppends_data();
    void appendBatchGivesTheIndexesOfSingleAppends();
    void fieldSetInManyRecordsAtOnce_data();
    void fieldSetInManyRecordsAtOnce();
    void textColumnIsTheWalkWhileTheTableStays();
    void textColumnOfALargeTableIsTheWalk_data();
    void textColumnOfALargeTableIsTheWalk();
};

void TestCursor::nameIndexIgnoresCaseAndKeepsWrittenOrder()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "bravo", "BRAVO", "Bravo"});
    auto c = db->openTable("bands");
    c->setIndex("bandsnam");
    QCOMPARE(column(*c, "BANDNAME"),
             (std::vector<std::string>{"Alpha", "bravo", "BRAVO", "Bravo", "brine", "Coral"}));
    c->setIndex("");
    QCOMPARE(column(*c, "BandName"),
             (std::vector<std::string>{"Coral", "brine", "Alpha", "bravo", "BRAVO", "Bravo"}));
}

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
    QTest::newRow(">= before all") << false << ""
                                   << "Alpha";
    QTest::newRow(">= accented beside its letter") << false << "d"
                                                   << "éclat";
    QTest::newRow(">= after all") << false << "éz"
                                  << "";
    QTest::newRow("= accented, case folded") << true << "ÉCLAT"
                                             << "éclat";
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
    QCOMPARE(rows->field("BANDTRACKS"), Value(2.0));
}

void TestCursor::deleteThenMoveNextReachesFollower_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("victim");
    QTest::addColumn<QString>("follower"); // empty: EOF

    QTest::newRow("name order, middle") << "BANDSNAM"
                                        << "Bravo"
                                        << "brine";
    QTest::newRow("name order, last") << "BANDSNAM"
                                      << "Coral"
                                      << "";
    QTest::newRow("record order, first") << ""
                                         << "Coral"
                                         << "brine";
    QTest::newRow("record order, last") << ""
                                        << "Bravo"
                                        << "";
}

void TestCursor::deleteThenMoveNextReachesFollower()
{
    QFETCH(QString, index);
    QFETCH(QString, victim);
    QFETCH(QString, follower);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "Bravo"});
    auto c = db->openTable("BANDS");
    c->setIndex(index.toStdString());
    while (c->text("BANDNAME") != victim.toStdString())
        c->moveNext();
    c->deleteRecord();
    QVERIFY_THROWS_EXCEPTION(StoreError, c->field("BANDNAME"));
    c->moveNext();
    QCOMPARE(c->eof(), follower.isEmpty());
    if (!follower.isEmpty())
        QCOMPARE(QString::fromStdString(c->text("BANDNAME")), follower);
}

void TestCursor::recordCountExcludesDeleted()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"A", "B", "C"});
    auto c = db->openTable("BANDS");
    QCOMPARE(c->recordCount(), 3);
    c->deleteRecord();
    QCOMPARE(c->recordCount(), 2);
    auto reopened = fx.open()->openTable("BANDS");
    QCOMPARE(reopened->recordCount(), 2);
    QCOMPARE(column(*reopened, "BANDNAME"), (std::vector<std::string>{"B", "C"}));
    // The deletion flag is on disk: the record stays, marked.
    const QByteArray bytes = fx.readFile("BANDS.dbf");
    const int headerLength =
        static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    QCOMPARE(bytes[headerLength], '*');
    QCOMPARE(static_cast<unsigned char>(bytes[4]), 3u);
}

void TestCursor::bookmarkReturnsToRecord()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    c->moveNext();
    const std::string mark = c->bookmark();
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    c->moveFirst();
    c->setBookmark(mark);
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    c->moveNext(); // the order goes on from the bookmarked record
    QCOMPARE(c->text("BANDNAME"), std::string("Coral"));
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setBookmark("nonsense"));
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setBookmark("R99"));
}

void TestCursor::absolutePositionFollowsIndexOrder()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "Bravo"});
    auto c = db->openTable("BANDS");
    QVERIFY_THROWS_EXCEPTION(StoreError, c->setAbsolutePosition(0)); // record order has none
    c->setIndex("BANDSNAM");
    c->setAbsolutePosition(2);
    QCOMPARE(c->text("BANDNAME"), std::string("brine"));
    QCOMPARE(c->absolutePosition(), 2);
    c->moveNext();
    QCOMPARE(c->absolutePosition(), 3);
    c->seek(SeekOp::Equal, "Bravo");
    QCOMPARE(c->absolutePosition(), 1);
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
        c.reset();
        db.reset();
        for (int pass = 0; pass < 2; ++pass) { // sorted, then read from the cache
            auto again = fx.open()->openTable("BANDS");
            again->setIndex("BANDSNAM");
            QCOMPARE(again->indexKeysDistinct(), distinct);
        }
    }
}

void TestCursor::editMovesRecordWithinIndex()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Bravo", "Coral"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    c->edit();
    c->setField("BANDNAME", "Zulu");
    c->update();
    QCOMPARE(c->text("BANDNAME"), std::string("Zulu")); // still on the edited record
    c->moveNext();
    QVERIFY(c->eof());
    c->moveFirst();
    QCOMPARE(column(*c, "BANDNAME"), (std::vector<std::string>{"Bravo", "Coral", "Zulu"}));
}

void TestCursor::addNewKeepsPositionAndReportsLastModified()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Coral"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    StoreFixture::addBand(*c, "X", "Bravo");
    QCOMPARE(c->text("BANDNAME"), std::string("Alpha"));
    c->setBookmark(c->lastModified());
    QCOMPARE(c->text("BANDNAME"), std::string("Bravo"));
    c->moveNext();
    QCOMPARE(c->text("BANDNAME"), std::string("Coral"));
}

void TestCursor::twoCursorsShareWritesKeepOwnPosition()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Bravo", "Coral"});
    auto a = db->openTable("BANDS");
    auto b = db->openTable("BANDS", OpenMode::ReadOnly);
    a->setIndex("BANDSNAM");
    b->setIndex("BANDSKEY");
    b->moveNext(); // Bravo, by key
    StoreFixture::addBand(*a, "0000000000", "Aardvark");
    QCOMPARE(b->text("BANDNAME"), std::string("Bravo"));
    QCOMPARE(b->recordCount(), 4);
    a->seek(SeekOp::Equal, "Bravo");
    a->deleteRecord();
    QCOMPARE(a->verify(), std::string()); // on the deleted record, which has left the order
    QCOMPARE(b->verify(), std::string());
    b->moveNext(); // b's record went; it moves on to the one after it in b's order
    QCOMPARE(b->text("BANDNAME"), std::string("Coral"));
    b->moveFirst();
    QCOMPARE(b->text("BANDNAME"), std::string("Aardvark"));
    QCOMPARE(a->index(), std::string("BANDSNAM"));
    QCOMPARE(b->index(), std::string("BANDSKEY"));
    QCOMPARE(b->verify(), std::string());
}

void TestCursor::walkSeesWritesAheadOfIt_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("write"); // what another cursor does once the walk reads Bravo
    QTest::addColumn<QStringList>("rest");
    const QString byName = QStringLiteral("BANDSNAM");
    QTest::newRow("name order, added next")
        << byName << "add" << QStringList{"Bz", "Coral", "Delta"};
    QTest::newRow("name order, added in a batch")
        << byName << "batch" << QStringList{"Bz", "Coral", "Delta"};
    QTest::newRow("name order, next deleted") << byName << "delete" << QStringList{"Delta"};
    QTest::newRow("name order, next renamed before") << byName << "rename" << QStringList{"Delta"};
    QTest::newRow("record order, added") << ""
                                         << "add" << QStringList{"Coral", "Delta", "Bz"};
    QTest::newRow("record order, next deleted") << ""
                                                << "delete" << QStringList{"Delta"};
    QTest::newRow("record order, next renamed") << ""
                                                << "rename" << QStringList{"Aa", "Delta"};
}

// A walk in either order goes on through what another cursor on the table wrote meanwhile, as a
// walk begun afresh would find it.
void TestCursor::walkSeesWritesAheadOfIt()
{
    QFETCH(QString, index);
    QFETCH(QString, write);
    QFETCH(QStringList, rest);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Bravo", "Coral", "Delta"});
    auto walk = db->openTable("BANDS", OpenMode::ReadOnly);
    auto other = db->openTable("BANDS");
    walk->setIndex(index.toStdString());
    std::string text;
    walk->moveNext();
    walk->appendText(std::size_t(1), text);
    QCOMPARE(text, std::string("Bravo"));
    std::optional<AppendBatch> batch;
    if (write == "add" || write == "batch") {
        if (write == "batch")
            batch.emplace(*other);
        StoreFixture::addBand(*other, "0000000099", "Bz");
    } else {
        other->setIndex("BANDSNAM");
        other->seek(SeekOp::Equal, "Coral");
        if (write == "delete") {
            other->deleteRecord();
        } else {
            other->edit();
            other->setField("BANDNAME", std::string("Aa"));
            other->update();
        }
    }
    QStringList got;
    for (walk->moveNext(); !walk->eof(); walk->moveNext()) {
        text.clear();
        walk->appendText(std::size_t(1), text);
        got << QString::fromStdString(text);
    }
    QCOMPARE(got, rest);
    QCOMPARE(walk->verify(), std::string());
}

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
    bandsOf(fx, {"Alpha"});
    QVERIFY(QFile::rename(fx.path("BANDS.dbf"), fx.path("bands.DBF")));
    auto db = fx.open();
    QVERIFY(db->hasTable("BANDS"));
    auto c = db->openTable("Bands");
    QCOMPARE(c->text("BANDNAME"), std::string("Alpha"));
    QCOMPARE(c->tableName(), std::string("BANDS"));
}

void TestCursor::valuesSurviveReopen()
{
    StoreFixture fx;
    {
        auto db = fx.open();
        auto c = db->openTable("COMPS");
        c->addNew();
        c->setField("COMPKEY", "K1");
        c->setField("CompName", "  Leading blanks kept");
        c->setField("COMPDTLS", "Ünïcödé ß œ €");
        c->setField("COMPTRACKS", 12.0);
        c->setField("COMPYEAR", "1999");
        c->update();
    }
    auto c = fx.open()->openTable("COMPS");
    QCOMPARE(c->text("COMPNAME"), std::string("  Leading blanks kept"));
    QCOMPARE(c->text("COMPDTLS"), std::string("Ünïcödé ß œ €"));
    QCOMPARE(c->field("COMPTRACKS"), Value(12.0));
    QCOMPARE(c->field("COMPYEAR"), Value(1999.0));
    QVERIFY(c->field("COMPBANDS").isNull());
    QCOMPARE(c->text("COMPFMT"), std::string());
}

void TestCursor::appendsBeyondTheReservedRoomKeepEveryRecord()
{
    // More record bytes than the room reserved at load, so that the records move in memory;
    // a rollback gives the room back and appends after it land where they belong.
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    StoreFixture::addBand(*c, "K0", "Kept");
    c->setIndex("BANDSKEY");
    const int appended = (24 << 20) / 100;
    auto keyOf = [](int i) { return "A" + std::to_string(i); };
    for (int round = 0; round < 2; ++round) {
        db->begin();
        for (int i = 0; i < appended; ++i)
            StoreFixture::addBand(*c, keyOf(i), "Band " + std::to_string(i));
        QCOMPARE(c->recordCount(), static_cast<std::int64_t>(appended + 1));
        for (int i : {0, appended / 2, appended - 1}) {
            c->seek(SeekOp::Equal, keyOf(i));
            QVERIFY(!c->noMatch());
            QCOMPARE(c->text("BANDNAME"), "Band " + std::to_string(i));
        }
        db->rollback();
        QCOMPARE(c->recordCount(), std::int64_t(1));
        c->seek(SeekOp::Equal, std::string("K0"));
        QVERIFY(!c->noMatch());
        QCOMPARE(c->text("BANDNAME"), std::string("Kept"));
    }
}

// Another tool writes the table anew (ogr2ogr -overwrite: a new file renamed over the old) with
// the same fields while an edit is open: the edit goes through unless the code page changed,
// and then the refusal says so.
void TestCursor::editAcrossATableWrittenAnew_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("refusal");
    QTest::addRow("a spare byte of a field descriptor") << 32 + 20 << 1 << QString();
    QTest::addRow("another language byte of the same code page") << 29 << 0x57 << QString();
    QTest::addRow("the language byte of another code page")
        << 29 << 0xC9
        << "Cannot save the record of table BANDS: another program changed the table's code page "
           "(from Windows-1252 to Windows-1251) while the record was being edited. Nothing was "
           "saved; open the record again.";
}

void TestCursor::editAcrossATableWrittenAnew()
{
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, refusal);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Beta"});
    auto c = db->openTable("BANDS");
    c->edit();
    c->setField("BANDDTLS", "Typed here");

    QByteArray bytes = fx.readFile("BANDS.dbf");
    bytes[offset] = static_cast<char>(byte);
    fx.writeFile("BANDS.new", bytes);
    QVERIFY(QFile::remove(fx.path("BANDS.dbf")));
    QVERIFY(QFile::rename(fx.path("BANDS.new"), fx.path("BANDS.dbf")));

    QString got;
    try {
        c->update();
    } catch (const StoreError& e) {
        got = QString::fromUtf8(e.what());
    }
    QCOMPARE(got, refusal);
    auto fresh = Catalogue::open(fx.folder())->openTable("BANDS");
    QCOMPARE(fresh->text("BANDDTLS"), refusal.isEmpty() ? std::string("Typed here") : "");
}

// A cursor seeking keys onward searches on from its last seek; what it finds is what a cursor
// that never sought before finds, through writes, equal keys, keys sought twice and keys below.
void TestCursor::seeksOfAscendingKeysFindWhatOneSeekFinds()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    quint32 x = 99;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    auto name = [&] {
        std::string n = "Name " + std::to_string((next() >> 8) % 4000);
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
    std::sort(sought.begin(), sought.end());
    // Back down once the way up is done.
    sought.insert(sought.end(), sought.rbegin(), sought.rbegin() + 50);
    c->setIndex("BANDSNAM");
    for (std::size_t i = 0; i < sought.size(); ++i) {
        for (const SeekOp op : {SeekOp::Equal, SeekOp::GreaterOrEqual}) {
            auto fresh = db->openTable("BANDS");
            fresh->setIndex("BANDSNAM");
            fresh->seek(op, sought[i]);
            c->seekOnward(op, sought[i]);
            QCOMPARE(c->noMatch(), fresh->noMatch());
            if (!c->noMatch())
                QCOMPARE(c->text("BANDKEY"), fresh->text("BANDKEY"));
        }
        if (i % 100 == 50 && i + 1 < sought.size()) // the index changes under the cursor
            StoreFixture::addBand(*c, "A" + std::to_string(i), sought[i + 1]);
        if (i % 100 == 75) { // another order, and back
            c->setIndex("BANDSKEY");
            c->seek(SeekOp::Equal, std::string("K7"));
            c->setIndex("BANDSNAM");
        }
    }
}

void TestCursor::appendBatchGivesTheIndexesOfSingleAppends_data()
{
    QTest::addColumn<QString>("between"); // what happens halfway through the batch
    QTest::newRow("nothing") << "";
    QTest::newRow("a seek of a name just added") << "seek";
    QTest::newRow("an edit of a record on file") << "edit";
    QTest::newRow("a rollback") << "rollback";
}

// Records added in a batch join the indexes at its end, in their order; whatever the table does
// meanwhile, the indexes end as record-by-record appends leave them.
void TestCursor::appendBatchGivesTheIndexesOfSingleAppends()
{
    QFETCH(QString, between);
    auto run = [&](bool batched) {
        StoreFixture fx;
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        quint32 x = 4242;
        auto name = [&x] {
            x = x * 1103515245u + 12345u;
            std::string n = "Name " + std::to_string((x >> 8) % 3000);
            if ((x >> 20) % 3 == 0)
                n[0] = 'n'; // equal but for letter case
            return n;
        };
        db->begin();
        for (int i = 0; i < 3000; ++i)
            StoreFixture::addBand(*c, "K" + std::to_string(i), name());
        db->commit();
        auto keys = db->openTable("BANDS");
        keys->setIndex("BANDSKEY"); // both indexes built
        c->setIndex("BANDSNAM");
        db->begin();
        {
            std::optional<store::AppendBatch> batch;
            if (batched)
                batch.emplace(*c);
            for (int i = 0; i < 2000; ++i) {
                const std::string n = name();
                StoreFixture::addBand(*c, "A" + std::to_string(i), n);
                if (i != 1000)
                    continue;
                if (between == "seek") {
                    c->seek(SeekOp::Equal, n);
                    if (c->noMatch())
                        return std::string("the name just added is not found");
                } else if (between == "edit") {
                    keys->seek(SeekOp::Equal, std::string("K17"));
                    keys->edit();
                    keys->setField("BANDNAME", std::string("Edited"));
                    keys->update();
                } else if (between == "rollback") {
                    db->rollback();
                    db->begin();
                }
            }
        }
        db->commit();
        std::string walked;
        for (auto* cursor : {c.get(), keys.get()}) {
            if (!cursor->verify().empty())
                return cursor->verify();
            cursor->moveFirst();
            for (; !cursor->eof(); cursor->moveNext())
                walked += cursor->text("BANDKEY") + " ";
            walked += cursor->indexKeysDistinct() ? "distinct\n" : "equal keys\n";
        }
        return walked;
    };
    const std::string single = run(false);
    QVERIFY(single.find("K17") != std::string::npos);
    QCOMPARE(run(true), single);
}

namespace
{
// BANDS with names in runs that hold letter-case variants, across many blocks of the index, and
// some records deleted.
std::shared_ptr<Catalogue> namesInRuns(StoreFixture& fx)
{
    const std::vector<std::string> names = {"Alpha", "ALPHA", "Beta",  "alpha", "Gamma",
                                            "Beta",  "Delta", "Alpha", "gamma"};
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    db->begin();
    for (int i = 0; i < 5000; ++i)
        StoreFixture::addBand(*c, std::to_string(i), names[std::size_t(i) % names.size()]);
    db->commit();
    c->setIndex("");
    db->begin();
    for (int i = 0; !c->eof(); ++i, c->moveNext())
        if (i % 11 == 5)
            c->deleteRecord();
    db->commit();
    return db;
}

QByteArray recordBytes(const StoreFixture& fx)
{
    const QStringList files = QDir(QString::fromStdString(fx.folder()))
                                  .entryList({"BANDS.dbf"}, QDir::Files | QDir::CaseSensitive);
    return files.isEmpty() ? QByteArray() : fx.readFile(files.front()).mid(32);
}
} // namespace

void TestCursor::fieldSetInManyRecordsAtOnce_data()
{
    QTest::addColumn<QStringList>("keys"); // the records whose name is exactly one of these
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withDeleted"); // a deleted record among them: refused

    QTest::newRow("one name to a new one") << QStringList{"Beta"} << "Zeta" << false;
    QTest::newRow("to a letter-case variant in its own run")
        << QStringList{"Alpha"} << "ALPHA" << false;
    QTest::newRow("into a run of variants") << QStringList{"Gamma", "gamma"} << "alpha" << false;
    QTest::newRow("some hold the value already")
        << QStringList{"Beta", "ALPHA", "Delta"} << "ALPHA" << false;
    QTest::newRow("to the first of all") << QStringList{"Delta"} << "Aardvark" << false;
    QTest::newRow("a name no record holds") << QStringList{"Omega"} << "Beta" << false;
    QTest::newRow("a deleted record among them") << QStringList{"Beta"} << "Zeta" << true;
}

void TestCursor::fieldSetInManyRecordsAtOnce()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, value);
    QFETCH(bool, withDeleted);
    // The same change written at once and one record at a time leaves the same table.
    StoreFixture atOnce, oneByOne;
    auto db = namesInRuns(atOnce);
    auto reference = namesInRuns(oneByOne);
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    RecordNumbers records;
    // Looked up together (out of order, one twice, one in another case), as one by one.
    std::vector<std::string> together;
    for (const QString& key : keys)
        together.push_back(key.toStdString());
    together.insert(together.begin(), "gamma");
    together.push_back(together.back() + "   ");
    std::reverse(together.begin(), together.end());
    const std::vector<RecordNumbers> all = c->recordsWithKeys(together);
    QCOMPARE(all.size(), together.size());
    for (std::size_t i = 0; i < together.size(); ++i)
        QCOMPARE(all[i].records, c->recordsWithKey(together[i]).records);
    for (const QString& key : keys) {
        const RecordNumbers found = c->recordsWithKey(key.toStdString());
        records.generation = found.generation;
        records.records.insert(records.records.end(), found.records.begin(), found.records.end());
        // Exactly the records a walk of the run of equal keys finds.
        std::vector<std::uint32_t> walked;
        forEachExactKey(*c, "BANDNAME", key.toStdString() + "  ", schema::bands::NameWidth, [&] {
            walked.push_back(static_cast<std::uint32_t>(c->recordNumber()));
            return true;
        });
        QCOMPARE(found.records, walked);
    }
    const auto before = recordBytes(atOnce);
    if (withDeleted) {
        records.records.push_back(5);
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 c->setFieldIn(records, "BANDNAME", value.toStdString()));
        QCOMPARE(recordBytes(atOnce), before);
        QCOMPARE(c->verify(), std::string());
        return;
    }
    c->setFieldIn(records, "BANDNAME", value.toStdString());

    auto r = reference->openTable("BANDS");
    r->setIndex("");
    const std::set<std::uint32_t> chosen(records.records.begin(), records.records.end());
    reference->begin();
    for (; !r->eof(); r->moveNext())
        if (chosen.count(static_cast<std::uint32_t>(r->recordNumber()))) {
            r->edit();
            r->setField("BANDNAME", value.toStdString());
            r->update();
        }
    reference->commit();

    QCOMPARE(c->verify(), std::string());
    QCOMPARE(recordBytes(atOnce), recordBytes(oneByOne));
    for (const char* index : {"BANDSNAM", ""}) {
        c->setIndex(index);
        r->setIndex(index);
        QCOMPARE(c->recordsInOrder(), r->recordsInOrder());
        QCOMPARE(column(*c, "BANDNAME"), column(*r, "BANDNAME"));
    }
    QCOMPARE(c->texts(records, "BANDNAME"),
             std::vector<std::string>(records.records.size(), value.toStdString()));
}

// The names a table keeps for its walks: those a walk reads, in the order's order, and read again
// once anything (a write here, another program's commit) may have changed them.
void TestCursor::textColumnIsTheWalkWhileTheTableStays()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "", "Björk", "alpha", "ÅSA"});
    auto c = db->openTable("BANDS", OpenMode::ReadOnly);
    std::size_t nameField = 0;
    while (c->fields()[nameField].name != "BANDNAME")
        ++nameField;
    const auto texts = [](const TextColumn& column) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < column.size(); ++row)
            out.emplace_back(column.text(row));
        return out;
    };
    for (const char* order : {"BANDSNAM", ""}) {
        c->setIndex(order);
        const std::vector<std::string> walked = column(*c, "BANDNAME");
        c->setIndex(order);
        const auto names = c->textColumn(nameField);
        QVERIFY(names);
        QCOMPARE(texts(*names), walked);
        QVERIFY(c->eof());                         // as the walk leaves it
        QCOMPARE(c->textColumn(nameField), names); // kept, nothing read again
    }
    c->setIndex("BANDSNAM");
    const auto before = c->textColumn(nameField);
    auto writer = db->openTable("BANDS");
    StoreFixture::addBand(*writer, "2000000000", "Abba");
    const auto written = c->textColumn(nameField);
    QCOMPARE(texts(*written),
             (std::vector<std::string>{"", "Abba", "alpha", "ÅSA", "Björk", "Coral"}));
    QCOMPARE(texts(*before).size(), std::size_t{5}); // what an earlier search holds stays
    {
        auto other = fx.open(); // another program's commit
        auto theirs = other->openTable("BANDS");
        theirs->setIndex("BANDSNAM");
        theirs->seek(SeekOp::Equal, "Coral");
        theirs->edit();
        theirs->setField("BANDNAME", std::string("Aaron"));
        theirs->update();
    }
    c->setIndex("BANDSNAM");
    const std::vector<std::string> walked = column(*c, "BANDNAME");
    QCOMPARE(walked.at(1), std::string("Aaron"));
    c->setIndex("BANDSNAM");
    QCOMPARE(texts(*c->textColumn(nameField)), walked);
    // Only what a walk reads straight from the bytes: not a number (nor a memo).
    auto rows = db->openTable("COMPTRKS", OpenMode::ReadOnly);
    const auto fields = rows->fields();
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f].type != FieldType::Character)
            QVERIFY(!rows->textColumn(f));
    QCOMPARE(c->verify(), std::string());
}

void TestCursor::textColumnOfALargeTableIsTheWalk_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleteEvery");
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    QTest::newRow("Windows-1252, just enough for threads") << "" << from << 0;
    QTest::newRow("UTF-8, a third deleted") << "UTF-8" << 2 * from + 3 << 3;
    QTest::newRow("UTF-8, one short of threads") << "UTF-8" << from - 1 << 0;
}

// A column made by threads sharing the rows is the one a walk reads: every text and letter key
// in its row, the rows beyond the Latin letters, and the same warnings for the names that could
// not be read, once each.
void TestCursor::textColumnOfALargeTableIsTheWalk()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    QFETCH(int, deleteEvery);
    StoreFixture fx;
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), deleteEvery));
    auto walking = fx.open();
    auto w = walking->openTable("BANDS", OpenMode::ReadOnly);
    w->setIndex("BANDSNAM");
    const std::vector<std::string> walked = column(*w, "BANDNAME");
    std::vector<std::string> keys;
    std::vector<std::uint32_t> beyondLatin;
    for (std::size_t row = 0; row < walked.size(); ++row) {
        keys.emplace_back();
        if (collation::appendLetterKey(keys.back(), walked[row]))
            beyondLatin.push_back(static_cast<std::uint32_t>(row));
    }
    QVERIFY(!beyondLatin.empty() || cpg.isEmpty());
    QVERIFY(!walking->warnings().empty() || cpg.isEmpty()); // bytes UTF-8 cannot read

    for (const bool letters : {true, false}) {
        auto db = fx.open();
        auto c = db->openTable("BANDS", OpenMode::ReadOnly);
        std::size_t nameField = 0;
        while (c->fields()[nameField].name != "BANDNAME")
            ++nameField;
        c->setIndex("BANDSNAM");
        const auto names = c->textColumn(nameField, letters);
        QVERIFY(names);
        QCOMPARE(names->size(), walked.size());
        const TextColumn::Letters& made = names->letters();
        for (std::size_t row = 0; row < walked.size(); ++row) {
            QVERIFY2(names->text(row) == walked[row], qPrintable(QString::number(row)));
            QVERIFY2(made.key(row) == keys[row], qPrintable(QString::number(row)));
        }
        QVERIFY(made.beyondLatin == beyondLatin);
        // A search of every key, share by share, finds the rows a search of each key finds.
        for (const char* text : {"a", "ss", "n b", "9"}) {
            const std::string pattern = collation::letterKey(text);
            std::vector<std::uint32_t> found, expected;
            made.rowsHolding(pattern, found);
            for (std::size_t row = 0; row < keys.size(); ++row)
                if (collation::holdsLetters(keys[row], pattern))
                    expected.push_back(static_cast<std::uint32_t>(row));
            QVERIFY2(found == expected, text);
        }
        QVERIFY(db->warnings() == walking->warnings());
    }
}

QTEST_GUILESS_MAIN(TestCursor)
#include "tst_cursor.moc"
