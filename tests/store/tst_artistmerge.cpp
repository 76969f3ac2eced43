/*
 * Runs artist merges on the small catalogue that mergefixture::build writes and compares both the
 * tables and the returned report with values worked out by hand. QtTest calls init before each
 * test and each data row, so every run starts from the same unmerged rows and may change them
 * freely. The tables are read back as joined text lines, which lets one comparison cover record
 * order, emptied fields and deleted records together. Dry runs and refusals are checked the other
 * way round, by showing that the tables equal what they were before the call.
 */
#include "MergeFixture.h"

#include "store/ArtistMerge.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace store;

namespace
{

// QCOMPARE on a QStringList reports the first item that differs, which it does not do for a vector
// of std::string.
QStringList toList(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const auto& l : lines)
        out << QString::fromStdString(l);
    return out;
}

// Keyed by bare file name and read in binary, so two snapshots of the folder can be compared byte
// for byte.
std::map<std::string, std::string> filesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[e.path().filename().string()] = s.str();
    }
    return files;
}

} // namespace

// Merging artists: the rows, the kept artist's record and the dropped ones, compared with the
// tables expected; what the merge says it changed; and the refusals that change nothing.
class TestArtistMerge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mergeChangesTheTables();
    void dryRunWritesNothing();
    void refusals_data();
    void refusals();
    void keptDetailsStay();

private:
    // Declared before m_db so that on destruction the catalogue is released first and its folder
    // removed after.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<Catalogue> m_db;
    std::string folder() const { return m_dir->path().toStdString() + "/cat"; }
};

void TestArtistMerge::init()
{
    // The catalogue of the previous test must be let go before the next line deletes the folder it
    // lives in.
    m_db.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    createCatalogue(folder());
    m_db = Catalogue::open(folder());
    mergefixture::build(*m_db);
}

void TestArtistMerge::mergeChangesTheTables()
{
    // "K2 " with its trailing blank is the same key as "K2", so this list names two artists, not
    // three.
    const ArtistMerge m = mergeArtists(*m_db, "K1", {"K2", "K3", "K2 "});
    QVERIFY(m.written);
    QCOMPARE(toList(mergefixture::records(*m_db, "COMPTRKS")),
             QStringList({"C1|K1|||||1", "C1|K1|&|K4|||2", "C1|K4|W|K1|||3", "C2|K1|F|K1|||1",
                          "C2|K1|F|K1|W|K1|2", "C2|K4|||||3", "GONE|K1|||||1"}));
    QCOMPARE(toList(mergefixture::records(*m_db, "BANDS")),
             QStringList({"K1|The Beatles|Liverpool|GB|L1|FC", "K4|Queen||||"}));

    QCOMPARE(QString::fromStdString(m.kept.key + " " + m.kept.name), QString("K1 The Beatles"));
    QCOMPARE(m.kept.rows, 2);
    // Row counts of the kept and dropped artists are those from before the merge: K1 stood in two
    // rows, K2 in three, K3 in four.
    QCOMPARE(m.dropped.size(), std::size_t(2)); // K2 once, however it was given
    QCOMPARE(m.dropped[0].name, std::string("Beatles, The"));
    QCOMPARE(m.dropped[0].rows, 3);
    QCOMPARE(m.dropped[1].rows, 4);
    // Changed rows are counted once each: K2's 3 and K3's 4 make 7, less the two C2 rows that name
    // both, gives 5.
    QCOMPARE(m.rows, 5);
    QStringList perCompilation;
    for (const auto& c : m.compilations)
        perCompilation << QString::fromStdString(c.key + " " + (c.found ? c.name : "?") + " " +
                                                 std::to_string(c.rows));
    QCOMPARE(perCompilation, QStringList({"C1 One 2", "C2 Two 2", "GONE ? 1"}));
    QStringList twice;
    for (const auto& t : m.namedTwice) {
        QString places;
        for (const auto& p : t.places)
            places += QString::fromStdString(" " + p);
        twice << QString::fromStdString(t.compKey + " row " + std::to_string(t.row)) + places;
    }
    // The row numbers are those within C2; in the whole table these are the fourth and fifth
    // records.
    QCOMPARE(twice,
             QStringList({"C2 row 1 BANDKEY1 BANDKEY2", "C2 row 2 BANDKEY1 BANDKEY2 BANDKEY3"}));
    QStringList taken;
    for (const auto& t : m.taken)
        taken << QString::fromStdString(t.field + " " + t.fromKey);
    // K2 comes first among the dropped, so its details and country fill K1's empty fields and K3's
    // are not used. LINK1DTLS moves along with LINK1KEY without an entry of its own.
    QCOMPARE(taken, QStringList({"BANDDTLS K2", "BANDCNTRY K2", "LINK1KEY K2"}));
    QCOMPARE(m.recordsDeleted, 2);

    // Another catalogue on the folder sees the merge whole.
    auto other = Catalogue::open(folder());
    QCOMPARE(toList(mergefixture::records(*other, "BANDS")).size(), 2);
}

void TestArtistMerge::dryRunWritesNothing()
{
    // Closed before the snapshot, so that it shows the files as a finished catalogue leaves them.
    m_db.reset();
    const auto before = filesOf(folder());
    m_db = Catalogue::open(folder());
    const auto rowsBefore = mergefixture::records(*m_db, "COMPTRKS");
    const ArtistMerge m = mergeArtists(*m_db, "K1", {"K2", "K3"}, true);
    QVERIFY(!m.written);
    // The report must give the same counts as the real merge in mergeChangesTheTables, though
    // nothing is written.
    QCOMPARE(m.rows, 5);
    QCOMPARE(m.compilations.size(), std::size_t(3));
    QCOMPARE(m.namedTwice.size(), std::size_t(2));
    QCOMPARE(m.taken.size(), std::size_t(3));
    QCOMPARE(mergefixture::records(*m_db, "COMPTRKS"), rowsBefore);
    QCOMPARE(mergefixture::records(*m_db, "BANDS").size(), std::size_t(4));
    QVERIFY(!m_db->inTransaction());
    // Only the .dbf tables must be unchanged; other files in the folder are not compared. The size
    // test keeps the subtraction from wrapping on short names, and at() throws if a table file has
    // appeared that the snapshot lacks.
    for (const auto& [name, bytes] : filesOf(folder()))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dbf")
            QVERIFY2(before.at(name) == bytes, name.c_str());
}

void TestArtistMerge::refusals_data()
{
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("drop");
    QTest::addColumn<QString>("message");
    QTest::newRow("no artist to keep")
        << "K9" << QStringList{"K2"}
        << "Cannot merge the artists: no artist has the key \"K9\". Nothing was changed.";
    // K2 is valid and stands before the bad key, so this row also shows that no part of the list
    // is merged when a later key fails.
    QTest::newRow("a dropped key names no artist")
        << "K1" << QStringList{"K2", "K9"}
        << "Cannot merge the artists: no artist has the key \"K9\". Nothing was changed.";
    QTest::newRow("letter case counts")
        << "K1" << QStringList{"k2"}
        << "Cannot merge the artists: no artist has the key \"k2\". Nothing was changed.";
    QTest::newRow("the kept key among the dropped")
        << "K1" << QStringList{"K2", "K1"}
        << "Cannot merge the artists: the artist to keep, \"K1\", is also one to merge into it. "
           "Nothing was changed.";
    QTest::newRow("nothing to drop")
        << "K1" << QStringList{}
        << "Cannot merge the artists: no artist to merge into \"K1\" was named. Nothing was "
           "changed.";
}

void TestArtistMerge::refusals()
{
    QFETCH(QString, keep);
    QFETCH(QStringList, drop);
    QFETCH(QString, message);
    const auto bands = mergefixture::records(*m_db, "BANDS");
    const auto rows = mergefixture::records(*m_db, "COMPTRKS");
    std::vector<std::string> keys;
    for (const auto& d : drop)
        keys.push_back(d.toStdString());
    // The dry run must refuse with the same message as the real one. Both passes can share one
    // catalogue because a refusal leaves it as it was.
    for (const bool dry : {true, false}) {
        try {
            mergeArtists(*m_db, keep.toStdString(), keys, dry);
            QFAIL("the merge was not refused");
        } catch (const StoreError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(mergefixture::records(*m_db, "BANDS"), bands);
        QCOMPARE(mergefixture::records(*m_db, "COMPTRKS"), rows);
    }
}

// What the kept artist has stays; what no one has stays empty.
void TestArtistMerge::keptDetailsStay()
{
    const ArtistMerge m = mergeArtists(*m_db, "K3", {"K2"});
    QCOMPARE(
        toList(mergefixture::records(*m_db, "BANDS")),
        QStringList({"K1|The Beatles||||", "K3|Beatles|Other details|US|L1|FC", "K4|Queen||||"}));
    // Only the link is taken from K2, since K3 already has details and a country.
    QCOMPARE(m.taken.size(), std::size_t(1));
    QCOMPARE(m.namedTwice.size(), std::size_t(2)); // C2: K3 F K3, K1 F K3 W K3
    const ArtistMerge none = mergeArtists(*m_db, "K4", {"K1"});
    QVERIFY(none.taken.empty());
    // K4's own rows before this merge: two in C1 and one in C2. The two rows that named K1 are not
    // in this count.
    QCOMPARE(none.kept.rows, 3);
    QCOMPARE(toList(mergefixture::records(*m_db, "COMPTRKS")),
             QStringList({"C1|K4|||||1", "C1|K3|&|K4|||2", "C1|K4|W|K3|||3", "C2|K3|F|K3|||1",
                          "C2|K4|F|K3|W|K3|2", "C2|K4|||||3", "GONE|K3|||||1"}));
}

QTEST_GUILESS_MAIN(TestArtistMerge)
#include "tst_artistmerge.moc"
