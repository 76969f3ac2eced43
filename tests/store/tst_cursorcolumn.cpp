// Many records at once: a field set in many records, the text columns a table keeps for its
// walks.
#include "StoreFixture.h"
#include "store/Collation.h"
#include "store/ExactKey.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextColumn.h"

#include <QDir>
#include <QtTest>

#include <set>
#include <string>
#include <vector>

using namespace store;

class TestCursorColumn : public QObject
{
    Q_OBJECT

private slots:
    void fieldSetInManyRecordsAtOnce_data();
    void fieldSetInManyRecordsAtOnce();
    void textColumnIsTheWalkWhileTheTableStays();
    void textColumnOfALargeTableIsTheWalk_data();
    void textColumnOfALargeTableIsTheWalk();
};

namespace
{
// BANDS with names in runs that hold letter-case variants, across many blocks of the index, and
// some records deleted.
std::shared_ptr<Catalogue> namesInRuns(StoreFixture& fx)
{
    const std::vector<std::string> names = {"Alpha", "ALPHA", "Beta",  "alpha", "Gamma",
                                            "Beta",  "Delta", "Alpha", "gamma"};
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    db->begin();
    for (int i = 0; i < 5000; ++i)
        StoreFixture::addBand(*c, std::to_string(i), names[std::size_t(i) % names.size()]);
    db->commit();
    c->setIndex("");
    db->begin();
    for (int i = 0; !c->eof(); ++i, c->moveNext())
        if (i % 11 == 5)
            c->deleteRecord();
    db->commit();
    return db;
}

QByteArray recordBytes(const StoreFixture& fx)
{
    const QStringList files = QDir(QString::fromStdString(fx.folder()))
                                  .entryList({"BANDS.dbf"}, QDir::Files | QDir::CaseSensitive);
    return files.isEmpty() ? QByteArray() : fx.readFile(files.front()).mid(32);
}
} // namespace

void TestCursorColumn::fieldSetInManyRecordsAtOnce_data()
{
    QTest::addColumn<QStringList>("keys"); // the records whose name is exactly one of these
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withDeleted"); // a deleted record among them: refused

    QTest::newRow("one name to a new one") << QStringList{"Beta"} << "Zeta" << false;
    QTest::newRow("to a letter-case variant in its own run")
        << QStringList{"Alpha"} << "ALPHA" << false;
    QTest::newRow("into a run of variants") << QStringList{"Gamma", "gamma"} << "alpha" << false;
    QTest::newRow("some hold the value already")
        << QStringList{"Beta", "ALPHA", "Delta"} << "ALPHA" << false;
    QTest::newRow("to the first of all") << QStringList{"Delta"} << "Aardvark" << false;
    QTest::newRow("a name no record holds") << QStringList{"Omega"} << "Beta" << false;
    QTest::newRow("a deleted record among them") << QStringList{"Beta"} << "Zeta" << true;
}

void TestCursorColumn::fieldSetInManyRecordsAtOnce()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, value);
    QFETCH(bool, withDeleted);
    // The same change written at once and one record at a time leaves the same table.
    StoreFixture atOnce, oneByOne;
    auto db = namesInRuns(atOnce);
    auto reference = namesInRuns(oneByOne);
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    RecordNumbers records;
    // Looked up together (out of order, one twice, one in another case), as one by one.
    std::vector<std::string> together;
    for (const QString& key : keys)
        together.push_back(key.toStdString());
    together.insert(together.begin(), "gamma");
    together.push_back(together.back() + "   ");
    std::reverse(together.begin(), together.end());
    const std::vector<RecordNumbers> all = c->recordsWithKeys(together);
    QCOMPARE(all.size(), together.size());
    for (std::size_t i = 0; i < together.size(); ++i)
        QCOMPARE(all[i].records, c->recordsWithKey(together[i]).records);
    for (const QString& key : keys) {
        const RecordNumbers found = c->recordsWithKey(key.toStdString());
        records.generation = found.generation;
        records.records.insert(records.records.end(), found.records.begin(), found.records.end());
        // Exactly the records a walk of the run of equal keys finds.
        std::vector<std::uint32_t> walked;
        forEachExactKey(*c, "BANDNAME", key.toStdString() + "  ", schema::bands::NameWidth, [&] {
            walked.push_back(static_cast<std::uint32_t>(c->recordNumber()));
            return true;
        });
        QCOMPARE(found.records, walked);
    }
    const auto before = recordBytes(atOnce);
    if (withDeleted) {
        records.records.push_back(5);
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 c->setFieldIn(records, "BANDNAME", value.toStdString()));
        QCOMPARE(recordBytes(atOnce), before);
        QCOMPARE(c->verify(), std::string());
        return;
    }
    c->setFieldIn(records, "BANDNAME", value.toStdString());

    auto r = reference->openTable("BANDS");
    r->setIndex("");
    const std::set<std::uint32_t> chosen(records.records.begin(), records.records.end());
    reference->begin();
    for (; !r->eof(); r->moveNext())
        if (chosen.count(static_cast<std::uint32_t>(r->recordNumber()))) {
            r->edit();
            r->setField("BANDNAME", value.toStdString());
            r->update();
        }
    reference->commit();

    QCOMPARE(c->verify(), std::string());
    QCOMPARE(recordBytes(atOnce), recordBytes(oneByOne));
    for (const char* index : {"BANDSNAM", ""}) {
        c->setIndex(index);
        r->setIndex(index);
        QCOMPARE(c->recordsInOrder(), r->recordsInOrder());
        QCOMPARE(column(*c, "BANDNAME"), column(*r, "BANDNAME"));
    }
    QCOMPARE(c->texts(records, "BANDNAME"),
             std::vector<std::string>(records.records.size(), value.toStdString()));
}

// The names a table keeps for its walks: those a walk reads, in the order's order, and read again
// once anything (a write here, another program's commit) may have changed them.
void TestCursorColumn::textColumnIsTheWalkWhileTheTableStays()
{
    StoreFixture fx;
    auto db = bandsOf(fx, {"Coral", "", "Björk", "alpha", "ÅSA"});
    auto c = db->openTable("BANDS", OpenMode::ReadOnly);
    std::size_t nameField = 0;
    while (c->fields()[nameField].name != "BANDNAME")
        ++nameField;
    const auto texts = [](const TextColumn& column) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < column.size(); ++row)
            out.emplace_back(column.text(row));
        return out;
    };
    for (const char* order : {"BANDSNAM", ""}) {
        c->setIndex(order);
        const std::vector<std::string> walked = column(*c, "BANDNAME");
        c->setIndex(order);
        const auto names = c->textColumn(nameField);
        QVERIFY(names);
        QCOMPARE(texts(*names), walked);
        QVERIFY(c->eof());                         // as the walk leaves it
        QCOMPARE(c->textColumn(nameField), names); // kept, nothing read again
    }
    c->setIndex("BANDSNAM");
    const auto before = c->textColumn(nameField);
    auto writer = db->openTable("BANDS");
    StoreFixture::addBand(*writer, "2000000000", "Abba");
    const auto written = c->textColumn(nameField);
    QCOMPARE(texts(*written),
             (std::vector<std::string>{"", "Abba", "alpha", "ÅSA", "Björk", "Coral"}));
    QCOMPARE(texts(*before).size(), std::size_t{5}); // what an earlier search holds stays
    {
        auto other = fx.open(); // another program's commit
        auto theirs = other->openTable("BANDS");
        theirs->setIndex("BANDSNAM");
        theirs->seek(SeekOp::Equal, "Coral");
        theirs->edit();
        theirs->setField("BANDNAME", std::string("Aaron"));
        theirs->update();
    }
    c->setIndex("BANDSNAM");
    const std::vector<std::string> walked = column(*c, "BANDNAME");
    QCOMPARE(walked.at(1), std::string("Aaron"));
    c->setIndex("BANDSNAM");
    QCOMPARE(texts(*c->textColumn(nameField)), walked);
    // Only what a walk reads straight from the bytes: not a number (nor a memo).
    auto rows = db->openTable("COMPTRKS", OpenMode::ReadOnly);
    const auto fields = rows->fields();
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f].type != FieldType::Character)
            QVERIFY(!rows->textColumn(f));
    QCOMPARE(c->verify(), std::string());
}

void TestCursorColumn::textColumnOfALargeTableIsTheWalk_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleteEvery");
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    QTest::newRow("Windows-1252, just enough for threads") << "" << from << 0;
    QTest::newRow("UTF-8, a third deleted") << "UTF-8" << 2 * from + 3 << 3;
    QTest::newRow("UTF-8, one short of threads") << "UTF-8" << from - 1 << 0;
}

// A column made by threads sharing the rows is the one a walk reads: every text and letter key
// in its row, the rows beyond the Latin letters, and the same warnings for the names that could
// not be read, once each.
void TestCursorColumn::textColumnOfALargeTableIsTheWalk()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    QFETCH(int, deleteEvery);
    StoreFixture fx;
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), deleteEvery));
    auto walking = fx.open();
    auto w = walking->openTable("BANDS", OpenMode::ReadOnly);
    w->setIndex("BANDSNAM");
    const std::vector<std::string> walked = column(*w, "BANDNAME");
    std::vector<std::string> keys;
    std::vector<std::uint32_t> beyondLatin;
    for (std::size_t row = 0; row < walked.size(); ++row) {
        keys.emplace_back();
        if (collation::appendLetterKey(keys.back(), walked[row]))
            beyondLatin.push_back(static_cast<std::uint32_t>(row));
    }
    QVERIFY(!beyondLatin.empty() || cpg.isEmpty());
    QVERIFY(!walking->warnings().empty() || cpg.isEmpty()); // bytes UTF-8 cannot read

    for (const bool letters : {true, false}) {
        auto db = fx.open();
        auto c = db->openTable("BANDS", OpenMode::ReadOnly);
        std::size_t nameField = 0;
        while (c->fields()[nameField].name != "BANDNAME")
            ++nameField;
        c->setIndex("BANDSNAM");
        const auto names = c->textColumn(nameField, letters);
        QVERIFY(names);
        QCOMPARE(names->size(), walked.size());
        const TextColumn::Letters& made = names->letters();
        for (std::size_t row = 0; row < walked.size(); ++row) {
            QVERIFY2(names->text(row) == walked[row], qPrintable(QString::number(row)));
            QVERIFY2(made.key(row) == keys[row], qPrintable(QString::number(row)));
        }
        QVERIFY(made.beyondLatin == beyondLatin);
        // A search of every key, share by share, finds the rows a search of each key finds.
        for (const char* text : {"a", "ss", "n b", "9"}) {
            const std::string pattern = collation::letterKey(text);
            std::vector<std::uint32_t> found, expected;
            made.rowsHolding(pattern, found);
            for (std::size_t row = 0; row < keys.size(); ++row)
                if (collation::holdsLetters(keys[row], pattern))
                    expected.push_back(static_cast<std::uint32_t>(row));
            QVERIFY2(found == expected, text);
        }
        QVERIFY(db->warnings() == walking->warnings());
    }
}

QTEST_GUILESS_MAIN(TestCursorColumn)
#include "tst_cursorcolumn.moc"
