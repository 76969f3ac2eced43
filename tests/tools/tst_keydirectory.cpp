// The key directory built by a few threads, each reading its share of the table: the same slots,
// texts, look-ups and chains of equal keys as one walk in record order gives, and the same
// warnings; the walk of the rows in shares, the same rows as one walk; and a sheet written in
// shares, the same text as one sheet; and the artists report, the same text as one walk.
#include "KeyDirectory.h"
#include "RelationsCheck.h"
#include "Report.h"
#include "ReportSheet.h"
#include "RowWalk.h"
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
#include <sstream>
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
void deleteAt(store::Catalogue& db, std::string_view table, const std::vector<std::int64_t>& places)
{
    auto cursor = db.openTable(table);
    std::int64_t place = 0;
    std::size_t next = 0;
    for (cursor->setIndex(""); !cursor->eof() && next < places.size(); ++place) {
        if (place == places[next]) {
            cursor->deleteRecord();
            ++next;
        }
        cursor->moveNext();
    }
}

// The numbers of the live records, in record order.
std::vector<std::int64_t> liveRecords(store::Catalogue& db, std::string_view table)
{
    auto cursor = db.openTable(table, store::OpenMode::ReadOnly);
    std::vector<std::int64_t> out;
    for (cursor->setIndex(""); !cursor->eof(); cursor->moveNext())
        out.push_back(cursor->recordNumber());
    return out;
}

// Writes `text` over a field of the record with that number in the table's file, as another
// program might.
void overwriteField(const std::string& file, const std::string& field, std::int64_t record,
                    const std::string& text)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    char header[32];
    f.read(header, sizeof header);
    const auto u16 = [&](int at) {
        return static_cast<unsigned char>(header[at]) | static_cast<unsigned char>(header[at + 1])
                                                            << 8;
    };
    const int headerSize = u16(8), recordSize = u16(10);
    int offset = 1; // past the deletion flag
    for (int at = 32; at + 32 <= headerSize; at += 32) {
        char d[32];
        f.seekg(at);
        f.read(d, sizeof d);
        if (d[0] == '\r')
            break;
        if (std::string(d) == field) {
            f.seekp(headerSize + record * recordSize + offset);
            f.write(text.data(), std::streamsize(text.size()));
            return;
        }
        offset += static_cast<unsigned char>(d[16]);
    }
    QFAIL("no such field");
}

void addArtist(store::Catalogue& db, const std::string& key, const std::string& name)
{
    auto bands = db.openTable(sc::Bands);
    bands->addNew();
    bands->setField(BandKey, key);
    bands->setField(BandName, name);
    bands->update();
}

// A new catalogue in the folder holding a sample of that size.
std::shared_ptr<store::Catalogue> sampleCatalogue(const std::string& folder, std::int64_t artists,
                                                  std::int64_t compilations, std::int64_t rows)
{
    store::createCatalogue(folder);
    auto db = store::Catalogue::open(folder);
    sample::SampleSize size;
    size.artists = artists;
    size.compilations = compilations;
    size.rows = rows;
    sample::writeSample(*db, size);
    return db;
}

} // namespace

class TestKeyDirectory : public QObject
{
    Q_OBJECT

private slots:
    void sharesGiveOneWalksDirectory_data();
    void sharesGiveOneWalksDirectory();
    void rowSharesGiveOneWalksRows_data();
    void rowSharesGiveOneWalksRows();
    void relationsCheckNotesAsOneWalk_data();
    void relationsCheckNotesAsOneWalk();
    void sheetSharesWriteOneSheetsText_data();
    void sheetSharesWriteOneSheetsText();
    void artistsReportGivesOneWalksLines_data();
    void artistsReportGivesOneWalksLines();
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
    {
        auto db = sampleCatalogue(folder, Artists, 1, 1);
        deleteAt(*db, sc::Bands, std::vector<std::int64_t>(deleted.begin(), deleted.end()));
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

void TestKeyDirectory::rowSharesGiveOneWalksRows_data()
{
    QTest::addColumn<QList<qint64>>("deleted");   // rows, by their record numbers, ascending
    QTest::addColumn<QList<qint64>>("badTracks"); // rows whose number of tracks is unreadable
    QTest::addColumn<bool>("utf8");

    const qint64 quarter = Artists / 4;
    QTest::newRow("whole") << QList<qint64>{} << QList<qint64>{} << false;
    QTest::newRow("deleted where shares begin")
        << QList<qint64>{0, 1, quarter - 1, quarter, 2 * quarter, 2 * quarter + 1, Artists - 1}
        << QList<qint64>{} << false;
    // Bad values are noted by the one thread that reads the tracks, in record order.
    QTest::newRow("tracks unreadable")
        << QList<qint64>{quarter} << QList<qint64>{3, quarter + 1, 3 * quarter, Artists - 2}
        << false;
    QTest::newRow("utf-8") << QList<qint64>{} << QList<qint64>{5, 2 * quarter} << true;
}

void TestKeyDirectory::rowSharesGiveOneWalksRows()
{
    QFETCH(QList<qint64>, deleted);
    QFETCH(QList<qint64>, badTracks);
    QFETCH(bool, utf8);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    {
        auto db = sampleCatalogue(folder, 100, 30, Artists);
        deleteAt(*db, sc::CompTrks, std::vector<std::int64_t>(deleted.begin(), deleted.end()));
        const std::vector<std::int64_t> live = liveRecords(*db, sc::CompTrks);
        for (const qint64 r : badTracks)
            overwriteField(folder + "/COMPTRKS.dbf", name(sc::comptrks::BandTracks),
                           live[std::size_t(r)], "x1");
        if (utf8)
            overwriteField(folder + "/COMPTRKS.dbf", name(sc::comptrks::BandKey1), live[7], "\xFF");
    }
    if (utf8)
        std::ofstream(folder + "/COMPTRKS.cpg") << "UTF-8";

    struct Walked {
        std::vector<std::int64_t> records;
        std::vector<std::string> texts; // each row's fields, one text
        std::vector<std::uint32_t> found;
        std::vector<std::string> tracks;
        std::vector<std::string> warnings;
        int besides = 0; // runs of the work beside the walk
    };
    const auto walk = [&](bool shared) {
        auto db = openAsTheTool(dir.path());
        auto bands = openRead(*db, sc::Bands);
        const KeyDirectory artists(*bands, fieldNumber(*bands, BandKey), {});
        auto rows = openRead(*db, sc::CompTrks);
        std::vector<Walked> parts;
        Walked all;
        const auto take = [&artists](Walked& into, const WalkedRow& row) {
            into.records.push_back(row.record);
            into.texts.push_back(row.compKey + '|' + row.keys[0] + '|' + row.keys[1] + '|' +
                                 row.keys[2] + '|' + row.cols[0] + '|' + row.cols[1]);
            for (std::size_t p = 0; p < 3; ++p)
                into.found.push_back(row.named[p] ? artists.find(row.probes[p])
                                                  : KeyDirectory::None);
        };
        TracksByRecord tracks;
        if (shared) {
            int besides = 0;
            walkRowsInShares(
                *rows, [&db] { return openRead(*db, sc::CompTrks); }, artists, {true, true, true},
                [&](unsigned n) { parts.resize(n); },
                [&](unsigned k, const WalkedRow& row) { take(parts[k], row); }, &tracks,
                [&besides] { ++besides; });
            all.besides = besides;
            for (const Walked& p : parts) {
                all.records.insert(all.records.end(), p.records.begin(), p.records.end());
                all.texts.insert(all.texts.end(), p.texts.begin(), p.texts.end());
                all.found.insert(all.found.end(), p.found.begin(), p.found.end());
            }
            for (const std::int64_t r : all.records)
                all.tracks.push_back(tracks.text(r) + (tracks.isNumber(r) ? "#" : ""));
        } else {
            walkRowsInRecordOrder(*rows, artists, {true, true, true}, [&](const WalkedRow& row) {
                take(all, row);
                all.tracks.push_back(row.tracks.toText() + (row.tracks.isNumber() ? "#" : ""));
            });
        }
        all.warnings = db->warnings();
        return all;
    };
    const Walked one = walk(false);
    const Walked shared = walk(true);

    QCOMPARE(qint64(one.records.size()), Artists - deleted.size());
    QCOMPARE(shared.records, one.records);
    QCOMPARE(shared.texts, one.texts);
    QCOMPARE(shared.found, one.found);
    QCOMPARE(shared.tracks, one.tracks);
    QCOMPARE(shared.warnings, one.warnings);
    QCOMPARE(shared.besides, 1);
    // With UTF-8 also the note that the .cpg file overrules the header, and the bad key.
    QCOMPARE(qint64(one.warnings.size()), badTracks.size() + (utf8 ? 2 : 0));
}

void TestKeyDirectory::relationsCheckNotesAsOneWalk_data()
{
    QTest::addColumn<QList<qint64>>("badTracks"); // rows whose number of tracks is unreadable
    QTest::addColumn<QList<qint64>>("badKeys");   // rows whose first artist key is not UTF-8
    QTest::addColumn<bool>("utf8");

    const qint64 quarter = Artists / 4;
    QTest::newRow("whole") << QList<qint64>{} << QList<qint64>{} << false;
    QTest::newRow("tracks unreadable")
        << QList<qint64>{3, quarter + 1, 3 * quarter, Artists - 2} << QList<qint64>{} << false;
    // Texts that note what they cannot read, in rows whose tracks do too: read by one thread,
    // each row's key before its tracks.
    const QList<qint64> both{5, 2 * quarter + 1, 3 * quarter, Artists - 1};
    QTest::newRow("utf-8") << both << both << true;
}

void TestKeyDirectory::relationsCheckNotesAsOneWalk()
{
    // The check shares the rows' reads and look-ups among threads; what it notes in COMPTRKS is
    // what one walk of the rows in key order notes, reading the same fields in the same order.
    QFETCH(QList<qint64>, badTracks);
    QFETCH(QList<qint64>, badKeys);
    QFETCH(bool, utf8);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    {
        auto db = sampleCatalogue(folder, 100, 30, Artists);
        const std::vector<std::int64_t> live = liveRecords(*db, sc::CompTrks);
        for (const qint64 r : badTracks)
            overwriteField(folder + "/COMPTRKS.dbf", name(sc::comptrks::BandTracks),
                           live[std::size_t(r)], "x1");
        for (const qint64 r : badKeys)
            overwriteField(folder + "/COMPTRKS.dbf", name(sc::comptrks::BandKey1),
                           live[std::size_t(r)], "\xFF" + std::to_string(r));
    }
    if (utf8)
        std::ofstream(folder + "/COMPTRKS.cpg") << "UTF-8";
    const auto rowsNoted = [](const store::Catalogue& db) {
        std::vector<std::string> out;
        for (const std::string& w : db.warnings())
            if (w.starts_with("COMPTRKS"))
                out.push_back(w);
        return out;
    };

    std::vector<std::string> walked;
    {
        auto db = openAsTheTool(dir.path());
        auto rows = openRead(*db, sc::CompTrks, sc::comptrks::KeyIndex);
        const RowFieldNumbers n(*rows);
        const std::size_t tracks = fieldNumber(*rows, RowTracks);
        std::string text;
        for (; !rows->eof(); rows->moveNext()) {
            rows->appendText(n.compKey, text);
            for (const std::size_t f : n.bandKeys)
                rows->appendText(f, text);
            for (const std::size_t f : n.cols)
                rows->appendText(f, text);
            rows->field(tracks);
        }
        walked = rowsNoted(*db);
    }
    auto db = openAsTheTool(dir.path());
    std::int64_t missing = 0;
    const RelationCounts counts = checkRelations(*db, [&](const RelationFinding& f) {
        missing += f.kind == RelationKind::MissingArtist ? 1 : 0;
    });
    QCOMPARE(rowsNoted(*db), walked);
    // With UTF-8 also the note that the .cpg file overrules the header.
    QCOMPARE(qint64(walked.size()), badTracks.size() + badKeys.size() + (utf8 ? 1 : 0));
    QCOMPARE(missing, badKeys.size());
    QCOMPARE(counts.of(RelationKind::MissingArtist), missing);
}

void TestKeyDirectory::sheetSharesWriteOneSheetsText_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("records");
    const std::pair<const char*, ReportFormat> formats[] = {
        {"text", ReportFormat::Text}, {"csv", ReportFormat::Csv}, {"html", ReportFormat::Html}};
    for (const auto& [name, format] : formats)
        for (const int records : {0, 1, 1024, 1025, 6000})
            QTest::addRow("%s, %d", name, records) << int(format) << records;
}

void TestKeyDirectory::sheetSharesWriteOneSheetsText()
{
    QFETCH(int, format);
    QFETCH(int, records);
    const ReportLayout layout{
        "Title", "cat", "2026-12-22", {{"Name"}, {"Count", true}}, {{"Detail"}, {"N", true}}};
    // Records of a width that grows, some without details (CSV writes them on a line of their
    // own), some with several; every share's last record among them.
    const auto write = [](ReportSheet& sheet, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::string name = "record, \"" + std::string(i % 37, 'x') + '"';
            const std::string count = std::to_string(i);
            sheet.record({name, count});
            for (std::size_t d = 0; d < i % 3; ++d) {
                const std::string detail = "<d>" + std::to_string(d);
                sheet.detail({detail, count}, detail + " of " + count);
            }
        }
    };
    const auto run = [&](unsigned threads, std::size_t& joined) {
        std::ostringstream out;
        writeSheet(ReportFormat(format), out, [&](ReportSheet& sheet, bool) {
            sheet.begin(layout);
            writeInShares(sheet, std::size_t(records), threads, write,
                          [&joined](std::size_t n) { joined += n; });
            sheet.end({"summary"});
        });
        return out.str();
    };
    std::size_t joinedOne = 0, joinedShared = 0;
    const std::string one = run(1, joinedOne);
    const std::string shared = run(4, joinedShared);
    QCOMPARE(shared, one);
    // The text format measures in one pass, then writes: each pass joins every record.
    const std::size_t passes = ReportFormat(format) == ReportFormat::Text ? 2 : 1;
    QCOMPARE(joinedShared, passes * std::size_t(records));
    QCOMPARE(joinedOne, passes * std::size_t(records));
}

void TestKeyDirectory::artistsReportGivesOneWalksLines_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<qint64>>("deleted"); // places among the live records, ascending
    const std::pair<const char*, ReportFormat> formats[] = {
        {"text", ReportFormat::Text}, {"csv", ReportFormat::Csv}, {"html", ReportFormat::Html}};
    for (const auto& [name, format] : formats) {
        QTest::addRow("%s, whole", name) << int(format) << QList<qint64>{};
        // Where the formatted chunks and the columns' blocks begin and end.
        QTest::addRow("%s, deleted", name)
            << int(format) << QList<qint64>{0, 1023, 1024, 16383, 16384, 16385, Artists - 1};
    }
}

// The artists report of a table large enough to be read as columns and formatted on a few
// threads: the same text as one walk of the name index writing each record through one sheet.
void TestKeyDirectory::artistsReportGivesOneWalksLines()
{
    QFETCH(int, format);
    QFETCH(QList<qint64>, deleted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    {
        auto db = sampleCatalogue(folder, Artists, 1, 1);
        deleteAt(*db, sc::Bands, std::vector<std::int64_t>(deleted.begin(), deleted.end()));
        // A country that names none, a blank one, and a name a terminal must not be given.
        auto bands = db->openTable(sc::Bands);
        for (const auto& [key, band, country] :
             {std::array<std::string, 3>{"zzzzzzzzz1", "Aaron", "XX"},
              std::array<std::string, 3>{"zzzzzzzzz2", "Zed\x01", ""}}) {
            bands->addNew();
            bands->setField(BandKey, key);
            bands->setField(BandName, band);
            bands->setField(name(sc::bands::BandCntry), country);
            bands->update();
        }
    }
    auto db = openAsTheTool(dir.path());
    ReportRequest request;
    request.kind = ReportKind::Artists;
    request.format = ReportFormat(format);
    request.catalogueName = "cat";
    request.date = "2027-01-05";
    std::int64_t lastDone = -1, total = 0;
    request.progress = [&](std::int64_t done, std::int64_t all) {
        QVERIFY(done > lastDone);
        lastDone = done;
        total = all;
    };
    std::ostringstream report;
    writeReport(*db, request, report);
    QCOMPARE(lastDone, total);

    auto c = openRead(*db, sc::Countrys);
    const KeyDirectory countries(*c, fieldNumber(*c, name(sc::countrys::CntryKey)),
                                 {fieldNumber(*c, name(sc::countrys::CntryName))});
    auto bands = openRead(*db, sc::Bands);
    const ReportLayout layout{
        "Artists", "cat", "2027-01-05", {{"Name"}, {"Key"}, {"Country"}, {"Details"}}, {}};
    std::int64_t unknown = 0;
    std::ostringstream one;
    writeSheet(ReportFormat(format), one, [&](ReportSheet& sheet, bool withDetails) {
        sheet.begin(layout);
        std::int64_t count = 0;
        for (bands->setIndex(name(sc::bands::NameIndex)); !bands->eof(); bands->moveNext()) {
            const std::string key = bands->text(name(sc::bands::BandCntry));
            std::string shown;
            if (!blank(key)) {
                const auto slot = countries.find(key);
                shown = slot != KeyDirectory::None
                            ? std::string(countries.text(slot, 0))
                            : "(unknown country " + std::string(trimmedRight(key)) + ")";
                unknown += withDetails && slot == KeyDirectory::None ? 1 : 0;
            }
            sheet.record({bands->text(BandName), bands->text(BandKey), shown,
                          bands->text(name(sc::bands::BandDtls))});
            ++count;
        }
        sheet.end({std::to_string(count) + " artists"});
    });
    QCOMPARE(unknown, 1);
    QCOMPARE(report.str(), one.str());
}

QTEST_GUILESS_MAIN(TestKeyDirectory)
#include "tst_keydirectory.moc"
