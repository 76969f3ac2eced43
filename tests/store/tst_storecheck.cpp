/*
 * Builds catalogues in temporary folders, damages them in one known way each and compares what
 * checkCatalogue reports with what was done. One table of cases covers interrupted writes and torn
 * files, a second covers damaged structure and values, and a last test holds the file lock to show
 * that the check waits. The damage is written straight into the bytes of the files, past the
 * store's own code. Both tables of cases snapshot the folder before the check and compare it
 * afterwards, because the check must not alter what it judges.
 */
#include "DurabilityFixture.h"
#include "store/Check.h"
#include "store/Journal.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace store;
using namespace durability;

// check: the verdict on each table and the journal, and never a byte changed.
class TestStoreCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void missingFolder();
    void tellsTheTruth_data();
    void tellsTheTruth();
    void waitsForAWriter();
};

namespace
{

// Replaces the whole file. Binary mode and an explicit length keep zero bytes and line ends
// exactly as given.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the lowest byte first, as the table header has it, whatever the machine's own order: 11
// becomes 0B 00 00 00. The four bytes must already exist in the string, which is not made longer.
void putU32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const std::string& b, std::size_t at)
{
    // Each byte goes through unsigned char first. Where plain char is signed, a byte such as 0x80
    // would otherwise widen to a negative number and set all the higher bits.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(b[at + std::size_t(i)])) << (8 * i);
    return v;
}

// The order matters: verdict() writes its changed copy of BANDS.dbf back for TornRecord and
// everything after it. A new case that edits those bytes goes below TornRecord, any other above
// it.
enum Damage {
    None,
    NewCatalogue,
    HotJournal,
    TornJournal,
    ForeignJournal,
    TornRecord,
    CountTooHigh,
    CountTooLow,
    BytesBeyondRecords,
    NoEndMarker,
    NotATable,
};

} // namespace

void TestStoreCheck::verdict_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("unsound"); // the files found unsound, blank between; empty: none
    QTest::addColumn<QString>("journal"); // how the journal state begins
    QTest::addRow("a catalogue in use") << int(None) << ""
                                        << "none";
    QTest::addRow("a new catalogue") << int(NewCatalogue) << ""
                                     << "none";
    // The first table written has its new header but not yet its new records.
    QTest::addRow("a write interrupted half-way") << int(HotJournal) << "COMPS.dbf brellon.jnl"
                                                  << "hot";
    // A journal that is torn or foreign leaves the catalogue sound, since the tables were not yet
    // touched. A hot one makes both the journal and the half-written table unsound.
    QTest::addRow("a journal torn while it was written") << int(TornJournal) << ""
                                                         << "torn";
    QTest::addRow("a journal from another catalogue") << int(ForeignJournal) << ""
                                                      << "foreign";
    QTest::addRow("the last record torn") << int(TornRecord) << "BANDS.dbf"
                                          << "none";
    QTest::addRow("the header counts a record too many") << int(CountTooHigh) << "BANDS.dbf"
                                                         << "none";
    QTest::addRow("the header counts a record too few") << int(CountTooLow) << "BANDS.dbf"
                                                        << "none";
    QTest::addRow("half a record after the end") << int(BytesBeyondRecords) << "BANDS.dbf"
                                                 << "none";
    // The one change to BANDS.dbf in this list that is not a fault: the count and the records
    // still agree, and just the closing byte is absent.
    QTest::addRow("no end marker, as some programs write") << int(NoEndMarker) << ""
                                                           << "none";
    QTest::addRow("not a table at all") << int(NotATable) << "BANDS.dbf"
                                        << "none";
}

void TestStoreCheck::verdict()
{
    QFETCH(int, damage);
    QFETCH(QString, unsound);
    const QStringList unsoundFiles = unsound.split(' ', Qt::SkipEmptyParts);
    QFETCH(QString, journal);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    const Scenario& s = scenario(damage == NewCatalogue ? "first write to a new catalogue"
                                                        : "append to two tables");
    makeBase(folder, s);
    const std::string bandsPath = folder + "/BANDS.dbf";
    std::string bands = readFile(bandsPath);
    // In the dBASE header the record count is four bytes at offset 4 and the record length two
    // bytes at offset 10, both lowest byte first.
    const std::uint32_t records = getU32(bands, 4);
    const std::size_t recordLength =
        static_cast<unsigned char>(bands[10]) | static_cast<unsigned char>(bands[11]) << 8;
    switch (damage) {
    case HotJournal:
        interrupt(folder, s, firstHotPoint(s));
        break;
    case TornJournal:
    case ForeignJournal: {
        interrupt(folder, s, firstHotPoint(s) - 1); // whole journal, tables untouched
        std::string j = journalBytes(folder);
        if (damage == TornJournal) {
            // Three bytes off the end are enough to leave the journal incomplete while its
            // beginning stays readable.
            j.resize(j.size() - 3);
        } else {
            // Changes the identity in the lock file and not the journal, so the two no longer
            // agree. Opening for both reading and writing keeps the rest of the file, which
            // opening for writing alone would empty. The stream closes at the end of this block,
            // so the bytes are on file before the check.
            std::fstream lock(folder + "/" + LockFileName,
                              std::ios::in | std::ios::out | std::ios::binary);
            lock.seekp(lockfile::IdOffset);
            lock.write("ANOTHER!", 8);
        }
        writeFile(folder + "/" + JournalFileName, j);
        break;
    }
    case TornRecord:
        // Takes off the end marker and half of the last record while the header still counts that
        // record. With a record length of 145 that is 1 + 72 = 73 bytes.
        bands.resize(bands.size() - 1 - recordLength / 2);
        break;
    case CountTooHigh:
        putU32(bands, 4, records + 1);
        break;
    case CountTooLow:
        putU32(bands, 4, records - 1);
        break;
    case BytesBeyondRecords:
        // Half a record, so the extra bytes cannot be taken for one more complete record that the
        // header forgot.
        bands += std::string(recordLength / 2, 'x');
        break;
    case NoEndMarker:
        bands.pop_back();
        break;
    case NotATable:
        bands = "not a table";
        break;
    default:
        break;
    }
    if (damage >= TornRecord)
        writeFile(bandsPath, bands);

    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QCOMPARE(allFiles(folder), files); // not even a journal played back
    // Compares just the start, because the state may go on to give details after its first word.
    QVERIFY2(QString::fromStdString(report.journalState).startsWith(journal),
             report.journalState.c_str());
    QCOMPARE(report.sound(), unsoundFiles.isEmpty());
    int tables = 0;
    for (const auto& f : report.findings) {
        const bool bad = unsoundFiles.contains(QString::fromStdString(f.file));
        QVERIFY2(f.sound == !bad, f.file.c_str());
        if (bad)
            QVERIFY(!f.problems.empty());
        // The journal can have a finding of its own among those for the tables, so it is left out
        // of the count of four.
        if (f.file != JournalFileName)
            ++tables;
        if (f.file == "BANDS.dbf" && !bad)
            QCOMPARE(f.records, std::int64_t(damage == NewCatalogue ? 0 : 11));
    }
    QCOMPARE(tables, 4);

    // The same verdict a second time: nothing was changed by the first.
    const CheckReport again = checkCatalogue(folder);
    QCOMPARE(again.sound(), report.sound());
    QCOMPARE(again.journalState, report.journalState);
    QCOMPARE(allFiles(folder), files);
}

void TestStoreCheck::missingFolder()
{
    QTemporaryDir dir;
    // A folder that does not exist is an error, not a verdict. An existing but empty one does get
    // a report, with its tables listed as missing.
    QVERIFY_THROWS_EXCEPTION(StoreError, checkCatalogue(dir.path().toStdString() + "/nowhere"));
}

namespace
{
// Each catalogue table's descriptor fields patched in place: (table, field, what to change).
std::string patchField(std::string b, const std::string& field, int at, char value)
{
    // The header length is two bytes at offset 8, lowest first. Field descriptors of 32 bytes each
    // start at offset 32, and the single byte that closes the header is too short to pass the
    // loop's condition.
    const std::size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    // The zero byte after the name makes the match exact, so a field whose name merely begins the
    // same way is passed over. If no field matches, the bytes come back unchanged.
    for (std::size_t d = 32; d + 32 <= hl; d += 32)
        if (b.compare(d, field.size(), field) == 0 && b[d + field.size()] == '\0') {
            b[d + std::size_t(at)] = value;
            return b;
        }
    return b;
}

std::string renameField(std::string b, const std::string& field, const std::string& to)
{
    const std::size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    for (std::size_t d = 32; d + 32 <= hl; d += 32)
        if (b.compare(d, field.size(), field) == 0 && b[d + field.size()] == '\0') {
            // Clears all eleven bytes of the name first. Writing COMPYR straight over COMPYEAR
            // would leave "COMPYRAR". The new name may have at most ten characters, so that a zero
            // still ends it.
            std::fill(b.begin() + long(d), b.begin() + long(d) + 11, '\0');
            b.replace(d, to.size(), to);
            return b;
        }
    return b;
}

enum Truth {
    EmptyFolder,
    NoTableAtAll,
    OnlyBands,
    RenamedField,
    DuplicateField,
    TypeFlipped,
    DecimalsOverWidth,
    NumberGarbage,
    ImpossibleDate,
    UnknownVersion,
    StrayEndOfFile,
    UnfitJournal,
};
} // namespace

void TestStoreCheck::tellsTheTruth_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("file");    // the finding that is NOT SOUND
    // A part of the reason is enough, since one kind of damage can bring several problems and the
    // texts may say more.
    QTest::addColumn<QString>("problem"); // part of its reason
    QTest::newRow("an empty folder") << int(EmptyFolder) << "COMPTRKS.dbf"
                                     << "is missing";
    QTest::newRow("a folder of other files, no table") << int(NoTableAtAll) << "BANDS.dbf"
                                                       << "is missing";
    QTest::newRow("only BANDS") << int(OnlyBands) << "Countrys.dbf"
                                << "is missing";
    QTest::newRow("a schema field renamed") << int(RenamedField) << "COMPS.dbf"
                                            << "the field COMPYEAR is missing";
    QTest::newRow("a field name twice") << int(DuplicateField) << "BANDS.dbf"
                                        << "the field name BANDNAME stands twice";
    // Just the type letter changes, so the width in the reason is still the 4 of the real field.
    QTest::newRow("a field's type damaged") << int(TypeFlipped) << "COMPS.dbf"
                                            << "the field COMPYEAR is L, 4 wide";
    QTest::newRow("decimals greater than the width")
        << int(DecimalsOverWidth) << "COMPS.dbf"
        << "field COMPTRACKS has 200 decimals, more than its width of 2";
    // "nan" is chosen because common number parsers such as strtod accept it. The check has to
    // turn it down all the same.
    QTest::newRow("a number that is no number") << int(NumberGarbage) << "COMPS.dbf"
                                                << "field COMPYEAR: \" nan\" is not a number";
    QTest::newRow("a date that cannot be") << int(ImpossibleDate) << "DATES.dbf"
                                           << "\"20261301\" is not a date";
    QTest::newRow("a version byte it does not know")
        << int(UnknownVersion) << "BANDS.dbf"
        << "the version byte 0xF3 is not one this program knows";
    QTest::newRow("an end-of-file byte mid-table")
        << int(StrayEndOfFile) << "BANDS.dbf"
        << "an end-of-file marker stands where record 3 should begin";
    QTest::newRow("a journal whose ranges do not fit its table")
        << int(UnfitJournal) << "brellon.jnl"
        << "the journal does not fit the tables it names: the size before, 0";
}

void TestStoreCheck::tellsTheTruth()
{
    QFETCH(int, damage);
    QFETCH(QString, file);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The two cases without tables start from a bare folder. The others get three bands and one
    // comp, and the catalogue is closed at the end of this block, before its files are changed
    // underneath it.
    if (damage != EmptyFolder && damage != NoTableAtAll) {
        createCatalogue(folder);
        auto db = Catalogue::open(folder);
        auto bands = db->openTable("BANDS");
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            bands->addNew();
            bands->setField("BANDKEY", std::string("000000000") + name[0]);
            bands->setField("BANDNAME", name);
            bands->update();
        }
        auto comps = db->openTable("COMPS");
        comps->addNew();
        comps->setField("COMPKEY", "C1");
        comps->setField("COMPNAME", "First");
        comps->setField("COMPTRACKS", 12);
        comps->setField("COMPYEAR", 1999);
        comps->update();
    }
    const std::string bandsPath = folder + "/BANDS.dbf";
    const std::string compsPath = folder + "/COMPS.dbf";
    switch (damage) {
    case NoTableAtAll:
        writeFile(folder + "/passwd", "root:x:0:0\n");
        writeFile(folder + "/notes.txt", "not a catalogue\n");
        break;
    case OnlyBands:
        for (const char* t : {"COMPS", "COMPTRKS", "Countrys"})
            std::filesystem::remove(folder + "/" + t + ".dbf");
        break;
    case RenamedField:
        writeFile(compsPath, renameField(readFile(compsPath), "COMPYEAR", "COMPYR"));
        break;
    case DuplicateField:
        // BANDDTLS takes the name BANDNAME, so that name now stands in two descriptors.
        writeFile(bandsPath, renameField(readFile(bandsPath), "BANDDTLS", "BANDNAME"));
        break;
    case TypeFlipped:
        writeFile(compsPath, patchField(readFile(compsPath), "COMPYEAR", 11, 'L'));
        break;
    case DecimalsOverWidth:
        // Offset 17 of a descriptor holds the number of decimals, as offset 11 holds the type.
        writeFile(compsPath, patchField(readFile(compsPath), "COMPTRACKS", 17, char(200)));
        break;
    case NumberGarbage: {
        std::string b = readFile(compsPath);
        const std::size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                      << 8;
        // The position of COMPYEAR in the first record: one byte for the deletion mark, then the
        // widths of the fields before it, 1 + 158 = 159 bytes past the header. The new text is
        // four characters, the field's width, so nothing after it shifts.
        b.replace(hl + 1 + 10 + 60 + 80 + 4 + 2 + 2, 4, " nan");
        writeFile(compsPath, b);
        break;
    }
    case ImpossibleDate: {
        // Makes a table of its own with a single date field, and the record is then added by hand:
        // the end marker comes off, a blank for "not deleted" and eight digits go on, and the
        // marker returns. The count is raised to 1 so that the date is the thing at fault. Month
        // 13 is what makes it impossible.
        TableDef def{"DATES", {{"WHEN", FieldType::Date, 8, 0}}};
        createTable(folder, def);
        std::string b = readFile(folder + "/DATES.dbf");
        b.pop_back();
        b += " 20261301";
        b += '\x1A';
        putU32(b, 4, 1);
        writeFile(folder + "/DATES.dbf", b);
        break;
    }
    case UnknownVersion: {
        std::string b = readFile(bandsPath);
        b[0] = char(0xF3);
        writeFile(bandsPath, b);
        break;
    }
    case StrayEndOfFile: {
        std::string b = readFile(bandsPath);
        // Going back over the end marker and one record of 145 bytes lands on the first byte of
        // record 3, where its deletion mark stands. The file keeps its length and the header still
        // counts three records.
        b[b.size() - 1 - 145] = '\x1A';
        writeFile(bandsPath, b);
        break;
    }
    case UnfitJournal: {
        // The journal must carry this catalogue's own identity, or it would be judged foreign and
        // its ranges would not matter. The number is put together from bytes 8 to 15 of the lock
        // file, lowest first.
        std::uint64_t id = 0;
        {
            std::ifstream lock(folder + "/" + LockFileName, std::ios::binary);
            char raw[24];
            lock.read(raw, 24);
            for (int i = 0; i < 8; ++i)
                id |= std::uint64_t(static_cast<unsigned char>(raw[8 + i])) << (8 * i);
        }
        Journal j;
        j.catalogueId = id;
        // Claims that BANDS.dbf was 0 bytes long before the write, which is too short even for a
        // table header. The journal is otherwise well formed, so it is the misfit that gets
        // reported.
        j.tables.push_back({"BANDS.dbf", 0, {}});
        writeFile(folder + "/" + JournalFileName, j.serialize());
        break;
    }
    default:
        break;
    }

    const auto files = allFiles(folder);
    const CheckReport report = checkCatalogue(folder);
    QCOMPARE(allFiles(folder), files);
    QVERIFY(!report.sound());
    bool found = false;
    // Gathers each problem with its file name, so a failing case prints what the check did say.
    QString all;
    for (const auto& f : report.findings) {
        for (const auto& p : f.problems)
            all += QString::fromStdString(f.file + ": " + p + "\n");
        if (QString::fromStdString(f.file) == file) {
            QVERIFY(!f.sound);
            for (const auto& p : f.problems)
                found = found || QString::fromStdString(p).contains(problem);
        }
    }
    QVERIFY2(found, qPrintable(all));
}

void TestStoreCheck::waitsForAWriter()
{
    // A writer holds the lock through its whole commit; check judges only once it is done, so
    // it never sees the journal of a commit half-way.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    createCatalogue(folder);
    {
        auto db = Catalogue::open(folder);
        auto c = db->openTable("BANDS");
        c->addNew();
        c->setField("BANDKEY", "0000000001");
        c->update();
    }
    // flock belongs to the open file, not to the process, so a lock taken through this descriptor
    // also holds back a check in the same process that opens the file for itself.
    const int fd = ::open((folder + "/" + LockFileName).c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    writeFile(folder + "/" + JournalFileName, "half-written journal of a commit under way");
    // The async policy forces a thread of its own. A deferred call would not start until get(),
    // and wait_for would then return deferred and not timeout.
    auto verdict = std::async(std::launch::async, [&] { return checkCatalogue(folder); });
    QCOMPARE(verdict.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The journal has to go before the lock does. In the other order the waiting check could wake
    // and find the half-written one.
    std::filesystem::remove(folder + "/" + JournalFileName); // the writer commits
    ::flock(fd, LOCK_UN);
    ::close(fd);
    const CheckReport report = verdict.get();
    QVERIFY(report.sound());
    QCOMPARE(report.journalState, std::string("none"));
}

QTEST_GUILESS_MAIN(TestStoreCheck)
#include "tst_storecheck.moc"
