// A cursor opened to read its table at its first use (TableRead::AtFirstUse) against one that
// read it at the open: whatever comes first, both show the same; a header that is no table's is
// refused at the open all the same; and the first use reads the file as it stands by then.
#include "DurabilityFixture.h"
#include "StoreFixture.h"
#include "store/StoreError.h"

#include <QtTest>

#include <functional>

using namespace store;

class TestFirstUse : public QObject
{
    Q_OBJECT

private slots:
    void firstOperationActsAsAReadAtOnce_data();
    void firstOperationActsAsAReadAtOnce();
    void waitingWhileAnotherCursorReadsAndWrites();
    void damagedHeaderRefusedAtTheOpen_data();
    void damagedHeaderRefusedAtTheOpen();
    void recordWarningsComeWithTheFirstRead();
    void firstUseReadsTheFileAsItIsThen_data();
    void firstUseReadsTheFileAsItIsThen();
    void hotJournalPlayedBackBeforeTheFirstRead_data();
    void hotJournalPlayedBackBeforeTheFirstRead();
};

namespace
{

const std::string BandName(schema::bands::BandName);
const std::string NameIndex(schema::bands::NameIndex);

// Names far from their name order, one of them deleted.
std::shared_ptr<Catalogue> sampleBands(StoreFixture& fx)
{
    auto db = bandsOf(fx, {"Mika", "abba", "Zoë", "Cher", "Beck", "Dido"});
    auto c = db->openTable("BANDS");
    c->setIndex(NameIndex);
    c->seek(SeekOp::Equal, "Beck");
    c->deleteRecord();
    return db;
}

// The first record's deletion flag made one no program writes: read as live, with a warning
// once the records are read.
void flagOddly(const StoreFixture& fx)
{
    QByteArray file = fx.readFile("BANDS.dbf");
    const int headerLength = static_cast<unsigned char>(file[8]) | file[9] << 8;
    file[headerLength] = 'X';
    fx.writeFile("BANDS.dbf", file);
}

// Where the cursor stands, then every name from there on and the count.
QString whatItShows(Cursor& c)
{
    QString out = c.eof() ? "eof" : QString::fromStdString(c.text(BandName));
    out += " @" + (c.eof() ? QString("-") : QString::number(c.recordNumber())) + ":";
    for (; !c.eof(); c.moveNext())
        out += " " + QString::fromStdString(c.text(BandName));
    return out + " #" + QString::number(c.recordCount());
}

// The names in the order of the name index, through a catalogue that reads the table at once.
QStringList namesNow(const std::string& folder)
{
    auto db = Catalogue::open(folder);
    auto c = db->openTable("BANDS", OpenMode::ReadOnly);
    c->setIndex(NameIndex);
    QStringList out;
    for (; !c->eof(); c->moveNext())
        out << QString::fromStdString(c->text(BandName));
    return out;
}

QStringList namesThrough(Cursor& c)
{
    QStringList out;
    for (; !c.eof(); c.moveNext())
        out << QString::fromStdString(c.text(BandName));
    return out;
}

QString refusalOfOpen(const std::string& folder, TableRead read)
{
    try {
        auto db = Catalogue::open(folder);
        db->openTable("BANDS", OpenMode::ReadWrite, read);
    } catch (const StoreError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

void TestFirstUse::firstOperationActsAsAReadAtOnce_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* op : {"moveFirst", "seek", "seek missing", "setIndex", "recordCount", "eof",
                           "moveNext", "addNew", "field read", "bookmark", "records in order"})
        QTest::newRow(op) << QString(op);
}

void TestFirstUse::firstOperationActsAsAReadAtOnce()
{
    QFETCH(QString, operation);
    // The same table in two folders: one read at the open, one at the first use.
    StoreFixture atOpen, atFirstUse;
    sampleBands(atOpen);
    sampleBands(atFirstUse);
    flagOddly(atOpen);
    flagOddly(atFirstUse);
    const std::function<QString(Cursor&)> first = [&operation](Cursor& c) -> QString {
        if (operation == "moveFirst")
            c.moveFirst();
        else if (operation.startsWith("seek"))
            c.seek(SeekOp::Equal, operation == "seek" ? "CHER" : "Elvis");
        else if (operation == "setIndex")
            c.setIndex("");
        else if (operation == "recordCount")
            return QString::number(c.recordCount());
        else if (operation == "eof")
            return c.eof() ? "eof" : "on";
        else if (operation == "moveNext")
            c.moveNext();
        else if (operation == "addNew") {
            c.addNew();
            c.setField("BANDKEY", std::string("2000000000"));
            c.setField(BandName, std::string("Blur"));
            c.update();
            return QString::fromStdString(c.lastModified());
        } else if (operation == "field read")
            return QString::fromStdString(c.text(BandName));
        else if (operation == "bookmark")
            return QString::fromStdString(c.bookmark());
        else if (operation == "records in order")
            return QString::number(c.recordsInOrder().size());
        return c.noMatch() ? "no match" : "found";
    };
    auto dbNow = atOpen.open();
    auto now = dbNow->openTable("BANDS", OpenMode::ReadWrite, TableRead::AtOpen);
    auto dbLater = atFirstUse.open();
    auto later = dbLater->openTable("BANDS", OpenMode::ReadWrite, TableRead::AtFirstUse);
    now->setIndex(NameIndex);
    later->setIndex(NameIndex); // chosen now, the order made at the first use
    QCOMPARE(QString::fromStdString(later->verify()), QString());
    QVERIFY(dbLater->warnings().empty()); // nothing read so far
    const QString expected = first(*now);
    QCOMPARE(first(*later), expected);
    // Choosing an index waits for the first move; every other operation reads the table.
    QCOMPARE(dbLater->warnings().empty(), operation == "setIndex");
    QCOMPARE(QString::fromStdString(later->index()), QString::fromStdString(now->index()));
    QCOMPARE(QString::fromStdString(later->verify()), QString());
    QCOMPARE(whatItShows(*later), whatItShows(*now));
    QVERIFY(dbLater->warnings() == dbNow->warnings());
    QCOMPARE(QString::fromStdString(later->verify()), QString());
    if (operation == "addNew") // and what reached the file
        QCOMPARE(namesNow(atFirstUse.folder()), namesNow(atOpen.folder()));
}

void TestFirstUse::waitingWhileAnotherCursorReadsAndWrites()
{
    StoreFixture fx;
    sampleBands(fx);
    auto db = fx.open();
    auto waiting = db->openTable("BANDS", OpenMode::ReadOnly, TableRead::AtFirstUse);
    waiting->setIndex(NameIndex);
    // Another cursor of this catalogue reads the table and changes it meanwhile.
    auto other = db->openTable("BANDS", OpenMode::ReadWrite, TableRead::AtFirstUse);
    other->setIndex(NameIndex);
    other->moveFirst();
    other->deleteRecord();
    StoreFixture::addBand(*other, "2000000000", "Aaron");
    QCOMPARE(QString::fromStdString(waiting->verify()), QString());
    auto fresh = db->openTable("BANDS", OpenMode::ReadOnly);
    fresh->setIndex(NameIndex);
    QCOMPARE(whatItShows(*waiting), whatItShows(*fresh));
    QCOMPARE(QString::fromStdString(waiting->verify()), QString());
}

void TestFirstUse::damagedHeaderRefusedAtTheOpen_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<int>>("bytes");
    QTest::addColumn<int>("keep"); // bytes of the file kept; -1 all
    QTest::newRow("too short to be a table") << 0 << QList<int>{} << 20;
    QTest::newRow("not a dBASE III table") << 0 << QList<int>{0x31} << -1;
    QTest::newRow("header length too small") << 8 << QList<int>{40, 0} << -1;
    QTest::newRow("record length of 0") << 10 << QList<int>{0, 0} << -1;
    QTest::newRow("a field past the record") << 10 << QList<int>{5, 0} << -1;
}

void TestFirstUse::damagedHeaderRefusedAtTheOpen()
{
    QFETCH(int, at);
    QFETCH(QList<int>, bytes);
    QFETCH(int, keep);
    StoreFixture fx;
    sampleBands(fx);
    QByteArray file = fx.readFile("BANDS.dbf");
    for (const int b : bytes)
        file[at++] = static_cast<char>(b);
    if (keep >= 0)
        file.truncate(keep);
    fx.writeFile("BANDS.dbf", file);
    const QString refusal = refusalOfOpen(fx.folder(), TableRead::AtOpen);
    QVERIFY(refusal.contains("BANDS.dbf"));
    QCOMPARE(refusalOfOpen(fx.folder(), TableRead::AtFirstUse), refusal);
}

void TestFirstUse::recordWarningsComeWithTheFirstRead()
{
    StoreFixture fx;
    sampleBands(fx);
    flagOddly(fx);
    auto dbNow = fx.open();
    auto now = dbNow->openTable("BANDS", OpenMode::ReadOnly, TableRead::AtOpen);
    const std::vector<std::string> warnings = dbNow->warnings();
    QCOMPARE(warnings.size(), std::size_t(1));
    // The records' own warnings wait for the read; then they are the same.
    auto dbLater = fx.open();
    auto later = dbLater->openTable("BANDS", OpenMode::ReadOnly, TableRead::AtFirstUse);
    later->setIndex(NameIndex); // neither the choice nor its name reads the records
    QCOMPARE(QString::fromStdString(later->index()), QString::fromStdString(NameIndex));
    QVERIFY(dbLater->warnings().empty());
    QCOMPARE(later->recordCount(), now->recordCount());
    QVERIFY(dbLater->warnings() == warnings);
}

void TestFirstUse::firstUseReadsTheFileAsItIsThen_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("a dBASE tool rewrites the table") << "tool";
    QTest::newRow("another catalogue adds a record") << "catalogue";
    QTest::newRow("another catalogue writes another table") << "other table";
    QTest::newRow("a tool changes the fields") << "fields";
}

void TestFirstUse::firstUseReadsTheFileAsItIsThen()
{
    QFETCH(QString, writer);
    StoreFixture fx;
    sampleBands(fx);
    auto db = fx.open();
    auto c = db->openTable("BANDS", OpenMode::ReadWrite, TableRead::AtFirstUse);
    c->setIndex(NameIndex);
    auto other = fx.open();
    if (writer == "tool") {
        QVERIFY(fx.writeBandNames({"Yes", "Air", "Kiss", "Moby"}, 3));
    } else if (writer == "catalogue") {
        StoreFixture::addBand(*other->openTable("BANDS"), "2000000001", "Elbow");
    } else if (writer == "other table") {
        auto comps = other->openTable("COMPS");
        comps->addNew();
        comps->setField("COMPKEY", std::string("K1"));
        comps->update();
    } else {
        // BANDNAME and BANDKEY change places in the header, the records rewritten to match.
        QByteArray file = fx.readFile("BANDS.dbf");
        const auto byte = [&file](int at) {
            return static_cast<int>(static_cast<unsigned char>(file[at]));
        };
        const int headerLength = byte(8) | byte(9) << 8;
        const int recordLength = byte(10) | byte(11) << 8;
        const QByteArray key = file.mid(32, 32), name = file.mid(64, 32);
        QVERIFY(key.startsWith("BANDKEY") && name.startsWith("BANDNAME"));
        const int keyWidth = byte(32 + 16), nameWidth = byte(64 + 16);
        file.replace(32, 32, name).replace(64, 32, key);
        for (int r = headerLength; r + recordLength <= file.size(); r += recordLength) {
            const QByteArray k = file.mid(r + 1, keyWidth),
                             n = file.mid(r + 1 + keyWidth, nameWidth);
            file.replace(r + 1, nameWidth + keyWidth, n + k);
        }
        fx.writeFile("BANDS.dbf", file);
    }
    const QStringList expected = namesNow(fx.folder());
    QCOMPARE(namesThrough(*c), expected);
    QCOMPARE(QString::fromStdString(c->verify()), QString());
    // Caught up from there on as any table read.
    StoreFixture::addBand(*other->openTable("BANDS"), "2000000002", "Zappa");
    c->moveFirst();
    QCOMPARE(namesThrough(*c), namesNow(fx.folder()));
    QCOMPARE(c->recordCount(), static_cast<std::int64_t>(expected.size()) + 1);
    QCOMPARE(QString::fromStdString(c->verify()), QString());
}

void TestFirstUse::hotJournalPlayedBackBeforeTheFirstRead_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("table");
    QTest::newRow("an update of BANDS") << "update"
                                        << "BANDS";
    QTest::newRow("a compilation deleted with its rows") << "delete a compilation with its rows"
                                                         << "COMPTRKS";
}

void TestFirstUse::hotJournalPlayedBackBeforeTheFirstRead()
{
    QFETCH(QString, scenario);
    QFETCH(QString, table);
    const durability::Scenario& s = durability::scenario(scenario.toStdString());
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    durability::makeBase(folder, s);
    auto db = Catalogue::open(folder);
    auto c = db->openTable(table.toStdString(), OpenMode::ReadWrite, TableRead::AtFirstUse);
    // A writer of this kind dies half-way through its commit after the open.
    durability::interrupt(folder, s, durability::firstHotPoint(s));
    QVERIFY(!durability::journalBytes(folder).empty());
    QVERIFY(durability::tableBytes(folder) != durability::expected(s).beforeBytes);
    const durability::TableView seen = durability::viewThrough(*c);
    QVERIFY(durability::journalBytes(folder).empty());
    QVERIFY(seen == durability::expected(s).beforeView.at(table.toStdString()));
    QCOMPARE(QString::fromStdString(c->verify()), QString());
}

QTEST_GUILESS_MAIN(TestFirstUse)
#include "tst_firstuse.moc"
