/*
 * Tests the compilation rules and the list model on small catalogues made in temporary folders.
 * Folder opens such a catalogue over the failing file system; its helpers write records and read
 * them back, either through the open catalogue or through a second one opened afresh, which shows
 * what has reached the files. The cases cover exact key lookup, deletes that meet a disk error or
 * a foreign write, window geometry, the facts text, and a model whose names and keys are read from
 * the records when asked for.
 */
#include "FailingFileSystem.h"
#include "compilations/CompListRules.h"
#include "compilations/CompilationListModel.h"
#include "compilations/CompilationRecords.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace sc = store::schema;

namespace
{

// A catalogue of its own in a temporary folder, opened over a file system that can fail.
struct Folder {
    // Members are destroyed in reverse order, so db is released first and the folder is removed
    // last.
    QTemporaryDir dir;
    std::shared_ptr<testcompilations::FailingFileSystem> fs =
        std::make_shared<testcompilations::FailingFileSystem>();
    std::shared_ptr<store::Catalogue> db;

    Folder()
    {
        store::createCatalogue(dir.path().toStdString());
        store::Catalogue::Options options;
        options.fileSystem = fs;
        options.flush = false;
        db = store::Catalogue::open(dir.path().toStdString(), options);
    }
    // Hands out a new cursor at each call, so a test can hold one while the helpers walk the same
    // table with another. Without an index name the records come in the order they were written,
    // which the expected lists rely on.
    std::unique_ptr<store::Cursor> table(std::string_view name, std::string_view index = {})
    {
        auto c = db->openTable(std::string(name));
        if (!index.empty())
            c->setIndex(std::string(index));
        return c;
    }
    void addComp(const std::string& key, const std::string& name)
    {
        auto c = table(sc::Comps);
        c->addNew();
        c->setField(sc::comps::CompKey, key);
        c->setField(sc::comps::CompName, name);
        c->update();
    }
    // Leaves the name field unset, where addComp with an empty string would set it.
    void addNamelessComp(const std::string& key)
    {
        auto c = table(sc::Comps);
        c->addNew();
        c->setField(sc::comps::CompKey, key);
        c->update();
    }
    // The artist key is the same in all rows, so the track number is what tells rows of one key
    // apart in the results, as in AB/1 and AB/7.
    void addRow(const std::string& key, int tracks)
    {
        auto c = table(sc::CompTrks);
        c->addNew();
        c->setField(sc::comptrks::CompKey, key);
        c->setField(sc::comptrks::BandKey1, "0000000001");
        c->setField(sc::comptrks::BandTracks, tracks);
        c->update();
    }
    // Keys (with tracks) of every COMPTRKS record, in record order, read from the files afresh.
    QStringList rowsOnDisk() const
    {
        // Opened without the options of db, so neither what db holds in memory nor an armed
        // failure can affect what is read.
        auto fresh = store::Catalogue::open(dir.path().toStdString());
        return rows(*fresh->openTable(sc::CompTrks));
    }
    QStringList rowsInMemory() { return rows(*table(sc::CompTrks)); }
    QStringList compKeys()
    {
        QStringList out;
        for (auto c = table(sc::Comps); !c->eof(); c->moveNext())
            out << QString::fromStdString(c->text(sc::comps::CompKey));
        return out;
    }
    // Walks on from where the cursor stands and leaves it at the end, so it needs a cursor that
    // has just been opened.
    static QStringList rows(store::Cursor& c)
    {
        QStringList out;
        for (; !c.eof(); c.moveNext())
            out << QString::fromStdString(c.text(sc::comptrks::CompKey) + "/" +
                                          c.text(sc::comptrks::BandTracks));
        return out;
    }
};

} // namespace

// A slot ending in _data supplies the cases for the slot it is named after, which then runs once
// for each case. Tests that need a catalogue build their own, so they do not depend on the order
// they run in.
class tst_CompilationLogic : public QObject
{
    Q_OBJECT

private slots:
    void sameIndexKey_data();
    void sameIndexKey();
    void seekFindsTheExactKey_data();
    void seekFindsTheExactKey();
    void deleteRows_data();
    void deleteRows();
    void deleteRowsOfEmptyTable();
    void deleteCompilationTakesItsRows();
    void deleteCompilationNotFound();
    void failedDeleteChangesNothing_data();
    void failedDeleteChangesNothing();
    void deleteWhileAnotherToolAppends();
    void geometry_data();
    void geometry();
    void factsText();
    void modelFill();
    void modelRemoveRow();
    void modelFollowsWritesToTheTable();
    void modelReadsAsAWalkInEachCodePage_data();
    void modelReadsAsAWalkInEachCodePage();
    void failedFillLeavesTheListCleared();
};

void tst_CompilationLogic::sameIndexKey_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "AB1"
                           << "AB1" << true;
    QTest::newRow("letter case") << "ab1"
                                 << "AB1" << true;
    QTest::newRow("trailing blanks") << "AB1   "
                                     << "AB1" << true;
    QTest::newRow("leading blank counts") << " AB1"
                                          << "AB1" << false;
    QTest::newRow("prefix") << "AB"
                            << "AB1" << false;
    QTest::newRow("accented letters")
        << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << QString::fromUtf8("\xc3\x89T\xc3\x89") << true;
    QTest::newRow("empty and blanks") << ""
                                      << "   " << true;
    // Letter case is folded but the accent is not, so these stay two different keys.
    QTest::newRow("the accent counts") << QStringLiteral("ÉTÉ") << "ETE" << false;
}

void tst_CompilationLogic::sameIndexKey()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(store::sameIndexKey(a.toStdString(), b.toStdString()), same);
    // Asked both ways round, because a comparison that stops at the end of its first argument
    // would take AB for AB1 in one order only.
    QCOMPARE(store::sameIndexKey(b.toStdString(), a.toStdString()), same);
}

void tst_CompilationLogic::seekFindsTheExactKey_data()
{
    QTest::addColumn<QString>("key");
    // AB and ab are the same key by store::sameIndexKey, yet they belong to two records here, so
    // the search has to compare the exact text as well.
    QTest::addColumn<QString>("name"); // of the record found; empty: none
    QTest::newRow("upper case") << "AB"
                                << "upper";
    QTest::newRow("lower case, stored after") << "ab"
                                              << "lower";
    // AB and ab both equal this key but for letter case; the search must end with nothing found
    // and not settle for one of them.
    QTest::newRow("mixed case, not stored") << "Ab"
                                            << "";
    QTest::newRow("trailing blank") << "AB "
                                    << "upper";
    QTest::newRow("ten characters") << "ABCDEFGHIJ"
                                    << "ten";
    QTest::newRow("missing") << "ZZ"
                             << "";
    QTest::newRow("prefix of a key") << "ABCDE"
                                     << "";
}

void tst_CompilationLogic::seekFindsTheExactKey()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    Folder f;
    f.addComp("ABCDEFGHIJ", "ten");
    f.addComp("AB", "upper");
    f.addComp("AC", "other");
    f.addComp("ab", "lower");
    // Opened on the name index on purpose: the seek has to change to the key index itself. The
    // last check expects the cursor on that index whether or not a record was found.
    auto comps = f.table(sc::Comps, sc::comps::NameIndex);
    const bool found = compilations::seekCompilationKey(*comps, key.toStdString());
    QCOMPARE(found, !name.isEmpty());
    if (found)
        QCOMPARE(QString::fromStdString(comps->text(sc::comps::CompName)), name);
    QVERIFY(store::sameName(comps->index(), sc::comps::KeyIndex));
}

void tst_CompilationLogic::deleteRows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("deleted");
    // The rows left are listed in record order with their track numbers. In the first case tracks
    // 1, 7 and 8 go, while ab/2 and Ab/9 stay because their letter case differs.
    QTest::addColumn<QStringList>("left");
    // Rows of AB scattered among others, with keys that the index holds beside it.
    QTest::newRow("scattered rows")
        << "AB" << 3 << QStringList{"ab/2", "ABC/4", "AA/6", "Ab/9", "B/10"};
    QTest::newRow("other letter case")
        << "ab" << 1 << QStringList{"AB/1", "ABC/4", "AA/6", "AB/7", "AB/8", "Ab/9", "B/10"};
    QTest::newRow("no rows") << "ZZ" << 0 << QStringList{"AB/1", "ab/2", "ABC/4", "AA/6",
                                                         "AB/7", "AB/8", "Ab/9",  "B/10"};
    // A sorts before the stored keys and is the beginning of several, so deleting by prefix or by
    // the nearest key would take rows here.
    QTest::newRow("before every row")
        << "A" << 0 << QStringList{"AB/1", "ab/2", "ABC/4", "AA/6", "AB/7", "AB/8", "Ab/9", "B/10"};
    // B is the last key in order, so the walk over its rows runs into the end of the index.
    QTest::newRow("last in order")
        << "B" << 1 << QStringList{"AB/1", "ab/2", "ABC/4", "AA/6", "AB/7", "AB/8", "Ab/9"};
}

void tst_CompilationLogic::deleteRows()
{
    QFETCH(QString, key);
    QFETCH(int, deleted);
    QFETCH(QStringList, left);
    Folder f;
    f.addRow("AB", 1);
    f.addRow("ab", 2);
    f.addRow("ABC", 4);
    f.addRow("AA", 6);
    f.addRow("AB", 7);
    f.addRow("AB", 8);
    f.addRow("Ab", 9);
    f.addRow("B", 10);
    auto rows = f.table(sc::CompTrks);
    QCOMPARE(compilations::deleteCompilationRows(*rows, key.toStdString()), deleted);
    // Read through a second cursor of the same catalogue, so the deletes must show beyond the
    // cursor that made them.
    QCOMPARE(f.rowsInMemory(), left);
    // The cursor was opened without an index; the delete sets the key index and leaves it set.
    QVERIFY(store::sameName(rows->index(), sc::comptrks::KeyIndex));
}

void tst_CompilationLogic::deleteRowsOfEmptyTable()
{
    Folder f;
    auto rows = f.table(sc::CompTrks);
    // An empty table gives a count of 0 and no error.
    QCOMPARE(compilations::deleteCompilationRows(*rows, "AB"), 0);
    QCOMPARE(f.rowsInMemory(), QStringList{});
}

void tst_CompilationLogic::deleteCompilationTakesItsRows()
{
    Folder f;
    // Both compilations have one name, so the key alone decides which record goes. The row of K1
    // lies between those of K2 and has to survive.
    f.addComp("K1", "Same name");
    f.addComp("K2", "Same name");
    f.addRow("K2", 1);
    f.addRow("K1", 2);
    f.addRow("K2", 3);
    // The cursor comes in on the name index; the delete must still find K2 by its key.
    auto comps = f.table(sc::Comps, sc::comps::NameIndex);
    auto rows = f.table(sc::CompTrks, sc::comptrks::KeyIndex);
    QCOMPARE(compilations::deleteCompilation(*f.db, *comps, *rows, "K2"),
             compilations::DeleteOutcome::Deleted);
    QCOMPARE(f.compKeys(), QStringList{"K1"});
    QCOMPARE(f.rowsInMemory(), QStringList{"K1/2"});
    // Read from the files as well as from memory, which shows that the transaction was committed
    // and not just applied to the open catalogue.
    QCOMPARE(f.rowsOnDisk(), QStringList{"K1/2"});
    QVERIFY(!f.db->inTransaction());
}

void tst_CompilationLogic::deleteCompilationNotFound()
{
    Folder f;
    f.addComp("K1", "One");
    f.addRow("k1", 5); // another compilation's rows, by letter case
    auto comps = f.table(sc::Comps);
    auto rows = f.table(sc::CompTrks);
    // K1 would match k1 if letter case were ignored, so NotFound shows an exact comparison. The
    // row k1/5 does match the key exactly and still stays, because rows are not deleted without
    // their compilation's record.
    QCOMPARE(compilations::deleteCompilation(*f.db, *comps, *rows, "k1"),
             compilations::DeleteOutcome::NotFound);
    QCOMPARE(f.compKeys(), QStringList{"K1"});
    QCOMPARE(f.rowsOnDisk(), QStringList{"k1/5"});
    QVERIFY(!f.db->inTransaction());
}

void tst_CompilationLogic::failedDeleteChangesNothing_data()
{
    // Each case refuses the writes of one of the two tables, so the delete has to be undone
    // whichever table the error comes from.
    QTest::addColumn<QString>("failingTable");
    QTest::newRow("rows cannot be written")
        << QString::fromUtf8(sc::CompTrks.data(), sc::CompTrks.size());
    QTest::newRow("record cannot be written")
        << QString::fromUtf8(sc::Comps.data(), sc::Comps.size());
}

void tst_CompilationLogic::failedDeleteChangesNothing()
{
    QFETCH(QString, failingTable);
    Folder f;
    f.addComp("K1", "One");
    f.addComp("K2", "Two");
    f.addRow("K1", 1);
    f.addRow("K2", 2);
    f.addRow("K1", 3);
    auto comps = f.table(sc::Comps, sc::comps::NameIndex);
    auto rows = f.table(sc::CompTrks, sc::comptrks::KeyIndex);
    // Set after the records have been added, since those writes go through the same file system
    // and would be refused too.
    f.fs->failingTable = failingTable.toStdString();
    f.fs->armed = true;
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             compilations::deleteCompilation(*f.db, *comps, *rows, "K1"));
    f.fs->armed = false;
    const QStringList allRows{"K1/1", "K2/2", "K1/3"};
    QCOMPARE(f.compKeys(), (QStringList{"K1", "K2"}));
    // The error must take the deletes back in the open catalogue as well as keep them from the
    // files, or the two would disagree from here on.
    QCOMPARE(f.rowsInMemory(), allRows);
    QCOMPARE(f.rowsOnDisk(), allRows);
    QVERIFY(!f.db->inTransaction());
    // And the same delete goes through once the disk works again.
    QCOMPARE(compilations::deleteCompilation(*f.db, *comps, *rows, "K1"),
             compilations::DeleteOutcome::Deleted);
    QCOMPARE(f.rowsOnDisk(), QStringList{"K2/2"});
}

// Another tool appends a row while the delete's transaction is open: the commit sees it, saves
// nothing, and the delete asked again takes the new row of the compilation too.
void tst_CompilationLogic::deleteWhileAnotherToolAppends()
{
    Folder f;
    f.addComp("K1", "One");
    f.addComp("K2", "Two");
    f.addRow("K1", 1);
    f.addRow("K2", 2);
    f.addRow("K1", 3);
    auto comps = f.table(sc::Comps, sc::comps::NameIndex);
    auto rows = f.table(sc::CompTrks, sc::comptrks::KeyIndex);
    // Set after the rows have been added, so that writing them cannot use up the single call of
    // the callback before the delete starts.
    f.fs->changedTable = std::string(sc::CompTrks);
    f.fs->otherProgram = [](const std::string& path) {
        // The helper copies the last record, K1/3, so the foreign row belongs to the very
        // compilation that is being deleted.
        QVERIFY(testcompilations::appendLikeAnotherTool(path));
    };
    QString error;
    try {
        // If nothing is thrown, the error text stays empty and the comparison below fails, so no
        // separate check is needed.
        compilations::deleteCompilation(*f.db, *comps, *rows, "K1");
    } catch (const store::StoreError& e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, "Cannot save the changes to the catalogue \"" + f.dir.path() +
                        "\": another program changed the table \"COMPTRKS.dbf\" meanwhile. "
                        "Nothing was saved; the table was read again, so the changes can simply "
                        "be saved again.");
    // K1/3 stands twice: once as written by the test and once as appended. Seeing it in memory too
    // shows that the open catalogue has read the table again.
    const QStringList withAppended{"K1/1", "K2/2", "K1/3", "K1/3"};
    QCOMPARE(f.compKeys(), (QStringList{"K1", "K2"}));
    QCOMPARE(f.rowsInMemory(), withAppended);
    QCOMPARE(f.rowsOnDisk(), withAppended);
    QVERIFY(!f.db->inTransaction());
    // The callback has been used up, so nothing interferes this time. Three rows of K1 go, the
    // appended one among them, and K2/2 is left.
    QCOMPARE(compilations::deleteCompilation(*f.db, *comps, *rows, "K1"),
             compilations::DeleteOutcome::Deleted);
    QCOMPARE(f.rowsOnDisk(), QStringList{"K2/2"});
    QCOMPARE(f.compKeys(), QStringList{"K2"});
}

void tst_CompilationLogic::geometry_data()
{
    // For the roomy case the buttons start at 8000 - 1560 - 240 = 6200. The list begins at 240 and
    // ends 240 before the buttons, so it is 6200 - 480 = 5720 wide. Its height is 1180 less than
    // the window's: 6000 - 1180 = 4820.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    QTest::addColumn<int>("buttonLeft");
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<int>("listHeight");
    // Design offsets: list at 240 from the left and top, buttons 1560 wide.
    QTest::newRow("roomy") << 8000 << 6000 << 8000 << 6000 << 6200 << 5720 << 4820;
    QTest::newRow("at the minimum") << 5000 << 4155 << 5000 << 4155 << 3200 << 2720 << 2975;
    // Width and height are raised to their minimum separately, and the rest follows from the
    // raised size: a width of 3000 counts as 5000 and gives 5000 - 1560 - 240 = 3200 for the
    // buttons, while the height stays 6000.
    QTest::newRow("too narrow") << 3000 << 6000 << 5000 << 6000 << 3200 << 2720 << 4820;
    QTest::newRow("too low") << 8000 << 1000 << 8000 << 4155 << 6200 << 5720 << 2975;
    QTest::newRow("too small both ways") << 15 << 15 << 5000 << 4155 << 3200 << 2720 << 2975;
}

void tst_CompilationLogic::geometry()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const auto g = compilations::compListGeometry(width, height, 240, 240, 1560);
    // QTEST compares with the data column of the given name, so the expected values need no
    // QFETCH.
    QTEST(g.windowWidth, "expectedWidth");
    QTEST(g.windowHeight, "expectedHeight");
    QTEST(g.buttonLeft, "buttonLeft");
    QTEST(g.listWidth, "listWidth");
    QTEST(g.listHeight, "listHeight");
}

void tst_CompilationLogic::factsText()
{
    // The caller passes the line break in. The counts are written as plain digits: 100000 in the
    // second check has no thousands separator.
    QCOMPARE(compilations::factsText(QStringLiteral("\r\n"), 0, 0),
             QStringLiteral(
                 "Fascinating Facts...\r\n\r\nCompilations on File: 0\r\nTracks on file: 0\r\n"));
    QCOMPARE(
        compilations::factsText(QStringLiteral("\r\n"), 12, 100000),
        QStringLiteral(
            "Fascinating Facts...\r\n\r\nCompilations on File: 12\r\nTracks on file: 100000\r\n"));
}

void tst_CompilationLogic::modelFill()
{
    Folder f;
    f.addComp("K3", "Chill");
    f.addComp("K1", "ambient");
    f.addNamelessComp("K9");
    f.addComp("K2", "Chill");
    f.addComp("K4", "Beat");
    compilations::CompilationListModel model;
    // Listens to the model's signals and checks the rules of the item model interface at each
    // change, so a fill or removal that announces its rows wrongly fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Handed over on the key index; fill has to put the cursor on the name index to get the rows
    // in name order.
    std::shared_ptr<store::Cursor> comps = f.table(sc::Comps, sc::comps::KeyIndex);
    model.fill(comps);
    QStringList names, keys;
    for (int r = 0; r < model.rowCount(); ++r) {
        names << model.data(model.index(r)).toString();
        keys << model.data(model.index(r), compilations::CompilationListModel::KeyRole).toString();
    }
    // Name order, letter case ignored; equal names in the order they were written. A blank name
    // reads as empty text and stays reachable as an empty row.
    QCOMPARE(names, (QStringList{"", "ambient", "Beat", "Chill", "Chill"}));
    // K3 comes before K2 although its key is greater, because it was written first.
    QCOMPARE(keys, (QStringList{"K9", "K1", "K4", "K3", "K2"}));
    QVERIFY(store::sameName(comps->index(), sc::comps::NameIndex));
    // Refilling replaces the rows.
    f.addComp("K5", "Zed");
    // Five old records and Zed make 6; a fill that added to the old rows would give 11.
    model.fill(comps);
    QCOMPARE(model.rowCount(), 6);
}

void tst_CompilationLogic::modelRemoveRow()
{
    Folder f;
    f.addComp("K1", "A");
    f.addComp("K2", "B");
    f.addComp("K3", "C");
    compilations::CompilationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The test keeps no pointer to this cursor, so whatever the model needs of it later the model
    // has to hold itself.
    model.fill(f.table(sc::Comps));
    QVERIFY(model.removeRow(1));
    QCOMPARE(model.rowCount(), 2);
    // The row behind the removed one moves up, so K3 is now at 1.
    QCOMPARE(model.row(1).key, QStringLiteral("K3"));
    QVERIFY(model.index(1).isValid() && !model.index(2).isValid()); // an index for each row left
    QVERIFY(!model.removeRow(2));
    // Of the three rows asked for only two exist. The request is refused as a whole and does not
    // remove those two.
    QVERIFY(!model.removeRows(0, 3));
    QCOMPARE(model.rowCount(), 2);
}

// The rows are the name index's records, each name and key read when asked for: this program's
// rename and delete leave them as taken; another program's change makes its row read as nothing
// and asks, once and not while the rows are being read, for the rows to be read again.
void tst_CompilationLogic::modelFollowsWritesToTheTable()
{
    Folder f;
    f.addComp("K1", "Alpha");
    f.addComp("K2", "Beta");
    f.addComp("K3", "Gamma");
    compilations::CompilationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Counts how often the model asks for its rows to be read again.
    QSignalSpy outdated(&model, &compilations::CompilationListModel::rowsOutdated);
    std::shared_ptr<store::Cursor> comps = f.table(sc::Comps);
    model.fill(comps);
    const auto rows = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r)).toString() + "/" +
                       model.data(model.index(r), compilations::CompilationListModel::KeyRole)
                           .toString();
        return out;
    };
    // Renames the record, or deletes it when name is null. QVERIFY leaves only the lambda, so
    // after a failure the test is marked as failed but runs on.
    const auto change = [](store::Cursor& c, const std::string& key, const char* name) {
        QVERIFY(compilations::seekCompilationKey(c, key));
        if (!name) {
            c.deleteRecord();
            return;
        }
        c.edit();
        c.setField(sc::comps::CompName, store::Value(std::string(name)));
        c.update();
    };
    {
        // Written through the catalogue the model reads from, so these are the program's own
        // changes: the rows go on reading Beta and Gamma although K2 is now Zulu and K3 is
        // deleted.
        auto mine = f.table(sc::Comps);
        change(*mine, "K2", "Zulu");
        change(*mine, "K3", nullptr);
    }
    QCOMPARE(rows(), (QStringList{"Alpha/K1", "Beta/K2", "Gamma/K3"}));
    QVERIFY(!model.recordGone(2));
    // Lets queued calls run first, so a count of 0 means that no request was made and not that one
    // is still waiting.
    QCoreApplication::processEvents();
    QCOMPARE(outdated.count(), 0);

    {
        // A second catalogue on the same folder plays the other program; its write reaches the
        // model only through the files.
        const auto other = store::Catalogue::open(f.dir.path().toStdString());
        change(*other->openTable(sc::Comps), "K1", "Omega");
    }
    f.table(sc::Comps)->moveFirst(); // this program's next look at the table
    QCOMPARE(rows(), (QStringList{"/", "Beta/K2", "Gamma/K3"}));
    QCOMPARE(model.row(0).key, QString());
    QVERIFY(model.recordGone(0));
    QVERIFY(!model.recordGone(1));
    // Still 0 although the outdated row has been read: the request waits for the event loop, so a
    // refill cannot take rows away from a view that is in the middle of reading them.
    QCOMPARE(outdated.count(), 0);
    QCoreApplication::processEvents();
    // Reading the outdated row again must not bring a second request, so the count stays at 1.
    rows();
    QCoreApplication::processEvents();
    QCOMPARE(outdated.count(), 1);

    // The refill picks up all three changes: K1 reads Omega, K2 reads Zulu, and K3 is gone, which
    // leaves two rows.
    model.fill(comps);
    QCOMPARE(rows(), (QStringList{"Omega/K1", "Zulu/K2"}));
    QVERIFY(!model.recordGone(0));
}

void tst_CompilationLogic::modelReadsAsAWalkInEachCodePage_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::newRow("1252") << QString();
    QTest::newRow("850") << QStringLiteral("850");
    QTest::newRow("UTF-8") << QStringLiteral("UTF-8");
}

// Read from the records when shown, the rows are those a walk of the name index reads through
// the fields, names and keys alike: accented names, a blank one, and one holding bytes the code
// page cannot read, written by another tool.
void tst_CompilationLogic::modelReadsAsAWalkInEachCodePage()
{
    QFETCH(QString, cpg);
    testsupport::TempCatalogue cat(cpg);
    QVERIFY(cat.isValid());
    const QStringList names{QStringLiteral("Ärger"),
                            "abba",
                            QStringLiteral("Zoë"),
                            "",
                            QStringLiteral("éclair"),
                            "Bravo",
                            "brokenXY"};
    for (int i = 0; i < names.size(); ++i)
        cat.addComp(QStringLiteral("K%1").arg(i), names[i]);
    {
        QFile file(cat.path() + "/COMPS.dbf");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Plain ASCII letters are the same bytes in all three code pages, so the name can be found
        // in the raw file whichever one is in use.
        const qsizetype at = bytes.indexOf("brokenXY");
        QVERIFY(at > 0);
        // Replaces the X and Y of brokenXY in place, so no record moves or changes its length. In
        // UTF-8 the byte 0xFF never occurs and 0x81 cannot begin a character.
        bytes[at + 6] = '\x81';
        bytes[at + 7] = '\xFF';
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Opened after the raw write, so this catalogue reads the changed bytes from the start.
    const auto db = store::Catalogue::open(cat.path().toStdString());
    compilations::CompilationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.fill(db->openTable(sc::Comps));
    QStringList shown, walked;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.name(r) + "/" + model.key(r);
    auto walk = db->openTable(sc::Comps);
    walk->setIndex(sc::comps::NameIndex);
    for (; !walk->eof(); walk->moveNext()) {
        const store::Value name = walk->field(sc::comps::CompName);
        // Passes over a null name. The blank name is not lost this way, as the size check below
        // wants all seven rows.
        if (!name.isNull())
            walked << QString::fromStdString(name.toText()) + "/" +
                          QString::fromStdString(walk->text(sc::comps::CompKey));
    }
    QCOMPARE(shown, walked);
    QCOMPARE(shown.size(), names.size());
    if (cpg == QStringLiteral("UTF-8")) // shown, its unreadable bytes replaced
        QVERIFY(shown.filter(QStringLiteral("broken\uFFFD")).size() == 1);
}

void tst_CompilationLogic::failedFillLeavesTheListCleared()
{
    Folder f;
    f.addComp("K1", "A");
    compilations::CompilationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.fill(f.table(sc::Comps));
    // There is one row to begin with, so the 0 at the end shows a cleared list and not one that
    // was empty all along.
    QCOMPARE(model.rowCount(), 1);
    std::shared_ptr<store::Cursor> closed = f.table(sc::Comps);
    closed->close();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, model.fill(closed));
    QCOMPARE(model.rowCount(), 0); // cleared, as a refill first clears the list
}

// Supplies main and the application object. The moc output is included below because the class
// with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(tst_CompilationLogic)
#include "tst_compilationlogic.moc"
