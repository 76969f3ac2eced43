// Where brellon-catalogue writes a report: the reports folder, a file or standard output, a pipe
// the user names; and the places it refuses.
#include "ToolRun.h"

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace toolrun;

// Runs the real tool on a freshly made sample catalogue and checks where the report ends up, what
// the tool prints and which exit code it gives. Each test gets a temporary folder of its own from
// init(), and makeSample() puts the catalogue in it under a name that later shows in the report's
// title. The tests then look at the disk as well as at the output, so a stray temporary file, an
// unwanted folder or a changed table makes them fail.
class TestReportFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportGoesToReportsFolder_data();
    void reportGoesToReportsFolder();
    void reportToFileOrOutput();
    void reportToNamedPipe();
    void reportRefusesBadPlaces();

private:
    QString makeSample(const QString& name);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReportFiles::init()
{
    // Qt calls init() before each test function and each data row, so no row sees the reports
    // folder of another. Assigning the new folder destroys the old QTemporaryDir, which deletes
    // its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestReportFiles::makeSample(const QString& name)
{
    const QString folder = m_dir->filePath(name);
    const Result r = runTool({QStringLiteral("sample"), folder});
    if (r.code != 0)
        qWarning("sample failed: %s", qPrintable(r.err));
    // QVERIFY leaves a function with a plain return, which a function returning a QString cannot
    // do. A failure is therefore told by an empty string, and callers must check for it before
    // they use the path.
    return r.code == 0 ? folder : QString();
}

void TestReportFiles::reportGoesToReportsFolder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("begins");
    // The report's name must be the first option, because the test builds the expected message
    // from options[0]. In the other two columns %1 stands for today's date. The rows also cover
    // both spellings of an option, "--format csv" and "--format=html".
    QTest::newRow("text") << QStringList{"compilations"} << "compilations-%1.txt"
                          << "Compilations: catalogue \"rep\", %1\n";
    QTest::newRow("csv") << QStringList{"tracks", "--format", "csv"} << "tracks-%1.csv"
                         << "Artist,Key,Tracks\r\n";
    QTest::newRow("html") << QStringList{"appearances", "--format=html"} << "appearances-%1.html"
                          << "<!DOCTYPE html>\n";
}

// Without --out the report goes to the catalogue's reports folder, made when missing, under a
// name that says the report and the date; the catalogue is only read.
void TestReportFiles::reportGoesToReportsFolder()
{
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    QFETCH(QString, begins);
    const QString folder = makeSample(QStringLiteral("rep"));
    QVERIFY(!folder.isEmpty());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // For the text row on 14 March 2026 this gives rep/reports/compilations-2026-03-14.txt under
    // the temporary folder.
    const QString path = folder + QStringLiteral("/reports/") + file.arg(today);
    const auto tables = [&] { // the index files the engine keeps may be saved, nothing else
        auto files = snapshot(folder);
        files.removeIf([](auto it) { return it.key().endsWith(QStringLiteral(".bix")); });
        return files;
    };
    const auto before = tables();

    Result r = runTool(QStringList{QStringLiteral("report"), folder} + options);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("Wrote the %1 report to %2\n").arg(options[0], path));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // replace() is used instead of arg() because the CSV and HTML beginnings hold no %1, and arg()
    // would warn about a missing place marker.
    QVERIFY2(text.startsWith(begins.replace(QStringLiteral("%1"), today).toUtf8()),
             text.left(200).constData());
    // Hidden files are listed too, so a temporary file left beside the report would show up here.
    QCOMPARE(QDir(folder + QStringLiteral("/reports")).entryList(QDir::Files | QDir::Hidden),
             QStringList{file.arg(today)});
    QCOMPARE(tables(), before);

    // Again the same day: the report is made anew in its place.
    r = runTool(QStringList{QStringLiteral("report"), folder} + options);
    QCOMPARE(r.code, 0);
    QCOMPARE(QDir(folder + QStringLiteral("/reports")).entryList(QDir::Files | QDir::Hidden),
             QStringList{file.arg(today)});
}

void TestReportFiles::reportToFileOrOutput()
{
    const QString folder = makeSample(QStringLiteral("out"));
    QVERIFY(!folder.isEmpty());
    const Result toOutput = runTool({QStringLiteral("report"), folder, QStringLiteral("artists"),
                                     QStringLiteral("--out"), QStringLiteral("-")});
    QCOMPARE(toOutput.code, 0);
    QVERIFY(toOutput.err.isEmpty());
    QVERIFY2(toOutput.out.startsWith(QStringLiteral("Artists: catalogue \"out\"")),
             qPrintable(toOutput.out.left(200)));
    // With "-" the report is all that standard output gets: the text ends with the report's own
    // total, and no "Wrote the ..." line follows it.
    QVERIFY(toOutput.out.endsWith(QStringLiteral("\n300 artists\n")));

    const QString file = m_dir->filePath(QStringLiteral("artists.txt"));
    const Result toFile = runTool({QStringLiteral("report"), folder, QStringLiteral("artists"),
                                   QStringLiteral("--out"), file});
    QCOMPARE(toFile.code, 0);
    QCOMPARE(toFile.out, QStringLiteral("Wrote the artists report to %1\n").arg(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), toOutput.out);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/reports")));
    // The wildcard also finds names that merely begin with artists.txt, such as a temporary file
    // that was never renamed.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("artists.txt*")}, QDir::Files),
             QStringList{QStringLiteral("artists.txt")});
}

// A pipe the user names is written as it is, not replaced by a file.
void TestReportFiles::reportToNamedPipe()
{
    const QString folder = makeSample(QStringLiteral("pipe"));
    QVERIFY(!folder.isEmpty());
    const QString fifo = m_dir->filePath(QStringLiteral("report.fifo"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    QProcess reader;
    // The reader has to be started before the tool: opening a pipe for writing normally waits
    // until someone opens it for reading. cat ends by itself once the writer closes its end.
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());
    const Result r = runTool({QStringLiteral("report"), folder, QStringLiteral("artists"),
                              QStringLiteral("--out"), fifo});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Wrote the artists report to %1\n").arg(fifo));
    QVERIFY(reader.waitForFinished(60000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    QVERIFY2(text.startsWith(QStringLiteral("Artists: catalogue \"pipe\"")),
             qPrintable(text.left(200)));
    QVERIFY(text.endsWith(QStringLiteral("\n300 artists\n")));
    struct stat st {
    };
    // lstat() looks at the name itself. Had the report been written to a new file and renamed over
    // the pipe, a regular file would be found here.
    QCOMPARE(::lstat(fifo.toLocal8Bit().constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// A place the report cannot go: a message, and nothing is written there or left behind.
void TestReportFiles::reportRefusesBadPlaces()
{
    const QString folder = makeSample(QStringLiteral("bad"));
    QVERIFY(!folder.isEmpty());
    {
        // An empty file takes the name the folder needs. The block closes it before the tool runs.
        QFile blocker(folder + QStringLiteral("/reports"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Result r = runTool({QStringLiteral("report"), folder, QStringLiteral("tracks")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err, QStringLiteral("brellon-catalogue: the reports folder %1/reports/ is not a "
                                   "folder\n")
                        .arg(folder));

    r = runTool({QStringLiteral("report"), folder, QStringLiteral("tracks"),
                 QStringLiteral("--out"), m_dir->path()});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("brellon-catalogue: cannot write the report to %1: it is a "
                                   "folder\n")
                        .arg(m_dir->path()));

    const QString nowhere = m_dir->filePath(QStringLiteral("no/such/place.txt"));
    r = runTool({QStringLiteral("report"), folder, QStringLiteral("tracks"),
                 QStringLiteral("--out"), nowhere});
    QCOMPARE(r.code, 1);
    // Just the start is compared, up to the path; the reason that follows is left open.
    QVERIFY2(r.err.startsWith(QStringLiteral("brellon-catalogue: cannot write the report to ") +
                              nowhere),
             qPrintable(r.err));
    // The missing parent folders must not be made on the way to the failure.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("no"))));
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
