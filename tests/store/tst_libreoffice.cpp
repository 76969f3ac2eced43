// LibreOffice itself (headless, through its dBASE driver, as Base uses it) inserts into BANDS
// beside the engine: while it has the table open the engine waits and refuses with the message
// that names it, and after it closes the table both programs' records are there.
#include "StoreFixture.h"
#include "store/Check.h"
#include "store/StoreError.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <map>

using namespace store;

namespace
{

// python3-uno and python3-dbfread are installed for the system's interpreter only.
const QString SystemPython = QStringLiteral("/usr/bin/python3");

std::string keyOf(int n)
{
    const std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}
std::string nameOf(int n)
{
    return "Artist " + keyOf(n);
}

bool pythonHas(const QString& module)
{
    QProcess p;
    p.start(SystemPython, {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString tableFile(const QString& folder)
{
    for (const auto& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(QStringLiteral("BANDS.dbf"), Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    return {};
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

// Every live band's name by key, through a fresh catalogue; a key twice is reported as "twice".
std::map<std::string, std::string> bandsByEngine(const std::string& folder)
{
    std::map<std::string, std::string> out;
    auto c = Catalogue::open(folder)->openTable(std::string(schema::Bands), OpenMode::ReadOnly);
    for (; !c->eof(); c->moveNext())
        if (!out.emplace(c->text("BANDKEY"), c->text("BANDNAME")).second)
            out["twice"] = c->text("BANDKEY");
    return out;
}

// The same, as Debian's dbfread reads the file.
std::map<std::string, std::string> bandsByDbfread(const QString& folder)
{
    QProcess p;
    p.start(SystemPython,
            {QStringLiteral("-c"),
             QStringLiteral("import sys, dbfread\n"
                            "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
                            "    print(r['BANDKEY'] + '\\t' + (r['BANDNAME'] or ''))\n"),
             tableFile(folder)});
    std::map<std::string, std::string> out;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out["dbfread failed"] = p.readAllStandardError().toStdString();
        return out;
    }
    for (const auto& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const auto parts = line.split('\t');
        if (parts.size() == 2 &&
            !out.emplace(parts[0].toStdString(), parts[1].toStdString()).second)
            out["twice"] = parts[0].toStdString();
    }
    return out;
}

// LibreOffice driven by libreoffice_dbase.py, one command at a time; the script kills
// LibreOffice on every way out, and LibreOffice dies with the script.
class LibreOffice
{
public:
    explicit LibreOffice(const QString& folder)
    {
        m_process.start(SystemPython, {QStringLiteral(BRELLON_LIBREOFFICE_DBASE), folder});
        m_started = answer(120000) == "started";
    }
    ~LibreOffice()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() const { return m_started; }
    // "ok", or the driver's complaint.
    QString run(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
        return answer(60000);
    }

private:
    QString answer(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())) &&
                (deadline.hasExpired() || m_process.state() == QProcess::NotRunning))
                return QStringLiteral("no answer: ") +
                       QString::fromUtf8(m_process.readAllStandardError());
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    bool m_started = false;
};

} // namespace

class TestLibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engineWaitsWhileBaseHasTheTable();
    void baseInsertsAfterTheEngine();
};

void TestLibreOffice::initTestCase()
{
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin")) ||
        !pythonHas(QStringLiteral("uno")) || !pythonHas(QStringLiteral("dbfread")))
        QSKIP("LibreOffice's dBASE driver, python3-uno or python3-dbfread is not installed "
              "(scripts/install-deps.sh installs them)");
}

// Base opens BANDS and inserts while the engine appends: the engine waits for the table's lock,
// refuses with the message naming Base and writes nothing; once Base closes the table the same
// append goes through, and both records are in the file.
void TestLibreOffice::engineWaitsWhileBaseHasTheTable()
{
    StoreFixture fx;
    Catalogue::Options options;
    options.lockTimeoutMs = 300;
    auto db = Catalogue::open(fx.folder(), options);
    auto c = db->openTable(std::string(schema::Bands));
    StoreFixture::addBand(*c, keyOf(1), nameOf(1));
    const QString folder = QString::fromStdString(fx.folder());

    LibreOffice base(folder);
    QVERIFY(base.started());
    QCOMPARE(base.run(QStringLiteral("open")), QStringLiteral("ok"));
    QCOMPARE(base.run(QStringLiteral("insert LIBRE00001 Typed in Base")), QStringLiteral("ok"));
    const QByteArray before = fx.readFile(QFileInfo(tableFile(folder)).fileName());
    QCOMPARE(refusal([&] { StoreFixture::addBand(*c, keyOf(2), nameOf(2)); }),
             "Cannot save the changes to the catalogue \"" + folder +
                 "\": another program has the table \"BANDS.dbf\" open for writing (usually "
                 "LibreOffice Base). Close it there and try again. Nothing was saved.");
    QCOMPARE(fx.readFile(QFileInfo(tableFile(folder)).fileName()), before);
    QVERIFY(!db->inTransaction());

    QCOMPARE(base.run(QStringLiteral("close")), QStringLiteral("ok"));
    StoreFixture::addBand(*c, keyOf(2), nameOf(2));
    QCOMPARE(c->recordCount(), 3);
    c.reset();
    db.reset();
    const std::map<std::string, std::string> expected{
        {keyOf(1), nameOf(1)}, {keyOf(2), nameOf(2)}, {"LIBRE00001", "Typed in Base"}};
    QCOMPARE(bandsByEngine(fx.folder()), expected);
    QCOMPARE(bandsByDbfread(folder), expected);
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

// The other order: the engine appends, then Base opens the table and inserts after that record;
// the engine's next append, through the cursor it kept open, lands after Base's record.
void TestLibreOffice::baseInsertsAfterTheEngine()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable(std::string(schema::Bands));
    StoreFixture::addBand(*c, keyOf(1), nameOf(1));
    const QString folder = QString::fromStdString(fx.folder());

    {
        LibreOffice base(folder);
        QVERIFY(base.started());
        StoreFixture::addBand(*c, keyOf(2), nameOf(2));
        QCOMPARE(base.run(QStringLiteral("open")), QStringLiteral("ok"));
        QCOMPARE(base.run(QStringLiteral("insert LIBRE00001 Typed in Base")), QStringLiteral("ok"));
        QCOMPARE(base.run(QStringLiteral("close")), QStringLiteral("ok"));
    }
    StoreFixture::addBand(*c, keyOf(3), nameOf(3));
    c.reset();
    db.reset();
    const std::map<std::string, std::string> expected{{keyOf(1), nameOf(1)},
                                                      {keyOf(2), nameOf(2)},
                                                      {keyOf(3), nameOf(3)},
                                                      {"LIBRE00001", "Typed in Base"}};
    QCOMPARE(bandsByEngine(fx.folder()), expected);
    QCOMPARE(bandsByDbfread(folder), expected);
    QVERIFY(checkCatalogue(fx.folder()).sound());
}

QTEST_GUILESS_MAIN(TestLibreOffice)
#include "tst_libreoffice.moc"
