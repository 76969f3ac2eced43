// Damaged and hostile folders: what each reads as, what it warns, which writes it refuses, and
// that neither reading nor a refused write changes a byte of a table.
#include "DamagedTables.h"
#include "StoreFixture.h"
#include "store/DbfFormat.h"
#include "store/FileSystem.h"
#include "store/Journal.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace store;
using namespace damaged;

namespace
{

// Maps each regular .dbf file directly in the folder, by name, to its bytes. Two snapshots compare
// equal only if the same tables exist with the same contents, so a table that was added, removed
// or altered all show up. Links are skipped, so a link's target never counts as a table here.
std::map<QString, QByteArray> tableFiles(const QString& folder)
{
    std::map<QString, QByteArray> out;
    // QDir::System makes the listing include special files such as FIFOs, which is why the stat
    // check below is needed before anything is opened.
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::System)) {
        if (!fi.fileName().endsWith(".dbf", Qt::CaseInsensitive) || fi.isSymLink())
            continue;
        struct stat st {
        };
        if (::stat(fi.filePath().toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // a FIFO would block the read
        QFile f(fi.filePath());
        f.open(QIODevice::ReadOnly);
        out[fi.fileName()] = f.readAll();
    }
    return out;
}

// Every file of a folder (and of the folders in it) with its bytes, links not followed.
std::map<QString, QByteArray> allFiles(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        QFile f(fi.filePath());
        // A link is recorded by its target and is never opened, so replacing a link with a file
        // shows as a difference even where the bytes behind it are equal.
        out[fi.filePath()] = fi.isSymLink() ? "link to " + fi.symLinkTarget().toUtf8()
                             : fi.isFile() && f.open(QIODevice::ReadOnly) ? f.readAll()
                                                                          : QByteArray("folder");
    }
    return out;
}

// Reads the catalogue id out of the lock file as eight bytes, lowest first. The lock file must
// already exist and reach to IdOffset + 8, so the journal helper below makes a write before it
// calls this.
std::uint64_t lockId(StoreFixture& fx)
{
    const QByteArray b = fx.readFile(LockFileName);
    std::uint64_t id = 0;
    // The cast to unsigned char matters: where char is signed, a byte such as 0x80 would otherwise
    // widen to a negative number and set all the higher bits of the id.
    for (int i = 0; i < 8; ++i)
        id |= std::uint64_t(static_cast<unsigned char>(b[lockfile::IdOffset + i])) << (8 * i);
    return id;
}

// Computes the hash that craftCache puts at the end of an index cache, and so has to give the same
// result as the engine's own calculation. Each word is mixed in before the multiplication, which
// makes the result depend on the order of the words. Overflow is meant to wrap, as unsigned
// arithmetic does.
std::uint64_t hashWords(const std::vector<std::uint32_t>& words)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::uint32_t w : words)
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29);
}

// The contents of files that links in the catalogue folder lead to. They are compared at the end
// of a row, so a write that went through a link is caught.
const QByteArray VictimText = "a file of the user's, not the catalogue's\n";

// Each value names one way of preparing the folder and travels through the test table as an int.
// The three journal values must stay next to each other, because damagedFolder tests for them as a
// range from JournalFarRange to JournalOverDescriptors.
enum Damage {
    Sound,
    StrayEndOfFile,
    CountBeyondFile,
    YearTypeFlipped,
    NameTypeFlipped,
    NameNarrower,
    DetailsMissing,
    DetailsRenamed,
    NameTwice,
    DecimalsOverWidth,
    DecimalsOverLimit,
    NumberGarbage,
    ImpossibleDate,
    InvalidUtf8,
    UnknownVersion,
    ZeroRecords,
    FifoTable,
    FifoJournal,
    FifoCache,
    FifoLock,
    LinkCacheTemp,
    LinkCache,
    LinkLock,
    LinkJournal,
    JournalFarRange,
    JournalSizeZero,
    JournalOverDescriptors,
    CacheAllRecordZero,
    CacheMissingRecord,
    CacheReversed,
    LinkReadyFolder,
    FileReadyFolder,
    LinkChangeLog,
    FolderChangeLog,
    FifoChangeLog,
    FolderChangeLogTemp,
    LinkChangeLogTemp,
    FuzzCorpusEntry,
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table of rows
// for the slot of the same name without that ending, which then runs once for each row.
class TestDamage : public QObject
{
    Q_OBJECT

private slots:
    void damagedFolder_data();
    void damagedFolder();
    void numberEncoderBoundedByField_data();
    void numberEncoderBoundedByField();
    void layoutChangedUnderAnEdit();
    void invalidUtf8FromTheCaller_data();
    void invalidUtf8FromTheCaller();
    void sparseTableSkipsItsHoles();
    void readOnlyFolderOpensForReading();
};

// Each row pairs a kind of damage with all that damagedFolder expects of it. An empty openError
// means that opening must succeed, and an empty refusal means that all three writes must go
// through. Where openError is set there is no cursor, so the live count of 0 is not looked at.
void TestDamage::damagedFolder_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QByteArray>("value"); // the damaged bytes, where a row needs them
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("live");          // records a walk finds
    QTest::addColumn<QString>("openError"); // part of the error opening fails with
    QTest::addColumn<QString>("warning");   // part of a warning; empty: none about the table
    QTest::addColumn<QString>("nullField"); // reads as null on the first record
    QTest::addColumn<QString>("refusal");   // part of the error every write fails with

    // Ends the expected refusal of the next damaged row, so that row also checks that the error
    // tells the user which command to run.
    const QString repair = "brellon-catalogue check";
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("sound") << int(Sound) << QByteArray() << "BANDS" << 10 << ""
                 << ""
                 << ""
                 << "";
    // The marker stands in place of record 6's flag, so a walk ends after records 1 to 5 and finds
    // 5 of the 10.
    row("stray end-of-file byte in record 6's flag")
        << int(StrayEndOfFile) << QByteArray() << "BANDS" << 5 << ""
        << "where record 6 should begin"
        << ""
        << "an end-of-file marker stands where record 6 should begin. Nothing was written; the "
           "table can still be read. Run \"" +
               repair;
    // The header's count is not believed over the file's size: 12 are promised, 10 are there, and
    // 10 are read. Writes are refused, while reading goes on with a warning.
    row("header counts more records than the file holds")
        << int(CountBeyondFile) << QByteArray() << "BANDS" << 10 << ""
        << "counts 12 records"
        << ""
        << "its header counts 12 records but the file holds only 10";
    // The field keeps its width of 4 and only its type letter differs, so the records still line
    // up and both of them are found. The field itself reads as null.
    row("COMPYEAR's type N damaged into L")
        << int(YearTypeFlipped) << QByteArray() << "COMPS" << 2 << ""
        << "the field COMPYEAR is L, 4 wide where the catalogue needs N, 4 wide"
        << "COMPYEAR"
        << "the field COMPYEAR is L, 4 wide, not N, 4 wide";
    row("BANDNAME's type C damaged into N")
        << int(NameTypeFlipped) << QByteArray() << "BANDS" << 10 << ""
        << "the field BANDNAME is N, 40 wide"
        << ""
        << "the field BANDNAME is N, 40 wide, not C, 40 wide";
    row("BANDNAME narrower than the catalogue's")
        << int(NameNarrower) << QByteArray() << "BANDS" << 10 << ""
        << "the field BANDNAME is C, 30 wide"
        << ""
        << "the field BANDNAME is C, 30 wide, not C, 40 wide";
    row("BANDDTLS missing") << int(DetailsMissing) << QByteArray() << "BANDS" << 10 << ""
                            << "the field BANDDTLS is missing"
                            << ""
                            << "the field BANDDTLS is missing";
    row("BANDDTLS renamed") << int(DetailsRenamed) << QByteArray() << "BANDS" << 10 << ""
                            << "the field BANDDTLS is missing"
                            << ""
                            << "the field BANDDTLS is missing";
    row("BANDNAME stands twice") << int(NameTwice) << QByteArray() << "BANDS" << 10 << ""
                                 << "the field name BANDNAME stands twice"
                                 << ""
                                 << "the field name BANDNAME stands twice";
    // Decimals are checked against the width as well as against dBASE's limit. 200 breaks both
    // rules, and the message expected here is the one about the width of 2.
    row("decimals 200 on a 2-digit field")
        << int(DecimalsOverWidth) << QByteArray() << "COMPS" << 2 << ""
        << "field COMPTRACKS has 200 decimals, more than its width of 2"
        << "COMPTRACKS"
        << "field COMPTRACKS has 200 decimals";
    row("decimals beyond dBASE's limit")
        << int(DecimalsOverLimit) << QByteArray() << "ITEMS" << 2 << ""
        << "field QTY has 16 decimals, more than dBASE allows (15)"
        << "QTY"
        << "field QTY has 16 decimals";
    // Texts that a lenient number parser might take in part or in full, such as "0x1A" as
    // hexadecimal or "1,5" as 1. Each has to read as null with a warning, yet writes to the table
    // still go through, since only a value is bad and not the layout.
    const char* garbage[][2] = {{"nan", "nan"},   {"inf", "inf"}, {"0x1A", "0x1A"},
                                {"1,5", "1,5"},   {"--5", "--5"}, {"NUL bytes", "19\0\0"},
                                {"1e99", "1e99"}, {"+-1", "+-1"}, {"two points", "1..2"}};
    for (const auto& [name, bytes] : garbage) {
        // The length has to be given for the row with NUL bytes: with -1, QByteArray stops at the
        // first NUL and would hold "19", a sound number. The string_view makes the comparison one
        // of text and not of pointers.
        const QByteArray value(bytes, name == std::string_view("NUL bytes") ? 4 : -1);
        // The warning quotes the field as it stands in the file, filled on the left to its width
        // of 4. So "nan" is expected as " nan", and the NUL row as 19\x00\x00 with the zero bytes
        // written out as escapes.
        QTest::addRow("number garbage: %s", name)
            << int(NumberGarbage) << value << "COMPS" << 2 << ""
            << "record 1, field COMPYEAR: \"" +
                   QString::fromLatin1(value.rightJustified(4))
                       .replace(QChar(0), QStringLiteral("\\x00")) +
                   "\" is not a number; read as null"
            << "COMPYEAR"
            << "";
    }
    row("impossible date: month 13")
        << int(ImpossibleDate) << QByteArray("20261301") << "ITEMS" << 2 << ""
        << "\"20261301\" is not a date; read as null"
        << "WHEN"
        << "";
    // The day exists in leap years only, and 2023 is not one, so a check of the day against 1 to
    // 31, or of February against 29, would let this through.
    row("impossible date: 29 February 2023")
        << int(ImpossibleDate) << QByteArray("20230229") << "ITEMS" << 2 << ""
        << "\"20230229\" is not a date"
        << "WHEN"
        << "";
    // C0 AF spells "/" in two bytes where UTF-8 allows only the one-byte form. The "e" in the
    // expected text is the letter that damagedFolder puts after the bad bytes, which shows that
    // decoding picks up again right behind them.
    row("UTF-8: overlong form")
        << int(InvalidUtf8) << QByteArray("\xC0\xAF") << "BANDS" << 10 << ""
        << "\\xC0\\xAFe\" holds bytes that are not UTF-8; each such byte is read as U+FFFD"
        << ""
        << "";
    // ED A0 80 would be U+D800, a surrogate, which UTF-8 may not encode.
    row("UTF-8: surrogate")
        << int(InvalidUtf8) << QByteArray("\xED\xA0\x80") << "BANDS" << 10 << ""
        << "\\xED\\xA0\\x80e\" holds bytes that are not UTF-8; each such byte is read as U+FFFD"
        << ""
        << "";
    // F4 90 80 80 would be U+110000, the first number past the end of Unicode. A check of the lead
    // byte alone would accept it, because F4 also begins valid characters.
    row("UTF-8: beyond U+10FFFF") << int(InvalidUtf8) << QByteArray("\xF4\x90\x80\x80") << "BANDS"
                                  << 10 << ""
                                  << "\\xF4\\x90\\x80\\x80e\" holds bytes that are not UTF-8; each "
                                     "such byte is read as U+FFFD"
                                  << ""
                                  << "";
    row("unknown version byte") << int(UnknownVersion) << QByteArray() << "BANDS" << 10 << ""
                                << "the version byte 0x43 is not one this program knows"
                                << ""
                                << "its version byte is not one this program knows";
    // The three zero records come on top of the 10 sound ones and are counted by the header. A
    // walk must leave them out, so live stays 10, but their presence is enough to refuse writes.
    row("records of nothing but zero bytes")
        << int(ZeroRecords) << QByteArray() << "BANDS" << 10 << ""
        << "3 records hold nothing but zero bytes"
        << ""
        << "3 of its records hold nothing but zero bytes";
    // For the table, the journal and the lock file a FIFO makes opening fail with a reason.
    // Opening a FIFO the plain way would wait for a writer, so the type has to be known first.
    row("FIFO named like a table")
        << int(FifoTable) << QByteArray() << "BANDS" << 0 << "BANDS.DBF\": it is not a regular file"
        << ""
        << ""
        << "";
    row("FIFO named like the journal") << int(FifoJournal) << QByteArray() << "BANDS" << 0
                                       << "brellon.jnl\": it is not a regular file"
                                       << ""
                                       << ""
                                       << "";
    // A cache can be rebuilt from its table, so something unusable at its name is no reason to
    // fail or even to warn about the table: all 10 records are read and writes go through.
    row("FIFO named like an index cache") << int(FifoCache) << QByteArray() << "BANDS" << 10 << ""
                                          << ""
                                          << ""
                                          << "";
    row("FIFO named like the lock file") << int(FifoLock) << QByteArray() << "BANDS" << 0
                                         << "brellon.lck\": it is not a regular file"
                                         << ""
                                         << ""
                                         << "";
    row("link named like the cache's temporary file")
        << int(LinkCacheTemp) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("link named like an index cache") << int(LinkCache) << QByteArray() << "BANDS" << 10 << ""
                                          << ""
                                          << ""
                                          << "";
    row("link named like the lock file")
        << int(LinkLock) << QByteArray() << "BANDS" << 0 << "brellon.lck\": it is a symbolic link"
        << ""
        << ""
        << "";
    row("link named like the journal") << int(LinkJournal) << QByteArray() << "BANDS" << 0
                                       << "brellon.jnl\": it is a symbolic link"
                                       << ""
                                       << ""
                                       << "";
    // 2^63 does not fit a signed 64-bit offset, so converting it would turn it negative and a
    // simple comparison with the file size would then pass. In all three journal rows the journal
    // is put aside with a warning, and the table remains readable and writable.
    row("journal range at offset 2^63")
        << int(JournalFarRange) << QByteArray() << "BANDS" << 10 << ""
        << "a range at offset 9223372036854775808 of 4 bytes lies outside"
        << ""
        << "";
    row("journal size-before of 0") << int(JournalSizeZero) << QByteArray() << "BANDS" << 10 << ""
                                    << "the size before, 0, is smaller than the table BANDS.DBF's"
                                    << ""
                                    << "";
    // Bytes 40 to 47 fall inside the first field descriptor, which takes up bytes 32 to 63. The
    // range lies within the file, so a check against the file's size alone would not stop it.
    row("journal range over the field descriptors")
        << int(JournalOverDescriptors) << QByteArray() << "BANDS" << 10 << ""
        << "a range at offset 40 of 8 bytes lies outside"
        << ""
        << "";
    row("index cache naming record 0 every time")
        << int(CacheAllRecordZero) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("index cache missing a record and naming one twice")
        << int(CacheMissingRecord) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    // Every record named once, but out of order: only the user's key tells it from the engine's.
    row("index cache in reverse order") << int(CacheReversed) << QByteArray() << "BANDS" << 10 << ""
                                        << ""
                                        << ""
                                        << "";
    // The staging folder of a creation is the engine's own: a link there is never followed.
    row("link named like the folder of a creation's finished tables")
        << int(LinkReadyFolder) << QByteArray() << "BANDS" << 0
        << ".brellon-ready\": it is a symbolic link where the catalogue keeps the tables of a "
           "creation, and it is never followed. Remove the link."
        << ""
        << ""
        << "";
    row("file named like the folder of a creation's finished tables")
        << int(FileReadyFolder) << QByteArray() << "BANDS" << 0
        << ".brellon-ready\": it is not a folder, though the catalogue keeps the tables of a "
           "creation under that name. Remove it."
        << ""
        << ""
        << "";
    // The change log is a shortcut: without a file at its names, changes are saved without it.
    row("link named like the change log")
        << int(LinkChangeLog) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("folder named like the change log")
        << int(FolderChangeLog) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("FIFO named like the change log")
        << int(FifoChangeLog) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("folder named like the change log's temporary file")
        << int(FolderChangeLogTemp) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
    row("link named like the change log's temporary file")
        << int(LinkChangeLogTemp) << QByteArray() << "BANDS" << 10 << ""
        << ""
        << ""
        << "";
}

// Builds one damaged folder, then goes through it in a fixed order: open, read by number, read by
// name, walk every index, check the warnings, try three writes, and close. The snapshots of the
// tables are taken between these steps, so moving a step changes what the comparison after it
// proves.
void TestDamage::damagedFolder()
{
    QFETCH(int, damage);
    QFETCH(QByteArray, value);
    QFETCH(QString, table);
    QFETCH(int, live);
    QFETCH(QString, openError);
    QFETCH(QString, warning);
    QFETCH(QString, nullField);
    QFETCH(QString, refusal);

    StoreFixture fx;
    const std::string folder = fx.folder();
    const QString victim = fx.path("victim.txt");
    fx.writeFile("victim.txt", VictimText);
    // A folder of the user's beside the catalogue, which links in it lead to.
    QTemporaryDir outside;
    const QString victims = outside.filePath("victims");
    QVERIFY(QDir().mkpath(victims + "/inner"));
    for (const char* name : {"notes.txt", "BANDS.dbf", "inner/more.txt"}) {
        QFile f(victims + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(VictimText + name);
    }
    // Taken before any link to this folder exists and before the engine runs, for the comparison
    // after everything is closed.
    const auto victimsBefore = allFiles(victims);
    // A failed QVERIFY in this or the next lambdas returns from the lambda only. The row is then
    // marked as failed, but the code after the call still runs.
    auto linkOut = [&](const char* name, const QString& to) {
        QVERIFY(QFile::link(to, fx.path(name)));
    };
    auto fifo = [&](const char* name) {
        // The table may already have been written under this name, and mkfifo fails on a name that
        // is taken.
        QFile::remove(fx.path(name));
        QCOMPARE(::mkfifo(fx.path(name).toLocal8Bit().constData(), 0644), 0);
    };
    auto link = [&](const char* name) {
        QFile::remove(fx.path(name));
        QVERIFY(QFile::link(victim, fx.path(name)));
    };
    // A lock file with an id, as the first write leaves it, so that a journal can belong.
    auto writeOnce = [&] {
        auto db = fx.open();
        auto c = db->openTable("Countrys");
        c->addNew();
        c->setField("CNTRYKEY", "NZ");
        c->update();
    };
    // Leaves a journal that carries this catalogue's own id. The write has to come first, because
    // it is what puts the id into the lock file that lockId reads. It goes to Countrys, so the
    // table BANDS.DBF keeps the size that the caller passes.
    auto journal = [&](std::uint64_t sizeBefore, std::uint64_t offset, std::string bytes) {
        writeOnce();
        Journal j;
        j.catalogueId = lockId(fx);
        j.tables.push_back({"BANDS.DBF", sizeBefore, {{offset, std::move(bytes)}}});
        const std::string b = j.serialize();
        fx.writeFile(JournalFileName, QByteArray(b.data(), qsizetype(b.size())));
    };
    // An index cache saved by the engine, its order replaced and its last hash made right, as
    // anyone could who knows the file's layout but not the user's key.
    auto craftCache = [&](const std::vector<std::uint32_t>& order) {
        {
            // The inner block closes the cursor and the catalogue before the file is read, since
            // the cache is saved on closing.
            auto db = fx.open();
            db->openTable("BANDS")->setIndex("BANDSNAM");
        }
        QByteArray b = fx.readFile("BANDS.BANDSNAM.bix");
        // The layout is 44 bytes of header, 4 bytes for each record and a hash of 8 bytes: 92
        // bytes for the 10 records. The order given must therefore have as many entries as the
        // table has records, or the copying below would not fit the file.
        QVERIFY(b.size() == 44 + 4 * int(order.size()) + 8);
        std::memcpy(b.data() + 44, order.data(), 4 * order.size());
        // Only the last hash is made to match the new order. The 44 bytes in front stay as the
        // engine wrote them for the old order.
        const std::uint64_t h = hashWords(order);
        std::memcpy(b.data() + b.size() - 8, &h, 8);
        fx.writeFile("BANDS.BANDSNAM.bix", b);
    };

    // Most rows damage this description of a table and leave it to bytes() to write it out. Damage
    // that the description cannot express is done on the raw bytes, which the case then fills in
    // itself.
    RawTable t = bands();
    QString file = "BANDS.DBF";
    QByteArray bytes;
    switch (damage) {
    case StrayEndOfFile:
        bytes = t.bytes();
        // Skips the 32-byte header, six descriptors of 32 bytes, the byte that ends them and five
        // whole records, which leads to the first byte of record 6, its flag.
        bytes[32 + 32 * 6 + 1 + 5 * t.recordLength()] = char(0x1A);
        break;
    case CountBeyondFile:
        t.count = 12;
        break;
    case YearTypeFlipped:
        t = comps();
        fieldOf(t, "COMPYEAR")->type = FieldType::Logical;
        file = "COMPS.DBF";
        break;
    case NameTypeFlipped:
        fieldOf(t, "BANDNAME")->type = FieldType::Numeric;
        break;
    case NameNarrower:
        fieldOf(t, "BANDNAME")->width = 30;
        break;
    case DetailsMissing:
        t.fields.erase(t.fields.begin() + 2);
        // The values are cut along with the descriptor, so the file is consistent in itself and
        // differs from the catalogue only by the missing field.
        for (auto& r : t.records)
            r.resize(2);
        break;
    case DetailsRenamed:
        fieldOf(t, "BANDDTLS")->name = "BANDDETAIL";
        break;
    case NameTwice:
        // The copy goes to the end, so the original stays the first field of that name, the one
        // that a read by name has to return.
        t.fields.push_back(*fieldOf(t, "BANDNAME"));
        break;
    case DecimalsOverWidth:
        t = comps();
        fieldOf(t, "COMPTRACKS")->decimals = 200;
        file = "COMPS.DBF";
        break;
    case DecimalsOverLimit:
        t = items("20240101", 19, 16);
        file = "ITEMS.DBF";
        break;
    case NumberGarbage:
        t = comps(value);
        file = "COMPS.DBF";
        break;
    case ImpossibleDate:
        t = items(value);
        file = "ITEMS.DBF";
        break;
    case InvalidUtf8:
        // The bad bytes stand between plain letters in the first record's BANDNAME, so the text
        // around them has to survive the decoding.
        t.records[0][1] = "Caf" + value + "e";
        t.language = 0; // the .cpg file names the code page
        fx.writeFile("BANDS.cpg", "UTF-8");
        break;
    case UnknownVersion:
        t.version = 0x43;
        break;
    case ZeroRecords:
        bytes = t.bytes();
        // The end-of-file byte is taken off and put back behind the three zero records, as
        // otherwise it would end the table in front of them.
        bytes.chop(1);
        bytes += QByteArray(qsizetype(3) * t.recordLength(), '\0') + char(0x1A);
        // Byte 4 is the lowest byte of the header's record count: 10 and 3 make 13. The higher
        // bytes are zero already.
        bytes[4] = char(13);
        break;
    default:
        break;
    }
    // Only the cases that worked on raw bytes have filled this. The others, with those that damage
    // something other than the table, get their bytes here.
    if (bytes.isEmpty())
        bytes = t.bytes();
    fx.writeFile(file, bytes);

    // This second step has to follow the writing of the table. A FIFO replaces the finished file,
    // and the journals and caches are made by opening the folder with the sound table in it.
    switch (damage) {
    case FifoTable:
        fifo("BANDS.DBF");
        break;
    case FifoJournal:
        fifo("brellon.jnl");
        break;
    case FifoCache:
        fifo("BANDS.BANDSNAM.bix");
        break;
    case FifoLock:
        fifo("brellon.lck");
        break;
    case LinkCacheTemp:
        link("BANDS.BANDSNAM.bix.tmp");
        break;
    case LinkCache:
        link("BANDS.BANDSNAM.bix");
        break;
    case LinkLock:
        link("brellon.lck");
        break;
    case LinkJournal:
        link("brellon.jnl");
        break;
    case JournalFarRange:
        // The size before is the table's true one, so the offset is all that is wrong. The cast
        // comes before the shift because an int has no bit 63.
        journal(bytes.size(), std::uint64_t(1) << 63, "BAD!");
        break;
    case JournalSizeZero:
        // The bytes are the table's own first 32, so the journal differs from the table in the
        // size it claims and not in the contents it would put back.
        journal(0, 0, std::string(bytes.constData(), 32));
        break;
    case JournalOverDescriptors:
        journal(bytes.size(), 40, "XXXXXXXX");
        break;
    case CacheAllRecordZero:
        craftCache(std::vector<std::uint32_t>(10, 0));
        break;
    case CacheMissingRecord:
        // Record numbers count from 0 here. Record 0 is missing and record 1 stands twice, so the
        // number of entries is right and only a look at the entries themselves finds the fault.
        craftCache({9, 8, 7, 6, 5, 4, 3, 2, 1, 1});
        break;
    case CacheReversed:
        craftCache({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
        break;
    case LinkReadyFolder:
        linkOut(".brellon-ready", victims);
        break;
    case FileReadyFolder:
        fx.writeFile(".brellon-ready", VictimText);
        break;
    case LinkChangeLog:
        linkOut("brellon.chg", victims + "/notes.txt");
        break;
    case FolderChangeLog:
        QVERIFY(QDir().mkdir(fx.path("brellon.chg")));
        break;
    case FifoChangeLog:
        fifo("brellon.chg");
        break;
    case FolderChangeLogTemp:
        QVERIFY(QDir().mkdir(fx.path("brellon.chg.tmp")));
        break;
    case LinkChangeLogTemp:
        linkOut("brellon.chg.tmp", victims + "/notes.txt");
        break;
    default:
        break;
    }

    // Taken once the damage is complete and before the catalogue is opened for the test, so it
    // includes the damaged bytes and not any effect of reading them.
    const auto before = tableFiles(fx.path(""));
    std::shared_ptr<Catalogue> db;
    std::unique_ptr<Cursor> c;
    // Either call may be the one that throws: a bad lock file concerns the folder, a bad table
    // only its own opening. In both cases the cursor stays null and all the reading and writing
    // below is skipped.
    try {
        db = fx.open();
        c = db->openTable(table.toStdString());
        QVERIFY2(openError.isEmpty(), "the damaged folder opened");
    } catch (const StoreError& e) {
        QVERIFY2(!openError.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(openError), e.what());
    }
    if (c) {
        QCOMPARE(c->recordCount(), live);
        // Every field by number alone first: a bad value it reads must be noted by that read,
        // not by a read by name of the same value later.
        const auto fields = c->fields();
        // Holds the values of all records one after the other, each record's fields in order. The
        // second walk steps through it in the same order.
        std::vector<Value> byNumber;
        int walked = 0;
        for (; !c->eof(); c->moveNext(), ++walked)
            for (std::size_t i = 0; i < fields.size(); ++i)
                byNumber.push_back(c->field(i));
        QCOMPARE(walked, live);
        // Checked here and not only at the end, because at this point nothing has been read by
        // name yet.
        if (!warning.isEmpty()) {
            QString noted;
            for (const auto& w : db->warnings())
                noted += QString::fromStdString(w) + "\n";
            QVERIFY2(noted.contains(warning), qPrintable(noted));
        }
        // By name the same values; a name that stands twice reads its first field.
        auto value = byNumber.cbegin();
        c->moveFirst();
        for (walked = 0; !c->eof(); c->moveNext(), ++walked) {
            // The iterator moves on for every field, even one that is not compared, so that it
            // stays in step with the flat list.
            for (std::size_t i = 0; i < fields.size(); ++i, ++value) {
                const auto first = std::find_if(fields.begin(), fields.end(), [&](const auto& f) {
                    return sameName(f.name, fields[i].name);
                });
                // A name leads only to the first field that bears it. For a second BANDNAME the
                // value by number may differ from the value by name, so it is left out.
                if (std::size_t(first - fields.begin()) == i)
                    QVERIFY(*value == c->field(fields[i].name));
            }
            if (walked == 0 && !nullField.isEmpty())
                QVERIFY(c->field(nullField.toStdString()).isNull());
        }
        QCOMPARE(walked, live);
        // Every index is a true ordering of the live records, whatever its cache said.
        for (const IndexDef* ix : schema::indexesOf(table.toStdString())) {
            try {
                c->setIndex(ix->name);
            } catch (const StoreError&) {
                continue; // its key field is missing: the error says so
            }
            QStringList keys, marks;
            // The earlier walk ended at the end of the table and there is no moveFirst here, so
            // this counts on setIndex placing the cursor on the first record of the new order. If
            // it did not, the count of keys below would be off.
            for (; !c->eof(); c->moveNext()) {
                // Only the first key field is compared, in upper case, so records that differ just
                // in later key fields or in case may stand in either order.
                keys << QString::fromStdString(c->text(ix->fields.front())).toUpper();
                marks << QString::fromStdString(c->bookmark());
            }
            QCOMPARE(keys.size(), live);
            // Counting keys is not enough: a cache naming record 0 ten times would give 10 keys,
            // already in order, but a single bookmark.
            QCOMPARE(QSet<QString>(marks.begin(), marks.end()).size(), live);
            QStringList sorted = keys;
            std::stable_sort(sorted.begin(), sorted.end());
            // This is the check that a reversed cache fails, as it has the right number of keys
            // and no bookmark twice.
            QCOMPARE(keys, sorted);
        }
        // Back to the table's own order, so that the writes below do not depend on whichever index
        // came last.
        c->setIndex("");
    }

    QString warnings;
    // The catalogue may be null when opening failed, and then there are no warnings to look at.
    for (const auto& w : db ? db->warnings() : std::vector<std::string>{}) {
        const QByteArray raw(w.data(), qsizetype(w.size()));
        // Decoding replaces an invalid byte by U+FFFD, which is encoded as EF BF BD. The bytes
        // therefore come back unchanged only if they were valid UTF-8.
        QVERIFY2(QString::fromUtf8(raw).toUtf8() == raw,
                 "a warning holds bytes that are not UTF-8");
        // Without the cast, the bytes of a character outside ASCII would be negative where char is
        // signed and would count as control bytes.
        for (char ch : raw)
            QVERIFY2(static_cast<unsigned char>(ch) >= 0x20, "a warning holds a control byte");
        warnings += QString::fromUtf8(raw) + "\n";
    }
    // An empty expectation forbids only warnings that name the table's file. Others, such as one
    // about a link beside it, are allowed.
    if (warning.isEmpty())
        QVERIFY2(!warnings.contains(file), qPrintable(warnings));
    else
        QVERIFY2(warnings.contains(warning), qPrintable(warnings));
    QCOMPARE(tableFiles(fx.path("")), before); // reading never changes a table

    // Another catalogue on the folder, which catches up with the writes below.
    std::shared_ptr<Catalogue> reader;
    std::unique_ptr<Cursor> readerCursor;
    if (c) {
        // Opened before the writes, so it has already read the old state and has to notice the
        // changes by itself.
        reader = fx.open();
        readerCursor = reader->openTable(table.toStdString());
        QCOMPARE(readerCursor->recordCount(), live);
    }
    if (c) {
        // An edit that saves what it read, an append and a delete: each goes through, or each
        // is refused with the reason and leaves every table's bytes as they were.
        const auto fields = c->fields();
        const std::string first = fields.front().name;
        // The three run in this order on the one cursor they share, so where writes go through,
        // the append meets a table that has already been edited, and the delete one that has
        // grown.
        auto attempts = std::vector<std::function<void()>>{
            [&] {
                c->moveFirst();
                c->edit();
                c->setField(first, c->field(first));
                c->update();
            },
            [&] {
                c->addNew();
                c->setField(first, "Z");
                c->update();
            },
            [&] {
                c->moveFirst();
                c->deleteRecord();
            },
        };
        // Each attempt gets a snapshot of its own, since an earlier one that went through has
        // changed the table.
        for (const auto& attempt : attempts) {
            const auto beforeWrite = tableFiles(fx.path(""));
            try {
                attempt();
                QVERIFY2(refusal.isEmpty(), "a write went through");
            } catch (const StoreError& e) {
                QVERIFY2(!refusal.isEmpty(), e.what());
                QVERIFY2(QString::fromUtf8(e.what()).contains(refusal), e.what());
                QVERIFY2(QString::fromUtf8(e.what()).contains(file), e.what());
                // Drops what the refused write left pending, so the next attempt does not start in
                // the middle of an edit.
                c->cancelUpdate();
                QCOMPARE(tableFiles(fx.path("")), beforeWrite);
            }
        }
    }
    if (readerCursor) {
        // It reads what was written, whatever stands at the change log's name.
        auto fresh = fx.open()->openTable(table.toStdString());
        // The comparison is with a catalogue opened after the writes, which has no older state to
        // fall back on. The first field will do, because the edit and the append set that one.
        const std::string first = fresh->fields().front().name;
        readerCursor->moveFirst();
        QCOMPARE(column(*readerCursor, first), column(*fresh, first));
    }
    // Cursors go before their catalogues. All of them must be closed before the checks below,
    // because saving the caches on closing is a write that could still follow a link to the victim
    // files.
    readerCursor.reset();
    reader.reset();
    c.reset();
    db.reset(); // saves the index caches
    QCOMPARE(fx.readFile("victim.txt"), VictimText);
    QCOMPARE(allFiles(victims), victimsBefore);
    const QFileInfo log(fx.path("brellon.chg")), logTemp(fx.path("brellon.chg.tmp"));
    // isFile looks through a link, so for the link to notes.txt it is the isSymLink part that
    // holds. A folder or a FIFO passes because it is not a regular file.
    if (damage == LinkChangeLog || damage == FolderChangeLog || damage == FifoChangeLog)
        QVERIFY(!log.isFile() || log.isSymLink()); // left as it was
    if (damage == FolderChangeLogTemp || damage == LinkChangeLogTemp)
        QVERIFY(logTemp.isDir() || logTemp.isSymLink());
    // The journal is not deleted but kept under another name, and its old name is free again, so
    // the next opening does not meet it a second time.
    if (damage >= JournalFarRange && damage <= JournalOverDescriptors) {
        QVERIFY(QFile::exists(fx.path("brellon-foreign.jnl")));
        QVERIFY(!QFile::exists(fx.path(JournalFileName)));
    }
}

// The limit is the length of the finished text, not the size of the number. An empty stored value
// stands for a refusal, so a row cannot expect an empty field.
void TestDamage::numberEncoderBoundedByField_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("stored"); // empty: refused
    // 1.25 is exact in binary and lies halfway between two results, and the tie goes to the even
    // digit: 1.2, filled with blanks on the left to a width of 5.
    QTest::newRow("fits") << 5 << 1 << 1.25 << QByteArray("  1.2");
    QTest::newRow("fits exactly") << 5 << 1 << -99.5 << QByteArray("-99.5");
    // "1000.0" takes 6 characters, one more than the field has.
    QTest::newRow("one digit too many") << 5 << 1 << 1000.0 << QByteArray();
    QTest::newRow("huge value on a narrow field") << 2 << 0 << 1e250 << QByteArray();
    // Even the widest field is too narrow: 1e250 has 251 digits before the point, and the point
    // and 15 decimals bring it to 267 characters.
    QTest::newRow("huge value on the widest field") << 255 << 15 << 1e250 << QByteArray();
    QTest::newRow("wide field, dBASE's most decimals")
        << 30 << 15 << 1.5 << QByteArray("             1.500000000000000");
    QTest::newRow("decimals beyond the width") << 2 << 200 << 1e250 << QByteArray();
    // The text would need 18 characters and the field has 40, so only the limit of 15 decimals can
    // be the reason for refusing it.
    QTest::newRow("decimals beyond dBASE's limit") << 40 << 16 << 1.0 << QByteArray();
}

// Writes one number into a table with a single field and looks at the bytes in the file. The
// number must be stored exactly as the row says, or be refused with an error that names the field
// and a file that has not changed.
void TestDamage::numberEncoderBoundedByField()
{
    QFETCH(int, width);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QByteArray, stored);
    StoreFixture fx;
    RawTable t;
    t.fields = {{"NUM", FieldType::Numeric, width, decimals}};
    t.records = {{"1"}};
    fx.writeFile("NUMS.DBF", t.bytes());
    const QByteArray before = fx.readFile("NUMS.DBF");
    auto db = fx.open();
    auto c = db->openTable("NUMS");
    // The refusal may come from setField or from update, so both are inside the try.
    try {
        c->edit();
        c->setField("NUM", value);
        c->update();
        QVERIFY2(!stored.isEmpty(), "the number was stored");
        // The value starts at byte 66: 32 of header, 32 for the one descriptor, 1 that ends the
        // descriptors and 1 for the record's flag.
        QCOMPARE(fx.readFile("NUMS.DBF").mid(32 + 32 + 1 + 1, width), stored);
    } catch (const StoreError& e) {
        QVERIFY2(stored.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains("field NUM"), e.what());
        c->cancelUpdate();
        QCOMPARE(fx.readFile("NUMS.DBF"), before);
    }
}

// An edit keeps its record in a buffer laid out for the fields as they were when it began. If the
// table's fields change before update, saving that buffer would put values at the wrong places, so
// update has to refuse, for a new record as well as for an existing one.
void TestDamage::layoutChangedUnderAnEdit()
{
    StoreFixture fx;
    for (const bool adding : {false, true}) {
        // Written anew in each round, because the first round leaves the restructured table
        // behind.
        fx.writeFile("BANDS.DBF", bands().bytes());
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        if (adding)
            c->addNew();
        else
            c->edit();
        // Must come before the file is replaced, so that the pending edit belongs to the old
        // layout.
        c->setField("BANDNAME", "Edited");
        // Another program restructures the table: BANDNAME is now the first field and longer
        // records follow, so the edit's buffer no longer fits.
        RawTable other = bands(12);
        // The descriptors and the values of every record are swapped together, so the new table is
        // sound in itself and the layout is the one reason to refuse.
        std::swap(other.fields[0], other.fields[1]);
        for (auto& r : other.records)
            std::swap(r[0], r[1]);
        fx.writeFile("BANDS.DBF", other.bytes());
        const QByteArray restructured = fx.readFile("BANDS.DBF");
        try {
            c->update();
            QFAIL("the edit was saved over another layout");
        } catch (const StoreError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("changed the table's fields"), e.what());
        }
        QCOMPARE(fx.readFile("BANDS.DBF"), restructured);
        // The refused update has also ended the edit, which is why there is no cancelUpdate before
        // the cursor moves on.
        QVERIFY(!c->editing());
        // The cursor works on the new layout once the record is opened again.
        c->moveFirst();
        QCOMPARE(c->text("BANDNAME"), std::string("Band 12"));
    }
}

void TestDamage::invalidUtf8FromTheCaller_data()
{
    QTest::addColumn<bool>("utf8Table");
    QTest::addColumn<QByteArray>("text");
    // A table that is not in UTF-8 is included because text from the caller is UTF-8 whatever the
    // table's code page is, and has to be checked before it is converted.
    QTest::newRow("overlong, 1252 table") << false << QByteArray("Caf\xC0\xAF");
    // The letter after the bad bytes must not be a hexadecimal digit, because a \x escape in C++
    // takes in every such digit that follows. The "x" here and the "z" below end the escape.
    QTest::newRow("surrogate, UTF-8 table") << true << QByteArray("\xED\xA0\x80x");
    QTest::newRow("beyond U+10FFFF, UTF-8 table") << true << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("stray continuation byte, UTF-8 table") << true << QByteArray("a\x80z");
}

// Bad text has to be refused by setField itself, before update is called, and the error must quote
// it in a form that is valid UTF-8.
void TestDamage::invalidUtf8FromTheCaller()
{
    QFETCH(bool, utf8Table);
    QFETCH(QByteArray, text);
    StoreFixture fx;
    fx.writeFile("BANDS.DBF", bands().bytes());
    // Has to exist before the catalogue is opened, since it decides how the table's text is
    // encoded.
    if (utf8Table)
        fx.writeFile("BANDS.cpg", "UTF-8");
    const QByteArray before = fx.readFile("BANDS.DBF");
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    c->edit();
    try {
        c->setField("BANDNAME", text.toStdString());
        QFAIL("invalid UTF-8 was accepted");
    } catch (const StoreError& e) {
        const QByteArray what(e.what());
        QVERIFY2(what.contains("is not valid UTF-8 text"), e.what());
        QVERIFY2(what.contains("\\x"), e.what());                     // the bad bytes shown escaped
        QVERIFY2(QString::fromUtf8(what).toUtf8() == what, e.what()); // never raw
    }
    c->cancelUpdate();
    QCOMPARE(fx.readFile("BANDS.DBF"), before);
}

void TestDamage::sparseTableSkipsItsHoles()
{
    // 256 MiB of which two records hold data: the rest is a hole of the file.
    StoreFixture fx;
    RawTable t;
    t.fields = {{"NAME", FieldType::Character, 7, 0}};
    t.records = {{"Second"}, {"First"}};
    const int hl = 32 + 32 + 1;
    const qint64 size = qint64(256) << 20;
    // A record is 8 bytes, the flag and 7 characters. With 65 bytes of header and the end-of-file
    // byte taken off, 268435390 bytes remain, which hold 33554423 whole records.
    const qint64 records = (size - hl - 1) / 8;
    QByteArray head = t.bytes().left(hl);
    // Writes the count into header bytes 4 to 7, lowest byte first: 33554423 becomes F7 FF FF 01.
    // It replaces the 2 that bytes() put there for the two real records.
    for (int i = 0; i < 4; ++i)
        head[4 + i] = char((records >> (8 * i)) & 0xFF);
    QFile f(fx.path("SPARSE.DBF"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 16 bytes are the two real records. The end-of-file byte that bytes() adds after them is left
    // out, because it would end the table there.
    f.write(head + t.bytes().mid(hl, 16));
    // Growing the file without writing to it gives zero bytes that take no disk space where the
    // file system supports holes. Only the last byte is then written.
    QVERIFY(f.resize(size - 1));
    QVERIFY(f.seek(size - 1));
    f.write("\x1A", 1);
    f.close();
    auto db = fx.open();
    auto c = db->openTable("SPARSE", OpenMode::ReadOnly);
    // The header counts over 33 million records, but those of zero bytes are neither counted nor
    // returned, so the two real ones are all that a walk finds.
    QCOMPARE(c->recordCount(), 2);
    QCOMPARE(column(*c, "NAME"), (std::vector<std::string>{"Second", "First"}));
    QString warnings;
    for (const auto& w : db->warnings())
        warnings += QString::fromStdString(w);
    // The skipped records are still reported, with their exact number: 33554423 less the 2 real
    // ones gives 33554421.
    QVERIFY2(warnings.contains(QString::number(records - 2) + " records hold nothing but zero"),
             qPrintable(warnings));
}

namespace
{
// A folder the user may only read: every open for writing fails as on a read-only mount.
class ReadOnlyFileSystem final : public FileSystem
{
public:
    // Lets only the two kinds of access for reading through to the real file system. Anything else
    // throws a StoreError, whose text the test later looks for inside the catalogue's own error.
    std::unique_ptr<File> open(const std::string& path, Access access) override
    {
        if (access != Access::Read && access != Access::OwnRead)
            throw StoreError("Cannot open \"" + path + "\": Read-only file system.");
        ++opened;
        return m_real->open(path, access);
    }
    bool exists(const std::string& p) override { return m_real->exists(p); }
    bool isDirectory(const std::string& p) override { return m_real->isDirectory(p); }
    std::vector<std::string> list(const std::string& f) override { return m_real->list(f); }
    void remove(const std::string& p) override
    {
        throw StoreError("Cannot remove \"" + p + "\": Read-only file system.");
    }
    void rename(const std::string& f, const std::string&) override
    {
        throw StoreError("Cannot rename \"" + f + "\": Read-only file system.");
    }
    // Does nothing instead of throwing, as there can be no changes to flush when every write has
    // been refused.
    void flushFolder(const std::string&) override {}
    std::string identity(const std::string& p) override { return m_real->identity(p); }
    // Counts the opens that were let through, so a test can tell that the catalogue really worked
    // through this object.
    int opened = 0;

private:
    std::shared_ptr<FileSystem> m_real = realFileSystem();
};
} // namespace

// Prepares a folder with ordinary writes, then opens it through a file system that refuses them.
// Reading, also by index, has to work without creating or changing any file, and a write has to
// fail with both what could not be done and why.
void TestDamage::readOnlyFolderOpensForReading()
{
    StoreFixture fx;
    {
        // The block closes this catalogue before the folder is opened again, so all that it saves
        // on closing is on disk by then.
        auto db = fx.open(); // written once: the lock file exists
        auto c = db->openTable("BANDS");
        StoreFixture::addBand(*c, "0000000001", "Alpha");
        StoreFixture::addBand(*c, "0000000002", "Bravo");
    }
    QVERIFY(QFile::exists(fx.path(LockFileName)));
    const auto before = tableFiles(fx.path(""));
    auto fs = std::make_shared<ReadOnlyFileSystem>();
    Catalogue::Options options;
    options.fileSystem = fs;
    auto db = Catalogue::open(fx.folder(), options);
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    QCOMPARE(column(*c, "BANDNAME"), (std::vector<std::string>{"Alpha", "Bravo"}));
    // Without this, the test would also pass if the catalogue ignored the option and read the disk
    // directly.
    QVERIFY(fs->opened > 0);
    try {
        // Any of these calls may be the one that fails. The test fixes the error's text, not the
        // moment at which the folder is found to be read-only.
        c->moveFirst();
        c->edit();
        c->setField("BANDNAME", "Changed");
        c->update();
        QFAIL("a write went through on a read-only folder");
    } catch (const StoreError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("Cannot write to the catalogue"), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains("Read-only file system"), e.what());
    }
    c->cancelUpdate();
    QCOMPARE(tableFiles(fx.path("")), before);
}

// Makes a main function without a graphical application, so the test runs with no display. The
// .moc file has to be included at the end because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDamage)
#include "tst_damage.moc"
