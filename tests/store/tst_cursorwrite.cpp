// A cursor's writes: deletes, edits and appends, one at a time or in a batch, seen by the
// cursors and walks on the table, kept across a reopen.
#include "StoreFixture.h"
#include "store/StoreError.h"

#include <QtTest>

#include <optional>
#include <string>
#include <vector>

using namespace store;

// Each test works in a StoreFixture of its own, so no records pass from one test to another. Where
// several cursors take part, they come from the same Catalogue and so share the table while each
// keeps its own index and position.
class TestCursorWrite : public QObject
{
    Q_OBJECT

private slots:
    void deleteThenMoveNextReachesFollower_data();
    void deleteThenMoveNextReachesFollower();
    void recordCountExcludesDeleted();
    void editMovesRecordWithinIndex();
    void addNewKeepsPositionAndReportsLastModified();
    void twoCursorsShareWritesKeepOwnPosition();
    void walkSeesWritesAheadOfIt_data();
    void walkSeesWritesAheadOfIt();
    void valuesSurviveReopen();
    void appendsBeyondTheReservedRoomKeepEveryRecord();
    void editAcrossATableWrittenAnew_data();
    void editAcrossATableWrittenAnew();
    void appendBatchGivesTheIndexesOfSingleAppends_data();
    void appendBatchGivesTheIndexesOfSingleAppends();
};

void TestCursorWrite::deleteThenMoveNextReachesFollower_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("victim");
    QTest::addColumn<QString>("follower"); // empty: EOF

    // Names are ordered without regard to case: Alpha, Bravo, brine, Coral. In plain byte order
    // the capitals would come first and Bravo would be followed by Coral.
    QTest::newRow("name order, middle") << "BANDSNAM"
                                        << "Bravo"
                                        << "brine";
    QTest::newRow("name order, last") << "BANDSNAM"
                                      << "Coral"
                                      << "";
    // An empty index name stands for the order in which the records were added: Coral, brine,
    // Alpha, Bravo.
    QTest::newRow("record order, first") << ""
                                         << "Coral"
                                         << "brine";
    QTest::newRow("record order, last") << ""
                                        << "Bravo"
                                        << "";
}

void TestCursorWrite::deleteThenMoveNextReachesFollower()
{
    QFETCH(QString, index);
    QFETCH(QString, victim);
    QFETCH(QString, follower);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "brine", "Alpha", "Bravo"});
    auto c = db->openTable("BANDS");
    c->setIndex(index.toStdString());
    // Ends only because the victim is among the names; a row with any other name would run past
    // the last record.
    while (c->text("BANDNAME") != victim.toStdString())
        c->moveNext();
    c->deleteRecord();
    // The cursor stays on the deleted record, which can no longer be read. The move below must
    // therefore reach the follower itself and not the record after it.
    QVERIFY_THROWS_EXCEPTION(StoreError, c->field("BANDNAME"));
    c->moveNext();
    QCOMPARE(c->eof(), follower.isEmpty());
    if (!follower.isEmpty())
        QCOMPARE(QString::fromStdString(c->text("BANDNAME")), follower);
}

void TestCursorWrite::recordCountExcludesDeleted()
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
    // A DBF header holds its own length in bytes 8 and 9, low byte first. The casts matter where
    // char is signed: a byte of 0x80 or more would turn negative and spoil the sum.
    const int headerLength =
        static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    // The first record starts right after the header, and its first byte is the deletion flag.
    QCOMPARE(bytes[headerLength], '*');
    // The low byte of the header's record count still says 3: it counts the records in the file,
    // deleted ones too, unlike recordCount().
    QCOMPARE(static_cast<unsigned char>(bytes[4]), 3u);
}

void TestCursorWrite::editMovesRecordWithinIndex()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Bravo", "Coral"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    c->edit();
    c->setField("BANDNAME", "Zulu");
    c->update();
    QCOMPARE(c->text("BANDNAME"), std::string("Zulu")); // still on the edited record
    // The order is now Bravo, Coral, Zulu. The move starts from the record's new place at the end,
    // so it meets EOF; from the old place it would have reached Bravo.
    c->moveNext();
    QVERIFY(c->eof());
    c->moveFirst();
    QCOMPARE(column(*c, "BANDNAME"), (std::vector<std::string>{"Bravo", "Coral", "Zulu"}));
}

void TestCursorWrite::addNewKeepsPositionAndReportsLastModified()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Coral"});
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    StoreFixture::addBand(*c, "X", "Bravo");
    // Adding a record does not move the cursor: it goes back to Alpha, and the new record is
    // reached through the bookmark from lastModified().
    QCOMPARE(c->text("BANDNAME"), std::string("Alpha"));
    c->setBookmark(c->lastModified());
    QCOMPARE(c->text("BANDNAME"), std::string("Bravo"));
    // Shows that the new record took its place in the name index between Alpha and Coral, although
    // it comes last in the file.
    c->moveNext();
    QCOMPARE(c->text("BANDNAME"), std::string("Coral"));
}

void TestCursorWrite::twoCursorsShareWritesKeepOwnPosition()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Bravo", "Coral"});
    auto a = db->openTable("BANDS");
    auto b = db->openTable("BANDS", OpenMode::ReadOnly);
    a->setIndex("BANDSNAM");
    b->setIndex("BANDSKEY");
    b->moveNext(); // Bravo, by key
    // The key sorts ahead of the others, so the record enters b's order before b's place; b must
    // stay on Bravo and not slip by one.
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

// The name Bz falls between Bravo and Coral, so a walk by name meets it next, while a walk in
// record order meets it last. Renamed to Aa, Coral moves behind a walk by name and is missed, but
// in record order it stays where it was and shows its new name.
void TestCursorWrite::walkSeesWritesAheadOfIt_data()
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
void TestCursorWrite::walkSeesWritesAheadOfIt()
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
    // Declared outside the branch so that the batch is still open while the walk goes on: the walk
    // must find Bz before the batch has ended. It is destroyed before the cursor it was made from.
    std::optional<AppendBatch> batch;
    if (write == "add" || write == "batch") {
        if (write == "batch")
            batch.emplace(*other);
        StoreFixture::addBand(*other, "0000000099", "Bz");
    } else {
        // The seek goes by name, so this cursor needs the name index whatever order the walk is
        // using.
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
        // appendText() adds to what the string already holds, so it has to be emptied for each
        // record.
        text.clear();
        walk->appendText(std::size_t(1), text);
        got << QString::fromStdString(text);
    }
    QCOMPARE(got, rest);
    QCOMPARE(walk->verify(), std::string());
}

void TestCursorWrite::valuesSurviveReopen()
{
    StoreFixture fx;
    {
        auto db = fx.open();
        auto c = db->openTable("COMPS");
        c->addNew();
        c->setField("COMPKEY", "K1");
        // The field name is written in other letter case than in the reads below: names are
        // matched without regard to case.
        c->setField("CompName", "  Leading blanks kept");
        // The œ and the € exist in Windows-1252 but not in Latin-1, so a conversion through
        // Latin-1 would lose them.
        c->setField("COMPDTLS", "Ünïcödé ß œ €");
        c->setField("COMPTRACKS", 12.0);
        // Text given to a numeric field: it must come back as the number 1999.
        c->setField("COMPYEAR", "1999");
        c->update();
    }
    auto c = fx.open()->openTable("COMPS");
    QCOMPARE(c->text("COMPNAME"), std::string("  Leading blanks kept"));
    QCOMPARE(c->text("COMPDTLS"), std::string("Ünïcödé ß œ €"));
    QCOMPARE(c->field("COMPTRACKS"), Value(12.0));
    QCOMPARE(c->field("COMPYEAR"), Value(1999.0));
    // Neither this field nor the next was set when the record was added: one reads as null, the
    // other as empty text.
    QVERIFY(c->field("COMPBANDS").isNull());
    QCOMPARE(c->text("COMPFMT"), std::string());
}

void TestCursorWrite::appendsBeyondTheReservedRoomKeepEveryRecord()
{
    // More record bytes than the room reserved at load, so that the records move in memory;
    // a rollback gives the room back and appends after it land where they belong.
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    StoreFixture::addBand(*c, "K0", "Kept");
    c->setIndex("BANDSKEY");
    // 25165824 / 100 = 251658 records, which come to 24 MiB once a record takes 100 bytes.
    const int appended = (24 << 20) / 100;
    // The keys begin with A so that none of them meets K0, the one record that must outlive the
    // rollbacks.
    auto keyOf = [](int i) { return "A" + std::to_string(i); };
    // The second round appends to a table that has already grown and been rolled back, which is
    // where records could land in the wrong place.
    for (int round = 0; round < 2; ++round) {
        db->begin();
        for (int i = 0; i < appended; ++i)
            StoreFixture::addBand(*c, keyOf(i), "Band " + std::to_string(i));
        QCOMPARE(c->recordCount(), static_cast<std::int64_t>(appended + 1));
        // The first, middle and last records (0, 125829 and 251657) are read back, so both those
        // written before the records moved and those written after are looked at.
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
void TestCursorWrite::editAcrossATableWrittenAnew_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("refusal");
    // The header takes 32 bytes and the first field descriptor follows it, so this is byte 20 of
    // that descriptor. The change leaves the fields as they were, and the edit must go through.
    QTest::addRow("a spare byte of a field descriptor") << 32 + 20 << 1 << QString();
    // Byte 29 of the header is the language byte. What counts is the code page it stands for and
    // not the byte itself, so this change must not stop the edit.
    QTest::addRow("another language byte of the same code page") << 29 << 0x57 << QString();
    QTest::addRow("the language byte of another code page")
        << 29 << 0xC9
        << "Cannot save the record of table BANDS: another program changed the table's code page "
           "(from Windows-1252 to Windows-1251) while the record was being edited. Nothing was "
           "saved; open the record again.";
}

void TestCursorWrite::editAcrossATableWrittenAnew()
{
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, refusal);
    StoreFixture fx;
    auto db = bandsOf(fx, {"Alpha", "Beta"});
    auto c = db->openTable("BANDS");
    c->edit();
    c->setField("BANDDTLS", "Typed here");

    // The copy is taken while the edit is open and before update(), so it holds the old BANDDTLS
    // and differs from the table only in the one byte changed.
    QByteArray bytes = fx.readFile("BANDS.dbf");
    bytes[offset] = static_cast<char>(byte);
    fx.writeFile("BANDS.new", bytes);
    // The old file goes first because QFile::rename() does not overwrite an existing one. Writing
    // into BANDS.dbf in place would not do: the point is that the name now leads to a different
    // file.
    QVERIFY(QFile::remove(fx.path("BANDS.dbf")));
    QVERIFY(QFile::rename(fx.path("BANDS.new"), fx.path("BANDS.dbf")));

    // Stays empty when update() does not throw, so the one comparison below covers both the rows
    // that must succeed and the one that must be refused.
    QString got;
    try {
        c->update();
    } catch (const StoreError& e) {
        got = QString::fromUtf8(e.what());
    }
    QCOMPARE(got, refusal);
    // Read through a new Catalogue, so that the answer comes from the file now under the name and
    // not from what db holds in memory.
    auto fresh = Catalogue::open(fx.folder())->openTable("BANDS");
    QCOMPARE(fresh->text("BANDDTLS"), refusal.isEmpty() ? std::string("Typed here") : "");
}

void TestCursorWrite::appendBatchGivesTheIndexesOfSingleAppends_data()
{
    QTest::addColumn<QString>("between"); // what happens halfway through the batch
    QTest::newRow("nothing") << "";
    QTest::newRow("a seek of a name just added") << "seek";
    QTest::newRow("an edit of a record on file") << "edit";
    QTest::newRow("a rollback") << "rollback";
}

// Records added in a batch join the indexes at its end, in their order; whatever the table does
// meanwhile, the indexes end as record-by-record appends leave them.
void TestCursorWrite::appendBatchGivesTheIndexesOfSingleAppends()
{
    QFETCH(QString, between);
    // Builds the same table from scratch with or without a batch and returns the keys in the order
    // of each index, or a message if something went wrong on the way. Both runs must give the same
    // string.
    auto run = [&](bool batched) {
        StoreFixture fx;
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        // Local to the run, so that both runs draw the same names in the same order. The product
        // wraps modulo 2^32, which is well defined for an unsigned type.
        quint32 x = 4242;
        auto name = [&x] {
            x = x * 1103515245u + 12345u;
            // Only 3000 different names for more records than that, so equal names are certain and
            // the order among them is put to the test too.
            std::string n = "Name " + std::to_string((x >> 8) % 3000);
            if ((x >> 20) % 3 == 0)
                n[0] = 'n'; // equal but for letter case
            return n;
        };
        // These records are committed before the batch starts, so its records have to be merged
        // into indexes that already hold others, and a rollback later on leaves these in place.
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
                // The rest of the body runs once, when A0 to A1000 have been added and the batch
                // is still open.
                if (i != 1000)
                    continue;
                if (between == "seek") {
                    // The name was added a moment ago and its record may still be waiting for the
                    // batch to end, yet the seek must find it.
                    c->seek(SeekOp::Equal, n);
                    if (c->noMatch())
                        return std::string("the name just added is not found");
                } else if (between == "edit") {
                    // The edit comes through the second cursor and gives K17 another name, so the
                    // name index changes under the open batch.
                    keys->seek(SeekOp::Equal, std::string("K17"));
                    keys->edit();
                    keys->setField("BANDNAME", std::string("Edited"));
                    keys->update();
                } else if (between == "rollback") {
                    // Takes back A0 to A1000 while the batch object lives on. The new begin() is
                    // there for the remaining 999 appends and the commit that follows them.
                    db->rollback();
                    db->begin();
                }
            }
        }
        db->commit();
        std::string walked;
        // One cursor walks by name and the other by key, so both indexes are checked and written
        // out.
        for (auto* cursor : {c.get(), keys.get()}) {
            if (!cursor->verify().empty())
                return cursor->verify();
            cursor->moveFirst();
            // Keys are written rather than names: among equal names only the key tells which
            // record came first, so a different order of ties shows up.
            for (; !cursor->eof(); cursor->moveNext())
                walked += cursor->text("BANDKEY") + " ";
            walked += cursor->indexKeysDistinct() ? "distinct\n" : "equal keys\n";
        }
        return walked;
    };
    const std::string single = run(false);
    // K17 was committed before the batch and is in the table in each row of data. Its absence
    // means that run() came back with a message, which two failing runs could otherwise share and
    // pass as equal.
    QVERIFY(single.find("K17") != std::string::npos);
    QCOMPARE(run(true), single);
}

QTEST_GUILESS_MAIN(TestCursorWrite)
#include "tst_cursorwrite.moc"
