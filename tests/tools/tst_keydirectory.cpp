// The key directory built by a few threads, each reading its share of the table: the same slots,
// texts, look-ups and chains of equal keys as one walk in record order gives, and the same
// warnings.
#include "KeyDirectory.h"
#include "TableWalk.h"
#include "sample/SampleWriter.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/IndexSort.h"
#include "store/Schema.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace tool;
namespace sc = store::schema;

namespace
{

// Enough artists for the walk to be shared among threads.
constexpr std::int64_t Artists = store::indexsort::ThreadsFrom + 7000;
// The key of the sample's eleventh artist.
const QString Lettered = QStringLiteral("000000000A");

std::shared_ptr<store::Catalogue> openAsTheTool(const QString& folder)
{
    store::Catalogue::Options options;
    options.finishCreation = false;
    options.mapTables = true;
    return store::Catalogue::open(folder.toStdString(), options);
}

// The records a walk in record order meets, by their place among the live ones.
void deleteAt(store::Catalogue& db, const std::vector<std::int64_t>& places)
{
    auto bands = db.openTable(sc::Bands);
    std::int64_t place = 0;
    std::size_t next = 0;
    for (bands->setIndex(""); !bands->eof() && next < places.size(); ++place) {
        if (place == places[next]) {
            bands->deleteRecord();
            ++next;
        }
        bands->moveNext();
    }
}

void addArtist(store::Catalogue& db, const std::string& key, const std::string& name)
{
    auto bands = db.openTable(sc::Bands);
    bands->addNew();
    bands->setField(BandKey, key);
    bands->setField(BandName, name);
    bands->update();
}

} // namespace

class TestKeyDirectory : public QObject
{
    Q_OBJECT

private slots:
    void sharesGiveOneWalksDirectory_data();
    void sharesGiveOneWalksDirectory();
};

void TestKeyDirectory::sharesGiveOneWalksDirectory_data()
{
    QTest::addColumn<QList<qint64>>("deleted"); // places among the live records, ascending
    QTest::addColumn<bool>("equalKeys");        // keys held equal in the first and last shares
    QTest::addColumn<bool>("utf8");             // the table's bytes read as UTF-8

    const qint64 quarter = Artists / 4;
    QTest::newRow("whole") << QList<qint64>{} << false << false;
    // Records deleted where the shares begin, and runs of them, so that a share begins later.
    QTest::newRow("deleted where shares begin") << QList<qint64>{0,
                                                                 quarter - 1,
                                                                 quarter,
                                                                 quarter + 1,
                                                                 2 * quarter - 3,
                                                                 2 * quarter - 2,
                                                                 2 * quarter - 1,
                                                                 3 * quarter - 5,
                                                                 Artists - 1}
                                                << false << false;
    QTest::newRow("keys held equal") << QList<qint64>{quarter} << true << false;
    // Bytes the code page cannot read, which the table notes as a walk meets them.
    QTest::newRow("utf-8") << QList<qint64>{} << true << true;
}

void TestKeyDirectory::sharesGiveOneWalksDirectory()
{
    QFETCH(QList<qint64>, deleted);
    QFETCH(bool, equalKeys);
    QFETCH(bool, utf8);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    store::createCatalogue(folder);
    {
        auto db = store::Catalogue::open(folder);
        sample::SampleSize size;
        size.artists = Artists;
        size.compilations = 1;
        size.rows = 1;
        sample::writeSample(*db, size);
        deleteAt(*db, std::vector<std::int64_t>(deleted.begin(), deleted.end()));
        if (equalKeys) {
            // The key of an artist of the first share in small letters, twice, in the last
            // share, and a key that differs between them.
            addArtist(*db, Lettered.toLower().toStdString(), "Again");
            addArtist(*db, "zzzzzzzzzz", "Other");
            addArtist(*db, Lettered.toLower().toStdString(), "Once more");
        }
    }
    if (utf8) {
        std::ofstream(folder + "/BANDS.cpg") << "UTF-8";
    }

    struct Built {
        std::vector<std::uint32_t> records, found, next;
        std::vector<std::string> names, keys;
        bool equalKeys = false;
        std::vector<std::string> warnings;
    };
    const auto build = [&](bool shared) {
        auto db = openAsTheTool(dir.path());
        auto bands = openRead(*db, sc::Bands);
        const std::size_t key = fieldNumber(*bands, BandKey);
        const std::vector<std::size_t> texts = {fieldNumber(*bands, BandName), key};
        const KeyDirectory d =
            shared ? KeyDirectory(*bands, key, texts, [&db] { return openRead(*db, sc::Bands); })
                   : KeyDirectory(*bands, key, texts);
        Built b;
        b.equalKeys = d.hasEqualKeys();
        for (std::uint32_t s = 0; s < d.size(); ++s) {
            b.records.push_back(static_cast<std::uint32_t>(d.record(s)));
            b.names.emplace_back(d.text(s, 0));
            b.keys.emplace_back(d.text(s, 1));
            b.found.push_back(d.find(d.text(s, 1)));
            b.next.push_back(d.next(s));
        }
        b.warnings = db->warnings();
        return b;
    };
    const Built one = build(false);
    const Built shared = build(true);

    QCOMPARE(qint64(one.records.size()), Artists - deleted.size() + (equalKeys ? 3 : 0));
    QCOMPARE(shared.records, one.records);
    QCOMPARE(shared.names, one.names);
    QCOMPARE(shared.keys, one.keys);
    QCOMPARE(shared.found, one.found);
    QCOMPARE(shared.next, one.next);
    QCOMPARE(shared.equalKeys, one.equalKeys);
    QCOMPARE(shared.warnings, one.warnings);
    QCOMPARE(one.equalKeys, equalKeys);
    QCOMPARE(one.warnings.empty(), !utf8);
    if (equalKeys) {
        // Its key in small letters finds the artist of the first share, then the two added,
        // in record order; the one of another key is not among them.
        const auto first = std::uint32_t(
            std::find(one.keys.begin(), one.keys.end(), Lettered.toStdString()) - one.keys.begin());
        const std::uint32_t last = std::uint32_t(one.records.size()) - 1;
        QVERIFY(first < Artists / 4);
        QCOMPARE(one.found[last], first);
        QCOMPARE(one.next[first], last - 2);
        QCOMPARE(one.next[last - 2], last);
        QCOMPARE(one.next[last], KeyDirectory::None);
        QCOMPARE(one.found[last - 1], last - 1);
    }
}

QTEST_GUILESS_MAIN(TestKeyDirectory)
#include "tst_keydirectory.moc"
