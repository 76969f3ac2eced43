// brellon-catalogue merge, and the merge commands check --relations prints, run as a user runs
// them.
#include "../store/MergeFixture.h"

#include "store/Catalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// What one run of the tool gave. The code stays -1 and the texts stay empty when the tool did not
// finish or crashed, so a comparison with an expected exit code fails.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Runs the tool without a shell: each argument reaches it as one piece, so the blank in the
// folder's name needs no quotes here.
Result runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(BRELLON_CATALOGUE_TOOL), args);
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every file of the folder with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Hidden files are listed too, so that a file left behind under a dotted name counts as a
    // change. The map is keyed by file name, so added and missing files also make two snapshots
    // differ.
    QMap<QString, QByteArray> out;
    for (const auto& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            out[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

} // namespace

// Each test starts from the same small catalogue, built by init. The tests then run the real
// program on that folder and judge it by its exit code, its output and the files it leaves.
class TestMergeTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mergePrintsWhatItChanged();
    void dryRunChangesNoByte();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void relationsPrintTheMergeCommand();

private:
    // Owns the folder on the disk. Giving it a new value in init removes the folder of the test
    // before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

// QtTest calls this before each test function and again before each data row, so a merge in one
// test is not seen by the next. The catalogue is closed when the function returns, before the tool
// opens it.
void TestMergeTool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The blank in the name is needed by relationsPrintTheMergeCommand: the command printed there
    // works in a shell only if the folder is quoted.
    m_folder = m_dir->filePath(QStringLiteral("my catalogue"));
    store::createCatalogue(m_folder.toStdString());
    auto db = store::Catalogue::open(m_folder.toStdString());
    mergefixture::build(*db);
}

void TestMergeTool::mergePrintsWhatItChanged()
{
    const Result r = runTool({QStringLiteral("merge"), m_folder, "K1", "K2", "K3"});
    // Checked before the exit code, so that a failed run shows the tool's own message and not just
    // a number.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    // The whole output is compared, so any change of wording or order shows here. The 5 rows of
    // the last line are the sum of those listed for the compilations, 2 + 2 + 1, and the 2 deleted
    // records are K2 and K3.
    QCOMPARE(r.out,
             QStringLiteral(
                 "Merged K2 \"Beatles, The\" (3 rows), K3 \"Beatles\" (4 rows) into K1 \"The "
                 "Beatles\" (2 rows)\n"
                 "  compilation \"C1\" \"One\": 2 rows\n"
                 "  compilation \"C2\" \"Two\": 2 rows\n"
                 "  compilation \"GONE\" (no compilation has this key): 1 row\n"
                 "  row 1 of compilation \"C2\" now names K1 in 2 places (BANDKEY1, BANDKEY2); "
                 "all are kept\n"
                 "  row 2 of compilation \"C2\" now names K1 in 3 places (BANDKEY1, BANDKEY2, "
                 "BANDKEY3); all are kept\n"
                 "  BANDDTLS taken from K2\n"
                 "  BANDCNTRY taken from K2\n"
                 "  LINK1KEY and LINK1DTLS taken from K2\n"
                 "5 rows on 3 compilations now name K1 \"The Beatles\"; 2 artist records were "
                 "deleted.\n"));
    auto db = store::Catalogue::open(m_folder.toStdString());
    QCOMPARE(mergefixture::records(*db, "BANDS").size(), std::size_t(2));
}

void TestMergeTool::dryRunChangesNoByte()
{
    // Without index files the engine would save some on closing, were it allowed to.
    for (const auto& name : QDir(m_folder).entryList({QStringLiteral("*.bix")}, QDir::Files))
        QVERIFY(QFile::remove(m_folder + QLatin1Char('/') + name));
    // Taken after the index files were removed, so an index file written by the dry run would show
    // up as an added file.
    const auto before = snapshot(m_folder);
    const Result r =
        runTool({QStringLiteral("merge"), m_folder, "K1", "K2", "K3", QStringLiteral("--dry-run")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Would merge K2 \"Beatles, The\" (3 rows), K3 "
                                             "\"Beatles\" (4 rows) into K1 \"The Beatles\"")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(
        QStringLiteral("\n  row 1 of compilation \"C2\" would name K1 in 2 places (BANDKEY1, "
                       "BANDKEY2); all would be kept\n")));
    QVERIFY(r.out.endsWith(
        QStringLiteral("\n5 rows on 3 compilations would name K1 \"The Beatles\"; 2 artists would "
                       "be deleted. Nothing was changed (--dry-run).\n")));
    QCOMPARE(snapshot(m_folder), before);
}

void TestMergeTool::refusalsChangeNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // The start shared by all the messages. The test compares the error output as a whole, up to
    // the final newline.
    const QString no = QStringLiteral("brellon-catalogue: Cannot merge the artists: ");
    QTest::newRow("unknown key to keep") << QStringList{"K9", "K2"} << 1
                                         << no + "no artist has the key \"K9\". Nothing was "
                                                 "changed.\n";
    // K2 exists and stands before the unknown K9, so this row fails if the tool merges key by key
    // and finds the bad one only after it has changed something.
    QTest::newRow("unknown key to drop") << QStringList{"K1", "K2", "K9"} << 1
                                         << no + "no artist has the key \"K9\". Nothing was "
                                                 "changed.\n";
    QTest::newRow("kept among the dropped")
        << QStringList{"K1", "K2", "K1"} << 1
        << no + "the artist to keep, \"K1\", is also one to merge into it. Nothing was changed.\n";
    QTest::newRow("unknown key, dry run") << QStringList{"K1", "K9", "--dry-run"} << 1
                                          << no + "no artist has the key \"K9\". Nothing was "
                                                  "changed.\n";
}

void TestMergeTool::refusalsChangeNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    const auto before = snapshot(m_folder);
    // The row's arguments go behind the command and the folder: first the key to keep, then the
    // keys to merge into it, then any option.
    const Result r = runTool(QStringList{QStringLiteral("merge"), m_folder} + args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, QString());
    QCOMPARE(snapshot(m_folder), before);

    // Too few keys is a usage error.
    const Result usage = runTool({QStringLiteral("merge"), m_folder, "K1"});
    // Code 2 sets a wrongly formed command apart from a merge that was refused, which ends with 1.
    // Only the start of the text is compared, as the usage that follows may change.
    QCOMPARE(usage.code, 2);
    QVERIFY2(usage.err.startsWith(QStringLiteral(
                 "brellon-catalogue: merge needs the key of at least one artist to merge into "
                 "K1\nusage: ")),
             qPrintable(usage.err));
}

// Each group of alike names with the rows of each, and the command that merges them into the
// artist most rows name, quoted for the shell; pasted, the command merges them.
void TestMergeTool::relationsPrintTheMergeCommand()
{
    const Result r = runTool({QStringLiteral("check"), m_folder, QStringLiteral("--relations")});
    // The artists come in falling order of their rows, 4, 3 and 2, and the command names them in
    // the same order. K3 is therefore the one kept here, while the tests above merge into K1.
    const QString note =
        QStringLiteral("\n  note: possible duplicates: artist \"K3\" \"Beatles\" (4 rows), artist "
                       "\"K2\" \"Beatles, The\" (3 rows), artist \"K1\" \"The Beatles\" (2 rows); "
                       "to merge them: brellon-catalogue merge '") +
        m_folder + QStringLiteral("' K3 K2 K1\n");
    QVERIFY2(r.out.contains(note), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("1 group of possible duplicates (note)")));

    QProcess shell;
    // Cut from the expected note, which was just found in the output, so this is the command as
    // printed. Only the program's name is replaced by the path of the tool under test.
    const QString command =
        note.mid(note.indexOf(QStringLiteral("brellon-catalogue merge")))
            .replace(QStringLiteral("brellon-catalogue"), QStringLiteral(BRELLON_CATALOGUE_TOOL))
            .trimmed();
    // Run through sh, unlike the other calls, because the quotes around the folder have to be
    // taken off by a shell as they would be for a user.
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 0);
    // A second check shows that the merge took effect: the one group found before is now counted
    // as 0.
    const Result after =
        runTool({QStringLiteral("check"), m_folder, QStringLiteral("--relations")});
    QVERIFY2(after.out.contains(QStringLiteral("0 groups of possible duplicates (note)")),
             qPrintable(after.out));
}

QTEST_GUILESS_MAIN(TestMergeTool)
#include "tst_mergetool.moc"
