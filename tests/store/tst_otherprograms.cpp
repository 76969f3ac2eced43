// Another dBASE program (Debian's python3-dbf) writes BANDS while this program holds cursors on
// it: the record a cursor stood on is the one written, or the write is refused; the other
// program's change survives, and fresh cursors see it.
#include "StoreFixture.h"
#include "store/Check.h"
#include "store/StoreError.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <map>
#include <set>

using namespace store;

namespace
{

// python3-dbf is installed for the system's interpreter, not for other pythons on PATH.
const QString SystemPython = QStringLiteral("/usr/bin/python3");
constexpr int Bands = 60;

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
    c.setIndex(std::string(schema::bands::KeyIndex));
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
    auto c = Catalogue::open(folder)->openTable(std::string(schema::Bands), OpenMode::ReadOnly);
    for (; !c->eof(); c->moveNext()) {
        const auto [it, fresh] =
            out.emplace(c->text("BANDKEY"), Band{c->text("BANDNAME"), c->text("BANDDTLS")});
        if (!fresh)
            *twice = true;
    }
    return out;
}

} // namespace

class TestOtherPrograms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesUnderCursors_data();
    void writesUnderCursors();
    void freshCursorSeesAppends();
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
        auto c = db->openTable(std::string(schema::Bands));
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
    auto list = db->openTable(std::string(schema::Bands));
    list->setIndex(std::string(schema::bands::NameIndex));
    list->seek(SeekOp::Equal, nameOf(47));
    QVERIFY(!list->noMatch());
    auto entry = db->openTable(std::string(schema::Bands));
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
    }

    auto refusal = [](auto write) -> QString {
        try {
            write();
        } catch (const StoreError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    };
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
        QVERIFY2(saved.contains("another program") && saved.contains("Refresh"), qPrintable(saved));
    else if (expected.count(keyOf(edited)))
        expected[keyOf(edited)].details = "Edited here";

    // Whatever was refused, the cursors work on once moved (the list's Refresh).
    list->setIndex(std::string(schema::bands::NameIndex));
    QVERIFY(!list->eof());
    QCOMPARE(list->recordCount(), std::int64_t(expected.size()));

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
    auto open = db->openTable(std::string(schema::Bands));
    for (int n = 0; n < 5; ++n)
        StoreFixture::addBand(*open, keyOf(n), nameOf(n));
    QCOMPARE(open->recordCount(), 5);

    QStringList ops;
    for (int n = 100; n < 109; ++n)
        ops << "append" << QString::fromStdString(keyOf(n)) << QString::fromStdString(nameOf(n));
    const QString complaint = runOther(QString::fromStdString(fx.folder()), ops);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    QCOMPARE(db->openTable(std::string(schema::Bands))->recordCount(), 14);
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

QTEST_GUILESS_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
