// Two catalogues on one folder, as two programs of this kind: the reader catches up with the
// writer's commits through the change log, or by reading the tables again where the log does
// not tell the whole story (missing, or another dBASE tool wrote the file too).
#include "StoreFixture.h"
#include "store/Check.h"
#include "store/StoreError.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace store;

class TestCatchUp : public QObject
{
    Q_OBJECT

private slots:
    void readerSeesTheWritersCommits_data();
    void readerSeesTheWritersCommits();
};

namespace
{

constexpr int Bands = 300;

std::string keyOf(int n)
{
    return std::to_string(1000000000 + n);
}

void seekKey(Cursor& c, const std::string& key)
{
    c.setIndex("BANDSKEY");
    c.seek(SeekOp::Equal, key);
    QVERIFY2(!c.noMatch(), key.c_str());
}

// What another dBASE tool does: a record's name overwritten in the file, nothing else. After a
// pause, so that the file's times tell this write from the one before.
void writeNameElsewhere(const StoreFixture& fx, int record, const std::string& name)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QFile f(fx.path("BANDS.dbf"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(12);
    const int headerLength = quint8(head[8]) | quint8(head[9]) << 8;
    const int recordLength = quint8(head[10]) | quint8(head[11]) << 8;
    std::string bytes = name;
    bytes.resize(schema::bands::NameWidth, ' ');
    QVERIFY(f.seek(headerLength + qint64(record) * recordLength + 1 + schema::bands::KeyWidth));
    QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::vector<std::string> walk(Cursor& c, const std::string& index, const std::string& field)
{
    c.setIndex(index);
    return column(c, field);
}

} // namespace

void TestCatchUp::readerSeesTheWritersCommits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("through the log") << "log";
    QTest::newRow("several commits") << "several";
    QTest::newRow("log missing") << "no log";
    QTest::newRow("another tool wrote before the commit") << "foreign before";
    QTest::newRow("another tool wrote after the commit") << "foreign after";
    QTest::newRow("another tool wrote a table the commits left alone") << "foreign unlogged";
    QTest::newRow("log damaged") << "damaged log";
    QTest::newRow("more commits than the log holds") << "many";
    QTest::newRow("a commit too large to read record by record") << "large";
}

void TestCatchUp::readerSeesTheWritersCommits()
{
    QFETCH(QString, how);
    StoreFixture fx;
    auto writer = fx.open();
    auto w = writer->openTable("BANDS");
    {
        Transaction t(*writer);
        quint32 x = 99;
        for (int n = 0; n < Bands; ++n) {
            x = x * 1103515245u + 12345u;
            StoreFixture::addBand(*w, keyOf(n), "Band " + std::to_string((x >> 8) % 1000));
        }
        t.commit();
    }

    auto reader = fx.open();
    auto list = reader->openTable("BANDS");
    list->setIndex("BANDSNAM"); // built before the commits: it must follow them
    auto kept = reader->openTable("BANDS");
    seekKey(*kept, keyOf(20));
    auto edited = reader->openTable("BANDS");
    seekKey(*edited, keyOf(30));

    if (how == "foreign before")
        writeNameElsewhere(fx, 40, "Written elsewhere");
    auto commit = [&](int round) {
        Transaction t(*writer);
        seekKey(*w, keyOf(30 + round));
        w->edit();
        w->setField("BANDNAME", "Aardvark " + std::to_string(round));
        w->update();
        seekKey(*w, keyOf(100 + round));
        w->deleteRecord();
        StoreFixture::addBand(*w, keyOf(Bands + round), "Zebra " + std::to_string(round));
        t.commit();
    };
    commit(0);
    if (how == "several" || how == "many")
        for (int round = 1; round < (how == "many" ? 40 : 5); ++round)
            commit(round);
    if (how == "no log")
        QVERIFY(QFile::remove(fx.path("brellon.chg")));
    if (how == "damaged log") {
        QFile log(fx.path("brellon.chg"));
        QVERIFY(log.open(QIODevice::ReadWrite));
        QVERIFY(log.seek(log.size() / 2));
        QCOMPARE(log.write("damage"), qint64(6));
    }
    if (how == "large") {
        Transaction t(*writer);
        for (int n = 0; n < 5000; ++n)
            StoreFixture::addBand(*w, keyOf(2 * Bands + n), "Zz " + std::to_string(n));
        t.commit();
    }
    if (how == "foreign unlogged") {
        // The reader is up to date; then another tool writes BANDS, and the next commit
        // writes COMPS alone.
        walk(*list, "BANDSNAM", "BANDNAME");
        writeNameElsewhere(fx, 50, "Written elsewhere");
        auto comps = writer->openTable("COMPS");
        Transaction t(*writer);
        comps->addNew();
        comps->setField("COMPKEY", std::string("C1"));
        comps->setField("COMPNAME", std::string("Compilation"));
        comps->update();
        t.commit();
    }
    if (how == "foreign after")
        writeNameElsewhere(fx, 50, "Written elsewhere");

    // The reader's next look, against a third program that reads the folder afresh.
    const auto readerNames = walk(*list, "BANDSNAM", "BANDNAME");
    auto fresh = fx.open();
    auto f = fresh->openTable("BANDS");
    QCOMPARE(readerNames, walk(*f, "BANDSNAM", "BANDNAME"));
    QCOMPARE(walk(*list, "BANDSKEY", "BANDKEY"), walk(*f, "BANDSKEY", "BANDKEY"));
    QCOMPARE(list->recordCount(), f->recordCount());
    QCOMPARE(readerNames.front(), std::string("Aardvark 0"));
    if (how.startsWith("foreign"))
        QVERIFY(std::find(readerNames.begin(), readerNames.end(), "Written elsewhere") !=
                readerNames.end());

    // A cursor on a record nobody changed stays on it; one on the edited record has lost it.
    QCOMPARE(list->verify(), std::string());
    QCOMPARE(kept->verify(), std::string());
    QCOMPARE(edited->verify(), std::string());
    QCOMPARE(kept->text("BANDKEY"), keyOf(20));
    QVERIFY_THROWS_EXCEPTION(StoreError, edited->text("BANDNAME"));

    // And the reader writes on from there: its own commit is seen by the writer.
    {
        Transaction t(*reader);
        seekKey(*kept, keyOf(20));
        kept->edit();
        kept->setField("BANDNAME", "Aaa from the reader");
        kept->update();
        t.commit();
    }
    QCOMPARE(walk(*w, "BANDSNAM", "BANDNAME").front(), std::string("Aaa from the reader"));
    QCOMPARE(walk(*w, "BANDSNAM", "BANDNAME"), walk(*list, "BANDSNAM", "BANDNAME"));
    QCOMPARE(w->verify(), std::string());
    writer.reset();
    reader.reset();
    fresh.reset();
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

QTEST_GUILESS_MAIN(TestCatchUp)
#include "tst_catchup.moc"
