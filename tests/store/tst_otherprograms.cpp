// Another dBASE program (Debian's python3-dbf) writes BANDS while this program holds cursors on
// it: the record a cursor stood on is the one written, or the write is refused; the other
// program's change survives, and fresh cursors see it.
#include "StoreFixture.h"
#include "store/Check.h"
#include "store/StoreError.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <map>
#include <set>

using namespace store;

namespace
{

// python3-dbf is installed for the system's interpreter, not for other pythons on PATH.
const QString SystemPython = QStringLiteral("/usr/bin/python3");
constexpr int Bands = 120;

std::string keyOf(int n)
{
    const std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}
std::string nameOf(int n)
{
    return "Artist " + keyOf(n);
}
std::string detailsOf(int n)
{
    return "Details of " + keyOf(n);
}

bool haveDbf()
{
    QProcess p;
    p.start(SystemPython, {QStringLiteral("-c"), QStringLiteral("import dbf")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString tableFile(const QString& folder)
{
    for (const auto& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(QStringLiteral("BANDS.dbf"), Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    return {};
}

// Runs the other program; "" when it did what it was told, else its complaint.
QString runOther(const QString& folder, const QStringList& ops)
{
    QProcess p;
    p.start(SystemPython,
            QStringList{QStringLiteral(BRELLON_OTHER_PROGRAM), tableFile(folder)} + ops);
    if (!p.waitForFinished(60000))
        return QStringLiteral("the other program hangs");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

void seekKey(Cursor& c, const std::string& key)
{
    c.setIndex(schema::bands::KeyIndex);
    c.seek(SeekOp::Equal, key);
}

struct Band {
    std::string name, details;
    bool operator==(const Band&) const = default;
};

// Every live band by key, through a fresh catalogue; a key twice fails the test.
std::map<std::string, Band> bandsIn(const std::string& folder, bool* twice)
{
    std::map<std::string, Band> out;
    auto c = Catalogue::open(folder)->openTable(schema::Bands, OpenMode::ReadOnly);
    for (; !c->eof(); c->moveNext()) {
        const auto [it, fresh] =
            out.emplace(c->text("BANDKEY"), Band{c->text("BANDNAME"), c->text("BANDDTLS")});
        if (!fresh)
            *twice = true;
    }
    return out;
}

QString refusal(const std::function<void()>& write)
{
    try {
        write();
    } catch (const StoreError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A program writing BANDS as LibreOffice's dBASE driver does, step by step (libreoffice_like.py).
class LikeLibreOffice
{
public:
    LikeLibreOffice(const QString& folder, const QStringList& steps)
    {
        m_process.start(SystemPython,
                        QStringList{QStringLiteral(BRELLON_LIBREOFFICE_LIKE), tableFile(folder)} +
                            steps);
    }
    ~LikeLibreOffice()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Until it stands at its next "wait" step.
    bool ready()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000))
                return false;
        return m_process.readLine().trimmed() == "ready";
    }
    void go()
    {
        m_process.write("\n");
        m_process.waitForBytesWritten(5000);
    }
    // "" when it ran to its end, else its complaint.
    QString finish()
    {
        if (!m_process.waitForFinished(30000))
            return QStringLiteral("it hangs");
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            return QString::fromUtf8(m_process.readAllStandardError());
        return {};
    }

private:
    QProcess m_process;
};

} // namespace

class TestOtherPrograms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesUnderCursors_data();
    void writesUnderCursors();
    void freshCursorSeesAppends();
    void libreOfficeLockHeld();
    void libreOfficeLockLetGoDuringTheWait();
    void appendsDuringSaves();
    void mappedTablesFollowWrites_data();
    void mappedTablesFollowWrites();
};

void TestOtherPrograms::initTestCase()
{
    if (!haveDbf())
        QSKIP("python3-dbf is not installed (scripts/install-deps.sh installs it)");
}

void TestOtherPrograms::writesUnderCursors_data()
{
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<bool>("deleteRefused"); // the delete of 47 through the list's cursor
    QTest::addColumn<int>("edited");         // the band whose edit was begun before
    QTest::addColumn<bool>("editRefused");

    const QString k47 = QString::fromStdString(keyOf(47));
    // Band 46 is deleted by this program beforehand, so a pack moves 47 and 48 down.
    QTest::addRow("pack") << QStringList{"pack"} << false << 48 << false;
    QTest::addRow("pack, edit further down") << QStringList{"pack"} << false << 59 << false;
    QTest::addRow("rename in place")
        << QStringList{"rename", k47, "Renamed elsewhere"} << true << 47 << true;
    QTest::addRow("rename of another band")
        << QStringList{"rename", QString::fromStdString(keyOf(48)), "Renamed elsewhere"} << false
        << 48 << true;
    QTest::addRow("delete") << QStringList{"delete", k47} << true << 47 << true;
    QTest::addRow("append") << QStringList{"append", "OTHER00001", "Appended elsewhere"} << false
                            << 48 << false;
    // The file keeps its size: only its times and content tell.
    QTest::addRow("pack and append one")
        << QStringList{"pack", "append", "OTHER00001", "Appended elsewhere"} << false << 48
        << false;
    QTest::addRow("delete, pack and append one")
        << QStringList{"delete", k47, "pack", "append", "OTHER00001", "Appended elsewhere"} << true
        << 47 << true;
    // Packs that remove neighbours: every record after them only moved.
    auto deleting = [](int from, int to) {
        QStringList ops;
        for (int n = from; n <= to; ++n)
            ops << "delete" << QString::fromStdString(keyOf(n));
        return ops << "pack";
    };
    QTest::addRow("pack of 2 neighbours") << deleting(50, 51) << false << 59 << false;
    QTest::addRow("pack of 3 neighbours") << deleting(50, 52) << false << 59 << false;
    QTest::addRow("pack of 50 neighbours") << deleting(60, 109) << false << 115 << false;
    QTest::addRow("pack next to the record deleted here")
        << deleting(45, 45) << false << 48 << false;
    QTest::addRow("undelete of the record deleted here")
        << QStringList{"undelete", QString::fromStdString(keyOf(46))} << false << 48 << false;
    QTest::addRow("rename that changes only letter case")
        << QStringList{"rename", QString::fromStdString(keyOf(50)),
                       QString::fromStdString(nameOf(50)).toUpper()}
        << false << 59 << false;
    // Same-length names in each other's place: a slot remembered by length reads the wrong one.
    QTest::addRow("fields BANDNAME and BANDDTLS swapped")
        << QStringList{"swapfields", "BANDNAME", "BANDDTLS"} << true << 48 << true;
}

void TestOtherPrograms::writesUnderCursors()
{
    QFETCH(QStringList, ops);
    QFETCH(bool, deleteRefused);
    QFETCH(int, edited);
    QFETCH(bool, editRefused);

    StoreFixture fx;
    std::map<std::string, Band> expected;
    auto db = fx.open();
    {
        auto c = db->openTable(schema::Bands);
        Transaction t(*db);
        for (int n = 0; n < Bands; ++n) {
            c->addNew();
            c->setField("BANDKEY", keyOf(n));
            c->setField("BANDNAME", nameOf(n));
            c->setField("BANDDTLS", detailsOf(n));
            c->update();
            expected[keyOf(n)] = {nameOf(n), detailsOf(n)};
        }
        t.commit();
        seekKey(*c, keyOf(46));
        c->deleteRecord();
        expected.erase(keyOf(46));
    }

    // The artist list stands on 47 (its delete question showing); an entry window has begun an
    // edit of another band.
    auto list = db->openTable(schema::Bands);
    list->setIndex(schema::bands::NameIndex);
    list->seek(SeekOp::Equal, nameOf(47));
    QVERIFY(!list->noMatch());
    auto entry = db->openTable(schema::Bands);
    seekKey(*entry, keyOf(edited));
    entry->edit();
    entry->setField("BANDDTLS", "Edited here");

    const QString complaint = runOther(QString::fromStdString(fx.folder()), ops);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    for (int i = 0; i < ops.size(); ++i) {
        if (ops[i] == "rename")
            expected[ops[i + 1].toStdString()].name = ops[i + 2].toStdString();
        else if (ops[i] == "delete")
            expected.erase(ops[i + 1].toStdString());
        else if (ops[i] == "append")
            expected[ops[i + 1].toStdString()] = {ops[i + 2].toStdString(), ""};
        else if (ops[i] == "undelete")
            expected[ops[i + 1].toStdString()] = {nameOf(46), detailsOf(46)};
    }
    const bool fieldsMoved = ops.contains("swapfields");

    const QString deleted = refusal([&] { list->deleteRecord(); });
    QCOMPARE(!deleted.isEmpty(), deleteRefused);
    if (deleteRefused)
        QVERIFY2(deleted.contains("another program") && deleted.contains("Refresh"),
                 qPrintable(deleted));
    else
        expected.erase(keyOf(47));
    const QString saved = refusal([&] { entry->update(); });
    QCOMPARE(!saved.isEmpty(), editRefused);
    if (editRefused)
        QVERIFY2(saved.contains("another program") &&
                     saved.contains(fieldsMoved ? "the table's fields" : "Refresh"),
                 qPrintable(saved));
    else if (expected.count(keyOf(edited)))
        expected[keyOf(edited)].details = "Edited here";

    // Whatever was refused, the cursors work on once moved (the list's Refresh).
    list->setIndex(schema::bands::NameIndex);
    QVERIFY(!list->eof());
    QCOMPARE(list->recordCount(), std::int64_t(expected.size()));
    // The cursors that read and set fields before read each by its name now.
    entry->cancelUpdate(); // a refused edit keeps what was typed until then
    for (auto* c : {list.get(), entry.get()}) {
        if (!expected.count(keyOf(edited)))
            break;
        seekKey(*c, keyOf(edited));
        QVERIFY(!c->noMatch());
        QCOMPARE(c->text("BANDNAME"), expected.at(keyOf(edited)).name);
        QCOMPARE(c->text("BANDDTLS"), expected.at(keyOf(edited)).details);
    }

    bool twice = false;
    const auto now = bandsIn(fx.folder(), &twice);
    QVERIFY(!twice);
    QCOMPARE(now.size(), expected.size());
    for (const auto& [key, band] : expected) {
        QVERIFY2(now.count(key), key.c_str());
        QCOMPARE(now.at(key).name, band.name);
        QCOMPARE(now.at(key).details, band.details);
    }
    db.reset();
    list.reset();
    entry.reset();
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

// A program that stays open sees what another tool appended: a cursor opened afresh (the list's
// Refresh) counts the new records, and a cursor that was open finds them.
void TestOtherPrograms::freshCursorSeesAppends()
{
    StoreFixture fx;
    auto db = fx.open();
    auto open = db->openTable(schema::Bands);
    for (int n = 0; n < 5; ++n)
        StoreFixture::addBand(*open, keyOf(n), nameOf(n));
    QCOMPARE(open->recordCount(), 5);

    QStringList ops;
    for (int n = 100; n < 109; ++n)
        ops << "append" << QString::fromStdString(keyOf(n)) << QString::fromStdString(nameOf(n));
    const QString complaint = runOther(QString::fromStdString(fx.folder()), ops);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    QCOMPARE(db->openTable(schema::Bands)->recordCount(), 14);
    seekKey(*open, keyOf(105));
    QVERIFY(!open->noMatch());
    QCOMPARE(open->text("BANDNAME"), nameOf(105));
    // And this program's next write keeps them.
    StoreFixture::addBand(*open, keyOf(5), nameOf(5));
    db.reset();
    open.reset();
    bool twice = false;
    QCOMPARE(int(bandsIn(fx.folder(), &twice).size()), 15);
    QVERIFY(!twice);
}

// LibreOffice Base holds its lock on the table while it is open, writes a new record past the
// header's count and counts it only when it closes the table: the engine's append neither lands
// on that record nor hides it, and says why it waits.
void TestOtherPrograms::libreOfficeLockHeld()
{
    StoreFixture fx;
    Catalogue::Options options;
    options.lockTimeoutMs = 300;
    auto db = Catalogue::open(fx.folder(), options);
    auto c = db->openTable(schema::Bands);
    StoreFixture::addBand(*c, keyOf(1), nameOf(1));
    const QString folder = QString::fromStdString(fx.folder());

    LikeLibreOffice base(folder, {"lock", "wait", "write", "LIBRE00001", "Typed in Base", "wait",
                                  "count", "unlock"});
    QVERIFY(base.ready()); // the table open there, nothing typed yet
    const QByteArray before = fx.readFile(QFileInfo(tableFile(folder)).fileName());
    QCOMPARE(refusal([&] { StoreFixture::addBand(*c, keyOf(2), nameOf(2)); }),
             "Cannot save the changes to the catalogue \"" + folder +
                 "\": another program has the table \"BANDS.dbf\" open for writing (usually "
                 "LibreOffice Base). Close it there and try again. Nothing was saved.");
    QCOMPARE(fx.readFile(QFileInfo(tableFile(folder)).fileName()), before);
    QVERIFY(!db->inTransaction());

    base.go();
    QVERIFY(base.ready()); // its record written, not counted yet
    QCOMPARE(refusal([&] { StoreFixture::addBand(*c, keyOf(2), nameOf(2)); }),
             "Cannot write to table \"BANDS.dbf\": the file holds a whole record beyond the 1 its "
             "header counts (another program, such as LibreOffice Base, may still be adding "
             "them: close the table there). Nothing was written; the table can still be read. "
             "Run \"brellon-catalogue check " +
                 folder +
                 "\" to see its problems, and repair it with a dBASE tool before writing to it.");

    base.go();
    QCOMPARE(base.finish(), QString());
    StoreFixture::addBand(*c, keyOf(2), nameOf(2));
    QCOMPARE(c->recordCount(), 3);
    db.reset();
    c.reset();
    bool twice = false;
    const auto now = bandsIn(fx.folder(), &twice);
    QVERIFY(!twice);
    QCOMPARE(now.size(), std::size_t(3));
    QCOMPARE(now.at("LIBRE00001").name, std::string("Typed in Base"));
    QCOMPARE(now.at(keyOf(2)).name, nameOf(2));
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

// The lock is let go while the commit waits, after LibreOffice wrote: the commit sees the change,
// saves nothing, and the same update goes through when tried again.
void TestOtherPrograms::libreOfficeLockLetGoDuringTheWait()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable(schema::Bands);
    StoreFixture::addBand(*c, keyOf(1), nameOf(1));
    const QString folder = QString::fromStdString(fx.folder());

    LikeLibreOffice base(folder, {"lock", "wait", "sleep", "0.3", "write", "LIBRE00001",
                                  "Typed in Base", "count", "unlock", "wait"});
    QVERIFY(base.ready());
    base.go();
    c->addNew();
    c->setField("BANDKEY", keyOf(2));
    c->setField("BANDNAME", nameOf(2));
    QCOMPARE(refusal([&] { c->update(); }),
             "Cannot save the changes to the catalogue \"" + folder +
                 "\": another program changed the table \"BANDS.dbf\" meanwhile. Nothing was "
                 "saved; the table was read again, so the changes can simply be saved again.");
    QCOMPARE(c->recordCount(), 2); // read again: Base's record is there
    c->update();                   // Save pressed again
    QVERIFY(base.ready());
    base.go();
    QCOMPARE(base.finish(), QString());
    db.reset();
    c.reset();
    bool twice = false;
    const auto now = bandsIn(fx.folder(), &twice);
    QVERIFY(!twice);
    QCOMPARE(now.size(), std::size_t(3));
    QCOMPARE(now.at("LIBRE00001").name, std::string("Typed in Base"));
    QCOMPARE(now.at(keyOf(2)).name, nameOf(2));
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

// Another tool that takes no lock appends while this program saves one edit after another:
// a save may be refused (and is then done again), but no appended record is lost.
void TestOtherPrograms::appendsDuringSaves()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable(schema::Bands);
    StoreFixture::addBand(*c, keyOf(1), nameOf(1));
    constexpr int Appends = 30;
    QProcess other;
    other.start(SystemPython, {QStringLiteral(BRELLON_OTHER_PROGRAM),
                               tableFile(QString::fromStdString(fx.folder())), "appendmany",
                               QString::number(Appends), "RACE", "0.01"});
    while (!other.canReadLine())
        QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("go"));

    int saves = 0, refused = 0;
    std::string last;
    bool finished = false;
    for (int n = 0; (saves < 300 || !finished) && n < 3000; ++n) {
        finished = finished || other.waitForFinished(0);
        const std::string details = "Save " + std::to_string(n);
        seekKey(*c, keyOf(1));
        QVERIFY(!c->noMatch());
        // The edit itself is refused while the other program's record stands past the count.
        if (refusal([&] {
                c->edit();
                c->setField("BANDDTLS", details);
                c->update();
            }).isEmpty()) {
            ++saves;
            last = details;
        } else {
            ++refused;
            c->cancelUpdate();
        }
    }
    QVERIFY(finished || other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);
    QVERIFY2(saves >= 300, qPrintable(QString::number(refused) + " refused"));

    db.reset();
    c.reset();
    bool twice = false;
    const auto now = bandsIn(fx.folder(), &twice);
    QVERIFY(!twice);
    int appended = 0;
    for (const auto& [key, band] : now)
        appended += key.rfind("RACE", 0) == 0;
    QCOMPARE(appended, Appends);
    QCOMPARE(now.at(keyOf(1)).details, last);
    const auto report = checkCatalogue(fx.folder());
    for (const auto& f : report.findings)
        for (const auto& p : f.problems)
            qWarning() << f.file.c_str() << p.c_str();
    QVERIFY(report.sound());
}

// A catalogue that maps its tables' files (the catalogue tool's commands that only read) sees
// another program's write at once in the mapped bytes, before it looks at the file again: when it
// does, it keeps nothing it worked out from the bytes before, and reads as a fresh open does.
void TestOtherPrograms::mappedTablesFollowWrites_data()
{
    QTest::addColumn<QStringList>("ops");
    const QString k47 = QString::fromStdString(keyOf(47));
    QTest::addRow("rename in place") << QStringList{"rename", k47, "Renamed elsewhere"};
    QTest::addRow("rename to the front") << QStringList{"rename", k47, "AAA first now"};
    QTest::addRow("delete") << QStringList{"delete", k47};
    // The file gets shorter: the pages cut off are never read again.
    QTest::addRow("delete and pack") << QStringList{"delete", k47, "pack"};
    QTest::addRow("append") << QStringList{"append", "OTHER00001", "Appended elsewhere"};
}

void TestOtherPrograms::mappedTablesFollowWrites()
{
    QFETCH(QStringList, ops);
    StoreFixture fx;
    {
        auto db = fx.open();
        auto c = db->openTable(schema::Bands);
        Transaction t(*db);
        for (int n = 0; n < Bands; ++n)
            StoreFixture::addBand(*c, keyOf(n), nameOf(n));
        t.commit();
    }
    Catalogue::Options options;
    options.mapTables = true;
    auto db = Catalogue::open(fx.folder(), options);
    auto c = db->openTable(schema::Bands, OpenMode::ReadOnly);
    c->setIndex(schema::bands::NameIndex);
    QCOMPARE(int(column(*c, "BANDNAME").size()), Bands);
    c->setIndex(schema::bands::KeyIndex);
    seekKey(*c, keyOf(47));
    QVERIFY(!c->noMatch());

    const QString complaint = runOther(QString::fromStdString(fx.folder()), ops);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    auto fresh = Catalogue::open(fx.folder())->openTable(schema::Bands, OpenMode::ReadOnly);
    for (const auto index : {schema::bands::NameIndex, schema::bands::KeyIndex}) {
        c->setIndex(index);
        fresh->setIndex(index);
        QCOMPARE(column(*c, "BANDNAME"), column(*fresh, "BANDNAME"));
    }
    QCOMPARE(c->verify(), std::string());
}

QTEST_GUILESS_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
