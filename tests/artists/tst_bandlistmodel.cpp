#include "artists/BandListModel.h"
#include "artists/BandNames.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/IndexRows.h"
#include "store/Schema.h"
#include "support/TempCatalogue.h"
#include "ui/TextOrder.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <vector>

namespace sc = store::schema;

using artists::BandListModel;

namespace
{

// The walk from the top: the first row that does not sort before the text.
int walk(const std::vector<QString>& rows, const QString& text)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Stopping at the first hit without relying on sorted rows is what lets this serve as the
        // reference: for Abc, Zed, Bob, Carl and the text "b" it stops at Zed, row 1, although Bob
        // is the closer match.
        if (ui::compareText(rows[i], text) >= 0)
            return static_cast<int>(i);
    }
    // No row reaches the text, which covers an empty list too. The model's search must give the
    // same -1.
    return -1;
}

std::vector<QString> rowsOf(const BandListModel& model)
{
    std::vector<QString> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back(model.index(r, 0).data().toString());
    return rows;
}

QString bandKey(int i)
{
    return QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
}

// The model over the artists' records in name order, through a cursor of its own.
std::shared_ptr<store::Cursor> takeRows(const testsupport::TempCatalogue& cat, BandListModel& model)
{
    std::shared_ptr<store::Cursor> bands = cat.db()->openTable(std::string(sc::Bands));
    bands->setIndex(sc::bands::NameIndex);
    auto rows = store::IndexRows::of(bands, artists::bandNameField(*bands));
    if (rows)
        model.setRows(std::move(*rows));
    return bands;
}

// Names whose order trips a comparison by code, by capitals or by bytes.
const QStringList trickyNames{
    "Bravo", QStringLiteral("ábba"),   "Abba",    "AB\t", "AB",     "ABC", QStringLiteral("Émile"),
    "emile", QStringLiteral("Straße"), "Strauss", "",     "  Lead", "a_b", "aZb",
    "Zed",   QStringLiteral("Åsa"),    "abba"};

} // namespace

class tst_BandListModel : public QObject
{
    Q_OBJECT

private slots:
    void modelIsSound();
    void order_data();
    void order();
    void search_data();
    void search();
    void searchAgreesWithTheWalk();
    void namesDecodedAsQtDecodes_data();
    void namesDecodedAsQtDecodes();
    void rowsOverTheTable_data();
    void rowsOverTheTable();
    void rowsFollowTheTable();
    void rowsOfAnotherProgramsWrite_data();
    void rowsOfAnotherProgramsWrite();
};

void tst_BandListModel::modelIsSound()
{
    BandListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // An index for each row there is, and for nothing else.
    const auto onlyRowsThere = [&model] {
        const int rows = model.rowCount();
        return !model.index(-1, 0).isValid() && !model.index(rows, 0).isValid() &&
               !model.index(0, 1).isValid() &&
               (rows == 0 || (model.index(rows - 1, 0).isValid() &&
                              !model.index(0, 0, model.index(0, 0)).isValid()));
    };
    model.setNames({"Alpha", "Bravo", "brine", "Coral"});
    QCOMPARE(model.rowCount(), 4);
    QVERIFY(onlyRowsThere());
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("brine"));
    model.removeName(0);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(onlyRowsThere());
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Bravo"));
    model.removeName(2);
    model.removeName(7); // no such row: nothing
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(onlyRowsThere());
    model.setNames({});
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(onlyRowsThere());
}

void tst_BandListModel::order_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("case ignored") << "brine"
                                  << "BRINE" << 0;
    QTest::newRow("Bravo before BRI") << "Bravo"
                                      << "bri" << -1;
    QTest::newRow("a beginning first") << "Abb"
                                       << "abba" << -1;
    QTest::newRow("punctuation before letters") << "a_b"
                                                << "aZb" << -1;
    QTest::newRow("accented capital") << QStringLiteral("émile") << QStringLiteral("ÉMILE") << 0;
    QTest::newRow("accent beside its letter") << QStringLiteral("ábba") << "Bravo" << -1;
    QTest::newRow("accent after the plain letter") << "Emile" << QStringLiteral("émile") << -1;
    QTest::newRow("empty") << ""
                           << "a" << -1;
}

// The search compares as the name index orders.
void tst_BandListModel::order()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    BandListModel model;
    model.setNames({a});
    // With a as the only row, the search can only answer 0, when a is equal to b or sorts after
    // it, or -1, when a sorts before b.
    QCOMPARE(model.firstRowNotLess(b), order >= 0 ? 0 : -1);
    // Only the sign of compareText counts, so its result is clamped to -1..1 before the
    // comparison. Swapping the arguments must flip the sign, or sorting with it would not be
    // consistent.
    QCOMPARE(qBound(-1, ui::compareText(a, b), 1), order);
    QCOMPARE(qBound(-1, ui::compareText(b, a), 1), -order);
}

void tst_BandListModel::search_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    const QStringList four{"Alpha", "Bravo", "brine", "Coral"};
    QTest::newRow("bri") << four << "bri" << 2;
    QTest::newRow("c") << four << "c" << 3;
    QTest::newRow("empty text") << four << "" << 0;
    QTest::newRow("after all") << four << "d" << -1;
    QTest::newRow("no rows") << QStringList{} << "a" << -1;
    // Rows out of capital order, as a name index that folds by code page can leave them: the
    // answer is still the first row from the top that reaches the text.
    QTest::newRow("out of order") << QStringList{"Abc", "Zed", "Bob", "Carl"} << "b" << 1;
    QTest::newRow("tab before the end") << QStringList{"AB\t", "AB", "ABC"} << "AB" << 0;
    // "AB\t" is only a beginning of the text and "AB" is shorter still, so both sort before it;
    // "ABC" is the first to reach it because C sorts after the tab.
    QTest::newRow("past a row out of place") << QStringList{"AB\t", "AB", "ABC"} << "AB\tx" << 2;
    QTest::newRow("equal capitals") << QStringList{"abba", "ABBA", "Abc"} << "ABBA" << 0;
    // In the name index's order a comparison by code would stop at "ábba" for "B".
    const QStringList accented{"Abba",
                               QStringLiteral("ábba"),
                               QStringLiteral("Åsa"),
                               "Bravo",
                               "Emile",
                               QStringLiteral("Émile"),
                               "Zed"};
    QTest::newRow("B passes the accented A") << accented << "B" << 3;
    QTest::newRow("emi") << accented << "emi" << 4;
    // Accents decide only between names whose letters are otherwise equal: "Emile" is longer than
    // "émi", so it already reaches the text at row 4. For the full "émile" the letters tie, the
    // accent counts, and the answer moves on to row 5.
    QTest::newRow("émi") << accented << QStringLiteral("émi") << 4;
    QTest::newRow("émile") << accented << QStringLiteral("émile") << 5;
}

void tst_BandListModel::search()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, text);
    QFETCH(int, row);
    BandListModel model;
    model.setNames(std::vector<QString>(rows.begin(), rows.end()));
    QCOMPARE(model.firstRowNotLess(text), row);
    QCOMPARE(walk(std::vector<QString>(rows.begin(), rows.end()), text), row);
}

void tst_BandListModel::searchAgreesWithTheWalk()
{
    // A fixed seed gives the same words and lists on each run, so a failure can be repeated.
    QRandomGenerator random(5);
    // The small alphabet makes equal names, shared beginnings and differences in case or accent
    // alone frequent, and these are the cases where a search and a scan could part.
    const QString letters = QStringLiteral("aAbBcC \t_é");
    auto word = [&] {
        QString w;
        // The upper bound is exclusive: words have 0 to 4 characters, so empty names and empty
        // search texts occur as well.
        const int n = random.bounded(0, 5);
        for (int i = 0; i < n; ++i)
            w += letters[random.bounded(static_cast<int>(letters.size()))];
        return w;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<QString> rows;
        const int n = random.bounded(0, 40);
        rows.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            rows.push_back(word());
        // Mostly in order, with a few rows out of place.
        std::sort(rows.begin(), rows.end(),
                  [](const QString& a, const QString& b) { return ui::compareText(a, b) < 0; });
        // At most three swaps disturb the sorted list. The test on n ends the loop at once for
        // lists of no or one row, where there is nothing to swap.
        for (int swaps = random.bounded(0, 4); swaps > 0 && n > 1; --swaps)
            std::swap(rows[static_cast<std::size_t>(random.bounded(n))],
                      rows[static_cast<std::size_t>(random.bounded(n))]);
        BandListModel model;
        model.setNames(rows);
        for (int probe = 0; probe < 30; ++probe) {
            const QString text = word();
            QCOMPARE(model.firstRowNotLess(text), walk(rows, text));
        }
        // Searching again after a removal shows that whatever the model keeps for its search
        // follows the change of rows. An empty list has no row to remove, hence the guard.
        if (n > 0) {
            const int gone = random.bounded(n);
            model.removeName(gone);
            rows.erase(rows.begin() + gone);
            const QString text = word();
            QCOMPARE(model.firstRowNotLess(text), walk(rows, text));
        }
    }
}

void tst_BandListModel::namesDecodedAsQtDecodes_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ASCII") << QByteArray("Abba");
    QTest::newRow("two bytes") << QByteArray("Bj\xC3\xB6rk");
    QTest::newRow("three bytes") << QByteArray("\xE2\x80\x99s \xE2\x98\x83");
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one. A four-byte sequence becomes two QChars, so the length in characters differs from the
    // count of code points.
    QTest::newRow("four bytes") << QByteArray("a\xF0\x9F\x98\x80"
                                              "b");
    // appendUtf8 has to treat a mark at the start of a name as fromUtf8 does, even though the
    // block it appends to already holds text.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFx");
    QTest::newRow("broken byte") << QByteArray("a\xFF"
                                               "b\xC3\xA9");
    QTest::newRow("cut sequence") << QByteArray("\xC3\xA9\xE2\x80");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80z");
    QTest::newRow("past the last code") << QByteArray("\xF4\x90\x80\x80");
}

// The lists read names into one block as QString::fromUtf8 reads each, broken bytes included.
void tst_BandListModel::namesDecodedAsQtDecodes()
{
    QFETCH(QByteArray, utf8);
    // Starting with text in the block shows that appending keeps what is there and writes after
    // it.
    QString chars = QStringLiteral("Zed");
    artists::appendUtf8(chars, std::string_view(utf8.constData(), utf8.size()));
    QCOMPARE(chars, QStringLiteral("Zed") + QString::fromUtf8(utf8));
}

void tst_BandListModel::rowsOverTheTable_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::newRow("1252") << QString();
    QTest::newRow("850") << QStringLiteral("850");
    QTest::newRow("UTF-8") << QStringLiteral("UTF-8");
}

// Taken from the name index, the rows read their names from the records, in the index's order,
// and the search finds what the walk from the top finds.
void tst_BandListModel::rowsOverTheTable()
{
    QFETCH(QString, cpg);
    testsupport::TempCatalogue cat(cpg);
    QVERIFY(cat.isValid());
    for (int i = 0; i < trickyNames.size(); ++i)
        cat.addBand(bandKey(i), trickyNames[i]);
    BandListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto bands = takeRows(cat, model);
    const QStringList inIndexOrder =
        cat.texts(sc::Bands, sc::bands::BandName, sc::bands::NameIndex);
    const std::vector<QString> rows = rowsOf(model);
    QCOMPARE(QStringList(rows.begin(), rows.end()), inIndexOrder);
    for (int r = 0; r < model.size(); ++r)
        QCOMPARE(model.name(r), rows[static_cast<std::size_t>(r)]);
    QStringList probes = trickyNames;
    probes << "b"
           << "B"
           << "bri"
           << "AB\tx" << QStringLiteral("émi") << "stras"
           << "zz"
           << "a";
    for (const QString& text : probes)
        QCOMPARE(model.firstRowNotLess(text), walk(rows, text));
}

// Rows keep what their records held when they were taken, as a list filled then would: a rename
// or a delete in this program, through any cursor, or a rollback changes no row (not even one
// whose record the rollback takes away).
void tst_BandListModel::rowsFollowTheTable()
{
    testsupport::TempCatalogue cat;
    QVERIFY(cat.isValid());
    for (int i = 0; i < trickyNames.size(); ++i)
        cat.addBand(bandKey(i), trickyNames[i]);
    BandListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto bands = takeRows(cat, model);
    const std::vector<QString> taken = rowsOf(model);

    auto other = cat.db()->openTable(std::string(sc::Bands));
    other->setIndex(sc::bands::NameIndex);
    const auto rename = [&](const char* from, const char* to) {
        other->seek(store::SeekOp::Equal, from);
        QVERIFY(!other->noMatch());
        other->edit();
        other->setField(sc::bands::BandName, store::Value(std::string(to)));
        other->update();
    };
    rename("Bravo", "Aaron");
    rename("Aaron", "Zulu"); // the text kept is the one the row was taken with
    {
        store::Transaction t(*cat.db());
        rename("Abba", "Yes");
        other->seek(store::SeekOp::Equal, "emile");
        other->deleteRecord();
    } // rolled back
    other->seek(store::SeekOp::Equal, "Strauss");
    other->deleteRecord();
    QCOMPARE(rowsOf(model), taken);
    QStringList probes = trickyNames;
    probes << "aa"
           << "b"
           << "Z"
           << "zz"
           << "";
    for (const QString& text : probes)
        QCOMPARE(model.firstRowNotLess(text), walk(taken, text));

    const int zed = model.firstRowNotLess("Zed");
    QCOMPARE(model.name(zed), QStringLiteral("Zed"));
    bands->setIndex(sc::bands::NameIndex);
    bands->seek(store::SeekOp::Equal, "Zed");
    bands->deleteRecord();
    model.removeName(zed);
    std::vector<QString> rows = taken;
    rows.erase(rows.begin() + zed);
    QCOMPARE(rowsOf(model), rows);
    for (const QString& text : probes)
        QCOMPARE(model.firstRowNotLess(text), walk(rows, text));

    // Rows taken while a transaction had added a record, which its rollback takes away again.
    BandListModel added;
    std::shared_ptr<store::Cursor> addedBands;
    {
        store::Transaction t(*cat.db());
        cat.addBand(bandKey(99), "Zzz Last");
        addedBands = takeRows(cat, added);
        QCOMPARE(added.name(added.size() - 1), QStringLiteral("Zzz Last"));
    }
    QCOMPARE(added.name(added.size() - 1), QStringLiteral("Zzz Last"));
    QCOMPARE(cat.count(sc::Bands), static_cast<long long>(added.size() - 1));
    const std::vector<QString> left = rowsOf(added);
    for (const QString& text : {QStringLiteral("Zzz"), QStringLiteral("")})
        QCOMPARE(added.firstRowNotLess(text), walk(left, text));
}

// How another program changes the artists: another catalogue of this kind renames one and adds
// one (read back by catching up), or a dBASE tool renames one in place, or packs one away (the
// records after it move down), in the file itself (read back whole).
enum class OtherWrite { Catalogue, RenameInFile, PackInFile };
Q_DECLARE_METATYPE(OtherWrite)

namespace
{
// The file's bytes changed as `change` says, its time moved on so that the change is seen.
void changeFile(const QString& path, const std::function<void(QByteArray&)>& change)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    change(bytes);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                             QFileDevice::FileModificationTime));
}

int headerWord(const QByteArray& bytes, int at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
} // namespace

void tst_BandListModel::rowsOfAnotherProgramsWrite_data()
{
    QTest::addColumn<OtherWrite>("write");
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QString>("now");
    QTest::newRow("another catalogue") << OtherWrite::Catalogue << "Zed"
                                       << "Zedd";
    QTest::newRow("a tool renames in the file") << OtherWrite::RenameInFile << "Zed"
                                                << "Zee";
    QTest::newRow("a tool packs the file") << OtherWrite::PackInFile << "Abba" << QString();
}

// Another program's write, read at this program's next look at the table: the rows follow their
// records, a changed or removed one reads as nothing and the model asks to be read again.
void tst_BandListModel::rowsOfAnotherProgramsWrite()
{
    QFETCH(OtherWrite, write);
    QFETCH(QString, gone);
    QFETCH(QString, now);
    testsupport::TempCatalogue cat;
    QVERIFY(cat.isValid());
    for (int i = 0; i < trickyNames.size(); ++i)
        cat.addBand(bandKey(i), trickyNames[i]);
    BandListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy outdated(&model, &BandListModel::rowsOutdated);
    const auto bands = takeRows(cat, model);
    const std::vector<QString> before = rowsOf(model);
    const QString file = cat.path() + QStringLiteral("/BANDS.dbf");
    const QByteArray padded = gone.toLatin1() + "   ";
    if (write == OtherWrite::Catalogue) {
        const auto elsewhere = store::Catalogue::open(cat.path().toStdString());
        auto theirs = elsewhere->openTable(std::string(sc::Bands));
        theirs->setIndex(sc::bands::NameIndex);
        theirs->seek(store::SeekOp::Equal, gone.toStdString());
        QVERIFY(!theirs->noMatch());
        theirs->edit();
        theirs->setField(sc::bands::BandName, store::Value(now.toStdString()));
        theirs->update();
        theirs->addNew();
        theirs->setField(sc::bands::BandKey, store::Value(bandKey(50).toStdString()));
        theirs->setField(sc::bands::BandName, store::Value(std::string("New")));
        theirs->update();
    } else if (write == OtherWrite::RenameInFile) {
        changeFile(file, [&](QByteArray& bytes) {
            const qsizetype at = bytes.indexOf(padded);
            QVERIFY(at > 0);
            bytes.replace(at, now.size(), now.toLatin1());
        });
    } else {
        changeFile(file, [&](QByteArray& bytes) {
            const qsizetype at = bytes.indexOf(padded);
            QVERIFY(at > 0);
            const int header = headerWord(bytes, 8), length = headerWord(bytes, 10);
            const qsizetype record = (at - header) / length;
            bytes.remove(header + record * length, length);
            const int count = headerWord(bytes, 4) - 1;
            bytes[4] = static_cast<char>(count & 0xFF);
            bytes[5] = static_cast<char>(count >> 8);
        });
    }
    QCOMPARE(rowsOf(model), before); // not looked at yet
    bands->moveFirst();              // this program's next look
    const std::vector<QString> after = rowsOf(model);
    QCOMPARE(after.size(), before.size());
    for (std::size_t r = 0; r < before.size(); ++r)
        QCOMPARE(after[r], before[r] == gone ? QString() : before[r]);
    for (const QString& text : {QStringLiteral("zz"), QStringLiteral("b"), QStringLiteral("")})
        QCOMPARE(model.firstRowNotLess(text), walk(after, text));
    QTRY_COMPARE(outdated.count(), 1);
    takeRows(cat, model);
    const std::vector<QString> again = rowsOf(model);
    QCOMPARE(std::find(again.begin(), again.end(), gone) != again.end(), false);
    if (!now.isEmpty())
        QVERIFY(std::find(again.begin(), again.end(), now) != again.end());
}

QTEST_GUILESS_MAIN(tst_BandListModel)
#include "tst_bandlistmodel.moc"
