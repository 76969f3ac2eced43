/*
 * Checks how a QuerySource turns a connection string and a SELECT text into a filtered, editable
 * list of rows over one table. The parsing tests need no folder: they feed text to
 * ConnectionSettings and RecordSourceQuery and compare either the parsed parts or the exact
 * refusal. The other tests fill a folder of their own through StoreFixture, open a query on it and
 * usually hand it the same catalogue, so that writes by another cursor can be told from writes by
 * a second catalogue on that folder. Such writes may change what a listed row shows, but the list
 * takes in new rows and a new order only at requery(). The large-table tests compare the filter
 * with a plain test of one name after another.
 */
#include "StoreFixture.h"
#include "store/Collation.h"
#include "store/FieldShares.h"
#include "store/IndexSort.h"
#include "store/QuerySource.h"
#include "store/StoreError.h"

#include <QtTest>

#include <functional>

using namespace store;

namespace
{

// Ends at "Initial Catalog=" so that a test completes the string by appending a folder.
// "Read|Write" parses as not read-only, which the tests that add, edit and delete rely on.
const std::string Prefix =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Mode=Read|Write;"
    "Initial Catalog=";
// Ordered by name, which RecordSourceQuery resolves to the index BANDSNAM, so the expected lists
// in the tests are in name order and not in the order the records were added.
const std::string Bands = "SELECT * FROM BANDS ORDER BY BANDNAME";

// Every shown row's name, in order.
QStringList names(const QuerySource& q)
{
    // Reads through textAt(), which takes a row number, so the current row stays where the test
    // left it. A row whose record is gone contributes QuerySource::DeletedText and is not skipped.
    QStringList out;
    for (std::int64_t r = 0; r < q.rowCount(); ++r)
        out.push_back(QString::fromStdString(q.textAt(r, "BANDNAME")));
    return out;
}

using Names = QStringList;

// The message of the StoreError the action raises; "" when it raises none.
QString errorOf(const std::function<void()>& action)
{
    // Only a StoreError is turned into text. Another exception leaves this function and fails the
    // running test, so a wrong kind of error can't pass for a refusal.
    try {
        action();
    } catch (const StoreError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

// Match is the type of a data column below, and QTest::addColumn and QFETCH need it known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(QuerySource::Match)

class TestQuerySource : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test itself: it fills the table for the slot of the same name without the
    // ending, which then runs once per row.
    void connectionStrings_data();
    void connectionStrings();
    void refusedConnectionStrings_data();
    void refusedConnectionStrings();
    void recordSources_data();
    void recordSources();
    void refusedRecordSources_data();
    void refusedRecordSources();
    void missingFolderOrTable();
    void sharesTheCatalogueOfTheSameFolderOnly();
    void rowsInNameOrder();
    void filterTakesTheTextLiterally_data();
    void filterTakesTheTextLiterally();
    void narrowingWideningAndSwitchingTheMatch();
    void filterOnAnotherField();
    void requeryKeepsTheFilterAndSeesNewRecords();
    void deleteCurrent();
    void appendAndEdit();
    void editLeavesUnsetFieldsAsTheyWere();
    void bookmarkAfterRequery();
    void navigation();
    void rowDeletedElsewhere();
    void bookmarksThroughAnotherProgramsWrite();
    void readOnlyRefusesWrites();
    void foldCase_data();
    void foldCase();
    void filterOfALargeTableIsEachNameTested_data();
    void filterOfALargeTableIsEachNameTested();
    void filterTestsTheRecordsAsTheyAreNow_data();
    void filterTestsTheRecordsAsTheyAreNow();
    void largeTableTypedOnThroughWrites_data();
    void largeTableTypedOnThroughWrites();

private:
    // Adds the bands in the order given, with keys counting up from 1000000000, so a key tells the
    // place in the list and not the place in name order. The catalogue is returned so that the
    // caller can share it with a query and open further cursors on it.
    std::shared_ptr<Catalogue> withBands(StoreFixture& fx, const Names& list)
    {
        auto db = fx.open();
        auto c = db->openTable("BANDS");
        int k = 0;
        for (const auto& n : list)
            StoreFixture::addBand(*c, std::to_string(1000000000 + k++), n.toStdString());
        return db;
    }
};

void TestQuerySource::connectionStrings_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("as the grid builds it")
        << QString::fromStdString(Prefix + "/data/vantor") << "/data/vantor" << false;
    // Setting names and values are matched without regard to case or surrounding blanks, the
    // provider is accepted without its ".1", and a closing semicolon adds no empty setting. Mode
    // "read" alone is what makes the result read-only.
    QTest::newRow("case and blanks free")
        << " provider = msdasql ; DATA SOURCE=dbase files;mode=read ; initial catalog= /x/y ;"
        << "/x/y" << true;
    // Inside quotes a semicolon belongs to the value and a doubled quote means one quote: the
    // value written "/a;b ""c""" is read as /a;b "c".
    QTest::newRow("quoted folder holding ; and a quote")
        << "Initial Catalog=\"/a;b \"\"c\"\"\";Mode=Write"
        << "/a;b \"c\"" << false;
    // Provider, data source and mode may all be left out. Without a mode the rows can be written.
    QTest::newRow("folder alone") << "Initial Catalog=D:\\VANTOR"
                                  << "D:\\VANTOR" << false;
}

void TestQuerySource::connectionStrings()
{
    QFETCH(QString, connection);
    QFETCH(QString, folder);
    QFETCH(bool, readOnly);
    const ConnectionSettings s = ConnectionSettings::parse(connection.toStdString());
    QCOMPARE(QString::fromStdString(s.folder), folder);
    QCOMPARE(s.readOnly, readOnly);
}

void TestQuerySource::refusedConnectionStrings_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("reason");
    // A setting that is absent and one that is present but blank are told apart: this row gets "is
    // missing", the next, whose value is only blanks, gets "names no folder".
    QTest::newRow("no folder") << "Provider=MSDASQL.1;Data Source=dBASE Files"
                               << "Initial Catalog, the catalogue folder, is missing";
    QTest::newRow("empty folder") << "Initial Catalog=  "
                                  << "Initial Catalog names no folder";
    QTest::newRow("other provider") << "Provider=Microsoft.Jet.OLEDB.4.0;Initial Catalog=/x"
                                    << "the provider Microsoft.Jet.OLEDB.4.0 is not offered";
    QTest::newRow("other data source") << "Data Source=Excel Files;Initial Catalog=/x"
                                       << "the data source Excel Files is not offered";
    QTest::newRow("unknown setting") << "User ID=admin;Initial Catalog=/x"
                                     << "the setting User ID is not known";
    QTest::newRow("bare word") << "dBASE;Initial Catalog=/x"
                               << "\"dBASE\" is not of the form name=value";
    // The second spelling differs in case, so the duplicate is found by the case-free name, while
    // the message quotes the name as it was written the second time.
    QTest::newRow("given twice") << "Initial Catalog=/x;initial catalog=/y"
                                 << "initial catalog is given twice";
    QTest::newRow("open quote") << "Initial Catalog=\"/x"
                                << "the value of Initial Catalog has no closing quote";
    QTest::newRow("mode") << "Mode=Share Exclusive;Initial Catalog=/x"
                          << "the mode Share Exclusive is not offered";
    // An empty string is no syntax error of its own. It simply holds no settings, so it fails on
    // the one setting that is required, the folder.
    QTest::newRow("empty") << ""
                           << "Initial Catalog, the catalogue folder, is missing";
}

void TestQuerySource::refusedConnectionStrings()
{
    QFETCH(QString, connection);
    QFETCH(QString, reason);
    const QString error = errorOf([&] { ConnectionSettings::parse(connection.toStdString()); });
    // The whole message is compared, so the connection string has to be repeated in it exactly as
    // given, blanks and quotes included.
    QCOMPARE(error,
             "The connection string \"" + connection + "\" is not understood: " + reason + ".");
}

void TestQuerySource::recordSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::newRow("the grid's") << QString::fromStdString(Bands) << "BANDS"
                                << "BANDSNAM";
    // Keywords match in either case, the blank after the star may be missing, a line break counts
    // as a blank, and brackets, ASC and a final semicolon are accepted. The table name is kept as
    // written, "bands", while the index name comes out in its own spelling.
    QTest::newRow("free form") << "  select *from [bands]\n order  by bandname asc ;"
                               << "bands"
                               << "BANDSNAM";
    // Without ORDER BY the index name is empty, which means the order of the records. Cursors use
    // the same convention, as setIndex("") further down shows.
    QTest::newRow("record order") << "SELECT * FROM COMPS"
                                  << "COMPS"
                                  << "";
    QTest::newRow("by key") << "SELECT * FROM BANDS ORDER BY BANDKEY"
                            << "BANDS"
                            << "BANDSKEY";
}

void TestQuerySource::recordSources()
{
    QFETCH(QString, source);
    QFETCH(QString, table);
    QFETCH(QString, index);
    const RecordSourceQuery q = RecordSourceQuery::parse(source.toStdString());
    QCOMPARE(QString::fromStdString(q.table), table);
    QCOMPARE(QString::fromStdString(q.index), index);
}

void TestQuerySource::refusedRecordSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    // The reasons name the first word that doesn't fit, and what was expected there, so a change
    // in how the text is split or in which order it is checked shows up here.
    QTest::newRow("field list") << "SELECT BANDNAME FROM BANDS"
                                << "only SELECT * is offered";
    QTest::newRow("where") << "SELECT * FROM BANDS WHERE BANDNAME = 'x'"
                           << "expected ORDER where it says WHERE";
    QTest::newRow("descending") << "SELECT * FROM BANDS ORDER BY BANDNAME DESC"
                                << "nothing is offered after ORDER BY BANDNAME (it says DESC)";
    QTest::newRow("no index") << "SELECT * FROM BANDS ORDER BY BANDDTLS"
                              << "no index of table BANDS is ordered by BANDDTLS";
    QTest::newRow("no table") << "SELECT * FROM"
                              << "expected a table name";
    QTest::newRow("not a query") << "BANDS"
                                 << "expected SELECT where it says BANDS";
    // The quote is split off from BANDS as a word of its own. The table name is therefore accepted
    // and the refusal falls on the quote, at the place where ORDER could follow.
    QTest::newRow("quote") << "SELECT * FROM BANDS'"
                           << "expected ORDER where it says '";
    // With nothing left to read the message says "at its end" in place of quoting a word.
    QTest::newRow("empty") << ""
                           << "expected SELECT at its end";
}

void TestQuerySource::refusedRecordSources()
{
    QFETCH(QString, source);
    QFETCH(QString, reason);
    const QString error = errorOf([&] { RecordSourceQuery::parse(source.toStdString()); });
    QCOMPARE(error, "The record source \"" + source + "\" is not understood: " + reason + ".");
}

void TestQuerySource::missingFolderOrTable()
{
    StoreFixture fx;
    // Only the presence of an error is checked for an absent folder. For an absent table the next
    // check also wants the table's name in the message.
    QVERIFY(!errorOf([&] { QuerySource(Prefix + fx.folder() + "/absent", Bands); }).isEmpty());
    QVERIFY(errorOf([&] {
                QuerySource(Prefix + fx.folder(), "SELECT * FROM NOTHERE");
            }).contains("NOTHERE"));
    // A source that is not understood is refused before any folder is opened.
    QVERIFY(errorOf([&] {
                QuerySource("Provider=X;Initial Catalog=/nowhere", Bands);
            }).contains("the provider X is not offered"));
}

void TestQuerySource::sharesTheCatalogueOfTheSameFolderOnly()
{
    StoreFixture fx, other;
    auto db = withBands(fx, {"Abba"});
    // The added "/./" makes the path differ as text while it still names the same folder, so
    // sharing has to compare folders and not strings.
    QuerySource same(Prefix + fx.folder() + "/./", Bands, db);
    QCOMPARE(same.catalogue(), db);
    QuerySource elsewhere(Prefix + other.folder(), Bands, db);
    // A catalogue offered for a different folder is passed over and the query opens its own. That
    // folder's BANDS table is empty, and an empty list has position -1, meaning no current row.
    QVERIFY(elsewhere.catalogue() != db);
    QCOMPARE(elsewhere.rowCount(), 0);
    QCOMPARE(elsewhere.position(), -1);
}

void TestQuerySource::rowsInNameOrder()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Queen", "abba", "Blur", "ABC"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    // "abba" stands before "ABC" because case is ignored and the third letter decides, b before c.
    // An order by bytes would put the capitals of "ABC" first.
    QCOMPARE(names(q), (Names{"abba", "ABC", "Blur", "Queen"}));
    QCOMPARE(q.rowCount(), 4);
    QCOMPARE(q.position(), 0);
    QCOMPARE(q.text("BANDNAME"), std::string("abba"));
    // Row 2 is "Blur", the third band added, hence the key ending in 2. The field name is given in
    // lower case to show that field names are matched without regard to case.
    QCOMPARE(q.textAt(2, "bandkey"), std::string("1000000002"));
    QVERIFY(!errorOf([&] { q.textAt(0, "NOFIELD"); }).isEmpty());
    // Four rows are numbered 0 to 3, so 4 is the first number past the end. textAt() raises an
    // error there and doesn't return an empty text.
    QVERIFY(!errorOf([&] { q.textAt(4, "BANDNAME"); }).isEmpty());
}

void TestQuerySource::filterTakesTheTextLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QuerySource::Match>("match");
    QTest::addColumn<Names>("shown");
    const auto starts = QuerySource::Match::StartsWith;
    const auto contains = QuerySource::Match::Contains;
    QTest::newRow("starts, case ignored") << "AB" << starts << Names{"abba", "ABC", "Abe's"};
    // The eight names that hold a b, in index order: here the bracket sorts before the digits, the
    // digits before the letters, and "A*B" before "abba".
    QTest::newRow("contains") << "b" << contains << Names{"[Band]", "100% Blues", "A*B",  "abba",
                                                          "ABC",    "Abe's",      "Blur", "Bo_b"};
    QTest::newRow("apostrophe") << "abe's" << starts << Names{"Abe's"};
    QTest::newRow("quote alone") << "'" << contains << Names{"Abe's", "Guns 'n' Roses"};
    // A doubled quote is not read as an escaped single one. No name holds two quotes side by side,
    // since those in "Guns 'n' Roses" have an n between them, so nothing is shown.
    QTest::newRow("two quotes") << "''" << contains << Names{};
    QTest::newRow("percent") << "100%" << starts << Names{"100% Blues"};
    QTest::newRow("percent is no wildcard") << "%" << starts << Names{};
    QTest::newRow("star is no wildcard") << "*" << contains << Names{"A*B"};
    QTest::newRow("underscore is no wildcard") << "o_" << contains << Names{"Bo_b"};
    QTest::newRow("question mark") << "?" << contains << Names{};
    QTest::newRow("bracket") << "[" << contains << Names{"[Band]"};
    // Read as a character class, "[b]" would pass the eight names that hold a b. Taken as three
    // plain characters it passes none, not even "[Band]".
    QTest::newRow("bracket class is no class") << "[b]" << contains << Names{};
    // Case is ignored beyond ASCII too: the capital É of the filter finds the small é of the name.
    QTest::newRow("accented capitals") << "ÉL" << starts << Names{"élan"};
    QTest::newRow("or-clause text") << "x' OR '1'='1" << contains << Names{};
}

void TestQuerySource::filterTakesTheTextLiterally()
{
    QFETCH(QString, text);
    QFETCH(QuerySource::Match, match);
    QFETCH(Names, shown);
    StoreFixture fx;
    auto db = withBands(fx, {"abba", "ABC", "Abe's", "Guns 'n' Roses", "100% Blues", "A*B", "Bo_b",
                             "[Band]", "élan", "Blur", "Queen"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setFilter("BandName", text.toStdString(), match);
    QCOMPARE(names(q), shown);
    QCOMPARE(q.rowCount(), static_cast<std::int64_t>(shown.size()));
    // Setting a filter makes the first passing row current, or leaves no current row when none
    // passes.
    QCOMPARE(q.position(), shown.empty() ? -1 : 0);
}

void TestQuerySource::narrowingWideningAndSwitchingTheMatch()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Cabaret", "Crab", "Lab Rats", "Abalone", "Baba"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    const auto starts = QuerySource::Match::StartsWith;
    const auto contains = QuerySource::Match::Contains;
    // From here on each filter is set on top of the one before, since the steps matter as much as
    // the results: a filter that can only pass fewer rows may be tested against the rows shown,
    // but one that can pass more has to go back to the whole table.
    q.setFilter("BANDNAME", "a", starts);
    QCOMPARE(names(q), (Names{"Abalone", "Abba"}));
    q.setFilter("BANDNAME", "ab", starts);
    QCOMPARE(names(q), (Names{"Abalone", "Abba"}));
    q.setFilter("BANDNAME", "ab", contains); // wider: not narrowed from what was shown
    QCOMPARE(names(q), (Names{"Abalone", "Abba", "Baba", "Cabaret", "Crab", "Lab Rats"}));
    q.setFilter("BANDNAME", "aba", contains);
    QCOMPARE(names(q), (Names{"Abalone", "Baba", "Cabaret"}));
    // Switching from Contains to StartsWith with the same text can only drop rows: of the three
    // names that hold "aba", only "Abalone" begins with it.
    q.setFilter("BANDNAME", "aba", starts);
    QCOMPARE(names(q), (Names{"Abalone"}));
    // "Abba" was not among the rows shown by the last filter, so it can come back only if the rows
    // it hid are tested again.
    q.setFilter("BANDNAME", "ab", starts); // a letter rubbed out
    QCOMPARE(names(q), (Names{"Abalone", "Abba"}));
    // All six names hold a b, so this filter shows as many rows as no filter at all. That is why
    // filtered() is checked after clearing, as the count alone couldn't tell the two apart.
    q.setFilter("BANDNAME", "b", contains);
    QCOMPARE(q.rowCount(), 6);
    q.clearFilter();
    QVERIFY(!q.filtered());
    QCOMPARE(q.rowCount(), 6);
}

void TestQuerySource::filterOnAnotherField()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    for (const auto& [key, name, country] :
         {std::tuple{"0000000001", "Abba", "SE"}, std::tuple{"0000000002", "Blur", "GB"},
          std::tuple{"0000000003", "Roxette", "se"}}) {
        c->addNew();
        c->setField("BANDKEY", key);
        c->setField("BANDNAME", name);
        c->setField("BANDCNTRY", country);
        c->update();
    }
    QuerySource q(Prefix + fx.folder(), Bands, db);
    // Both the field name and the text differ in case from what is stored, and the countries "SE"
    // and "se" both pass. The rows still come in name order, whatever field is filtered.
    q.setFilter("bandcntry", "Se", QuerySource::Match::StartsWith);
    QCOMPARE(names(q), (Names{"Abba", "Roxette"}));
    q.setFilter("BANDNAME", "o", QuerySource::Match::Contains);
    QCOMPARE(names(q), (Names{"Roxette"}));
    QCOMPARE(errorOf([&] { q.setFilter("NOPE", "x", QuerySource::Match::Contains); }),
             QStringLiteral("Cannot filter the rows of BANDS: the table has no field NOPE."));
    QCOMPARE(names(q), (Names{"Roxette"})); // a refused filter changes nothing
}

void TestQuerySource::requeryKeepsTheFilterAndSeesNewRecords()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Blur"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setFilter("BANDNAME", "ab", QuerySource::Match::Contains);
    QCOMPARE(q.rowCount(), 1);
    // Written by another cursor of the program, and by another program.
    auto c = db->openTable("BANDS");
    StoreFixture::addBand(*c, "0000000010", "Crab");
    {
        // A second Catalogue::open on the same folder plays the other program. It goes out of
        // scope before the query is looked at again, so its cursor and catalogue are closed by
        // then.
        auto other = Catalogue::open(fx.folder());
        auto oc = other->openTable("BANDS");
        StoreFixture::addBand(*oc, "0000000011", "Aaab");
        StoreFixture::addBand(*oc, "0000000012", "Zed");
    }
    QCOMPARE(q.rowCount(), 1); // until the query runs again
    q.requery();
    QVERIFY(q.filtered());
    // "Zed" was added as well but doesn't hold "ab", so it appears only in the count of five after
    // the filter is cleared.
    QCOMPARE(names(q), (Names{"Aaab", "Abba", "Crab"}));
    q.clearFilter();
    QCOMPARE(q.rowCount(), 5);
}

void TestQuerySource::deleteCurrent()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Blur", "Cream", "Doors"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setFilter("BANDNAME", "r", QuerySource::Match::Contains);
    QCOMPARE(names(q), (Names{"Blur", "Cream", "Doors"}));
    // Position 1 is counted among the rows shown, so it means "Cream", the second row that passes
    // the filter, and not the second record of the table.
    q.setPosition(1);
    q.deleteCurrent();
    QCOMPARE(names(q), (Names{"Blur", "Doors"}));
    QCOMPARE(q.text("BANDNAME"), std::string("Doors")); // the one that followed
    q.deleteCurrent();
    QCOMPARE(q.position(), 0); // the last went: the new last is current
    QCOMPARE(q.text("BANDNAME"), std::string("Blur"));
    // Rows deleted while a filter was on must be gone from the unfiltered list too, and not only
    // from the rows shown: "Cream" and "Doors" don't come back.
    q.clearFilter();
    QCOMPARE(names(q), (Names{"Abba", "Blur"}));
    auto c = db->openTable("BANDS");
    QCOMPARE(c->recordCount(), 2);
    // A position outside the rows is a permitted state that means no current row. The delete is
    // then refused and both remaining rows are kept.
    q.setPosition(-1);
    QVERIFY(errorOf([&] { q.deleteCurrent(); }).contains("there is no current row"));
    QCOMPARE(q.rowCount(), 2);
}

void TestQuerySource::appendAndEdit()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Queen"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setFilter("BANDNAME", "a", QuerySource::Match::Contains);
    q.addNew();
    QVERIFY(q.editing());
    // Between addNew() and update() the setField() calls collect values for the new row, and
    // text() answers from those values before it looks at the current row.
    q.setField("BANDKEY", "0000000009");
    q.setField("BandName", "Alan");
    QCOMPARE(q.text("BANDNAME"), std::string("Alan")); // the pending value
    q.update();
    QVERIFY(!q.editing());
    QCOMPARE(names(q), (Names{"Abba", "Alan"})); // joins the end, passing the filter
    QCOMPARE(q.position(), 1);
    QCOMPARE(q.text("BANDKEY"), std::string("0000000009"));
    // A new row that does not pass is written but not shown.
    q.addNew();
    // "Blur" holds no a, so update() writes it and leaves the shown rows alone. It turns up below
    // once the query has run again without a filter.
    q.setField("BANDKEY", "0000000010");
    q.setField("BANDNAME", "Blur");
    q.update();
    QCOMPARE(names(q), (Names{"Abba", "Alan"}));
    // An edit of the current row, seen by a cursor at once.
    q.setPosition(0);
    // setField() without addNew() opens an edit of the current row by itself, so no separate call
    // is needed before it. update() then writes that edit, and cancelUpdate() drops it.
    q.setField("BANDNAME", "Abba Gold");
    q.update();
    QCOMPARE(q.textAt(0, "BANDNAME"), std::string("Abba Gold"));
    q.setFilter("BANDNAME", "gold", QuerySource::Match::Contains);
    QCOMPARE(names(q), (Names{"Abba Gold"})); // the filter sees the new name
    // The query has to run again before the order is checked, because "Blur" and "Alan" joined at
    // the end when they were added and are put in their places by name only by requery().
    q.requery();
    q.clearFilter();
    QCOMPARE(names(q), (Names{"Abba Gold", "Alan", "Blur", "Queen"}));
    // Cancelled: nothing written.
    q.setPosition(3);
    q.setField("BANDNAME", "King");
    q.cancelUpdate();
    QCOMPARE(q.text("BANDNAME"), std::string("Queen"));
    // cancelUpdate() has closed the edit, so a further update() has nothing to write and is
    // refused, not silently accepted.
    QVERIFY(errorOf([&] { q.update(); }).contains("no row is being added or changed"));
    // Without a filter, every row is shown: an added one joins the end once, and a delete
    // leaves the others in their order.
    q.addNew();
    q.setField("BANDKEY", "0000000011");
    q.setField("BANDNAME", "Cream");
    q.update();
    QCOMPARE(names(q), (Names{"Abba Gold", "Alan", "Blur", "Queen", "Cream"}));
    QCOMPARE(q.position(), 4);
    q.setPosition(1);
    q.deleteCurrent();
    QCOMPARE(names(q), (Names{"Abba Gold", "Blur", "Queen", "Cream"}));
    QCOMPARE(q.text("BANDNAME"), std::string("Blur"));
    // The delete moved "Blur" from row 2 to row 1, and its bookmark has to lead to the new number.
    QCOMPARE(q.findBookmark(q.bookmark()), std::optional<std::int64_t>(1));
}

void TestQuerySource::editLeavesUnsetFieldsAsTheyWere()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    c->addNew();
    c->setField("BANDKEY", "0000000001");
    c->setField("BANDNAME", "Abba");
    c->setField("LINK1KEY", "0000000007");
    c->setField("LINK1DTLS", "ft");
    c->update();
    QuerySource q(Prefix + fx.folder(), Bands, db);
    // Only BANDDTLS is set, through the query, on a record that a cursor gave two link fields.
    // Writing blanks for the fields that were not set would wipe those links.
    q.setField("BANDDTLS", "Pop");
    q.update();
    c->setIndex("BANDSNAM");
    QCOMPARE(c->text("BANDDTLS"), std::string("Pop"));
    QCOMPARE(c->text("LINK1KEY"), std::string("0000000007"));
    QCOMPARE(c->text("LINK1DTLS"), std::string("ft"));
}

void TestQuerySource::bookmarkAfterRequery()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Blur", "Cream"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setPosition(1);
    const std::string mark = q.bookmark();
    // The rename changes the row's place only when the query runs again: the order is then Abba,
    // Cream, Zebra, and the bookmark taken at row 1 leads to row 2. The requery itself goes back
    // to row 0.
    q.setField("BANDNAME", "Zebra"); // now sorts last
    q.update();
    q.requery();
    QCOMPARE(q.position(), 0);
    q.setBookmark(mark);
    QCOMPARE(q.position(), 2);
    QCOMPARE(q.text("BANDNAME"), std::string("Zebra"));
    q.setFilter("BANDNAME", "a", QuerySource::Match::StartsWith);
    // A row hidden by the filter has no number among those shown. findBookmark() says so with an
    // empty optional, while setBookmark() raises an error and leaves the current row as it was.
    QVERIFY(!q.findBookmark(mark));
    QVERIFY(errorOf([&] { q.setBookmark(mark); }).contains("does not pass the filter"));
    QCOMPARE(q.position(), 0);
}

void TestQuerySource::navigation()
{
    StoreFixture fx;
    auto db = withBands(fx, {"A", "B", "C"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.moveLast();
    QCOMPARE(q.position(), 2);
    // Moving past either end stays on the end row: the next call keeps row 2, and of the three
    // steps back the last one keeps row 0.
    q.moveNext();
    QCOMPARE(q.position(), 2);
    q.movePrevious();
    q.movePrevious();
    q.movePrevious();
    QCOMPARE(q.position(), 0);
    // Unlike the move calls, setPosition() doesn't stop at the last row: 7 is beyond the three
    // rows and leaves none current. moveFirst() then finds a row again.
    q.setPosition(7);
    QVERIFY(!q.hasCurrent());
    QVERIFY(errorOf([&] { q.field("BANDNAME"); }).contains("there is no current row"));
    q.moveFirst();
    QCOMPARE(q.position(), 0);
}

void TestQuerySource::rowDeletedElsewhere()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Blur"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    auto c = db->openTable("BANDS");
    // Setting the index also puts the cursor on the first record in that order, which the delete
    // on the next line depends on.
    c->setIndex("BANDSNAM");
    c->deleteRecord(); // Abba
    // The query keeps the row in its list and shows a marker text for it, so the row numbers of
    // the others don't shift. Reading or deleting it as the current row raises an error, and
    // requery() drops it.
    QCOMPARE(q.textAt(0, "BANDNAME"), std::string(QuerySource::DeletedText));
    QCOMPARE(q.textAt(1, "BANDNAME"), std::string("Blur"));
    QVERIFY(errorOf([&] { q.field("BANDNAME"); }).contains("deleted"));
    QVERIFY(!errorOf([&] { q.deleteCurrent(); }).isEmpty());
    QCOMPARE(q.rowCount(), 2);
    q.requery();
    QCOMPARE(names(q), (Names{"Blur"}));
}

// A row's bookmark stays what the query gave it, for the rows it read and for one added through
// it, and leads back to the row after another program's write made the table be read again.
void TestQuerySource::bookmarksThroughAnotherProgramsWrite()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba", "Blur", "Cream"});
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.addNew();
    q.setField("BANDKEY", "1000000009");
    q.setField("BANDNAME", "Dido");
    q.update();
    // The new row's bookmark is taken before the other program writes. It must hold after the
    // reread just as well as the bookmark of a row that came from the query itself.
    const std::string added = q.bookmark();
    q.setPosition(1);
    const std::string blur = q.bookmark();
    {
        auto elsewhere = Catalogue::open(fx.folder());
        auto theirs = elsewhere->openTable("BANDS");
        theirs->setIndex("BANDSNAM");
        theirs->seek(SeekOp::Equal, "Cream");
        theirs->edit();
        theirs->setField("BANDNAME", "Crème");
        theirs->update();
    }
    db->openTable("BANDS")->moveFirst(); // this program's next look at the table
    QCOMPARE(q.textAt(1, "BANDNAME"), std::string("Blur"));
    // The record was renamed, not deleted, yet its row shows the marker text. A row that another
    // program changed no longer matches what the query listed, and it shows under its new name
    // only after requery().
    QCOMPARE(q.textAt(2, "BANDNAME"), std::string(QuerySource::DeletedText));
    QCOMPARE(q.textAt(3, "BANDNAME"), std::string("Dido"));
    QCOMPARE(q.findBookmark(blur), std::optional<std::int64_t>(1));
    QCOMPARE(q.findBookmark(added), std::optional<std::int64_t>(3));
    // Texts that lead to no row, one of them with a stray letter at its end, give an empty
    // optional and raise no error.
    QVERIFY(!q.findBookmark("R7"));
    QVERIFY(!q.findBookmark("R1x"));
    q.setBookmark(added);
    QCOMPARE(q.bookmark(), added);
    QCOMPARE(q.text("BANDNAME"), std::string("Dido"));
    q.setPosition(1);
    QCOMPARE(q.bookmark(), blur);
    q.requery();
    QCOMPARE(names(q), (Names{"Abba", "Blur", "Crème", "Dido"}));
}

void TestQuerySource::readOnlyRefusesWrites()
{
    StoreFixture fx;
    auto db = withBands(fx, {"Abba"});
    // The read-only mode belongs to the query: the catalogue passed in has just been written
    // through by withBands(). Adding, setting a field and deleting are each refused at the call
    // itself, before update() is reached.
    QuerySource q("Mode=Read;Initial Catalog=" + fx.folder(), Bands, db);
    QVERIFY(q.readOnly());
    const QString refused = QStringLiteral("were opened for reading only");
    QVERIFY(errorOf([&] { q.addNew(); }).contains(refused));
    QVERIFY(errorOf([&] { q.setField("BANDNAME", "X"); }).contains(refused));
    QVERIFY(errorOf([&] { q.deleteCurrent(); }).contains(refused));
    QCOMPARE(names(q), (Names{"Abba"}));
}

void TestQuerySource::foldCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << "AbC 1%'"
                           << "abc 1%'";
    // The multiplication sign lies among the Latin-1 capitals by code but is no letter, so it has
    // to stay. Adding 32 to that whole range would turn it into the division sign.
    QTest::newRow("latin-1") << "ÀÉÎÕÜ Ø ×"
                             << "àéîõü ø ×";
    // Ÿ is the odd one: its small form ÿ lies in Latin-1, outside the block of the capital, so no
    // fixed step within the block leads to it.
    QTest::newRow("extended-A") << "ŠŽŒŁĞ Ÿ"
                                << "šžœłğ ÿ";
    // Greek and Cyrillic capitals are left as they are, so folding covers the Latin letters only.
    QTest::newRow("others as they are") << "ΣЖ 漢"
                                        << "ΣЖ 漢";
}

void TestQuerySource::foldCase()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(QString::fromStdString(store::collation::foldCase(text.toStdString())), folded);
    // Broken UTF-8 passes through unchanged.
    QCOMPARE(store::collation::foldCase("\xC3"), std::string("\xC3"));
    // A byte that can't occur in UTF-8 is copied, and the letter beside it is still folded, so one
    // bad byte doesn't switch folding off for the whole text.
    QCOMPARE(store::collation::foldCase("A\xFF"), std::string("a\xFF"));
}

void TestQuerySource::filterOfALargeTableIsEachNameTested_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QuerySource::Match>("match");
    // The sizes are taken from ThreadsFrom, so they stay at or above the point where threads share
    // the work if that constant changes: exactly at it, one above, and a little over twice as
    // many.
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    const auto starts = QuerySource::Match::StartsWith;
    const auto contains = QuerySource::Match::Contains;
    QTest::newRow("Windows-1252, ss in") << "" << from << "ss" << contains;
    QTest::newRow("Windows-1252, starts with oe") << "" << from + 1 << "oe" << starts;
    QTest::newRow("UTF-8, e in") << "UTF-8" << 2 * from + 3 << "e" << contains;
    QTest::newRow("UTF-8, starts with Greek") << "UTF-8" << 2 * from + 3 << "β" << starts;
}

// The letter keys of a large table, read by threads sharing the rows, filter as each name tested
// by itself does; the names that could not be read are told once, as a walk tells them.
void TestQuerySource::filterOfALargeTableIsEachNameTested()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    QFETCH(QString, text);
    QFETCH(QuerySource::Match, match);
    StoreFixture fx;
    // The code page file has to be in the folder before the table is opened, since it decides how
    // the stored bytes of the names are read.
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), 0));
    // The expected rows come from a catalogue of their own that reads the names one by one through
    // a cursor. Its warnings then come from that walk alone and can be compared with those of the
    // filtered query at the end.
    auto walking = fx.open();
    auto w = walking->openTable("BANDS", OpenMode::ReadOnly);
    w->setIndex("BANDSNAM");
    const std::string pattern = collation::letterKey(text.toStdString());
    Names expected;
    for (const std::string& name : column(*w, "BANDNAME"))
        if (match == QuerySource::Match::StartsWith
                ? collation::beginsWithLetterKey(collation::letterKey(name), pattern)
                : collation::holdsLetters(collation::letterKey(name), pattern))
            expected << QString::fromStdString(name);
    // Guards against an empty comparison: if hardly a name passed, the two lists could agree
    // without testing much.
    QVERIFY(expected.size() > 100);

    auto db = fx.open();
    QuerySource q(Prefix + fx.folder(), Bands, db);
    q.setFilter("BANDNAME", text.toStdString(), match);
    QCOMPARE(names(q), expected);
    QVERIFY(db->warnings() == walking->warnings());
}

void TestQuerySource::filterTestsTheRecordsAsTheyAreNow_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    // 300 rows take the path without threads and the other two sizes the shared one, so both paths
    // are held to the same results.
    QTest::newRow("Windows-1252, one thread") << "" << 300;
    QTest::newRow("Windows-1252, shared") << "" << 2 * from + 7;
    QTest::newRow("UTF-8, shared") << "UTF-8" << from + 5;
}

// The filter keeps no key of its own: it tests each row's record as the table holds it when a
// letter is typed. A row renamed by another cursor of this program passes by its new name (as it
// shows), one that cursor deleted by the name it had (shown as deleted), one another program
// changed passes no filter but the empty one once this program read the table again, and rows
// another program added wait for the query to run again; on both fields, in every share.
void TestQuerySource::filterTestsTheRecordsAsTheyAreNow()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    StoreFixture fx;
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), 0));
    auto db = fx.open();
    QuerySource q(Prefix + fx.folder(), Bands, db);
    // No name holds "qq" at the start, so a row that passes such a filter later owes it to one of
    // the writes below. It also leaves the query with an empty list that a wider filter must not
    // build on.
    q.setFilter("BANDNAME", "qq", QuerySource::Match::Contains);
    QCOMPARE(q.rowCount(), 0);
    // Renamed and deleted by another cursor of this program, in the first and the last share.
    auto c = db->openTable("BANDS");
    c->setIndex("BANDSNAM");
    std::vector<std::string> renamed;
    // The first, a middle and the last position, so that the renamed rows don't all fall into one
    // share. The position becomes part of the new name, which keeps the three names distinct.
    for (const std::int64_t at :
         {std::int64_t{0}, std::int64_t{records / 2}, std::int64_t{records - 1}}) {
        c->setAbsolutePosition(at);
        const std::string name = "Qqueen " + std::to_string(at);
        c->edit();
        c->setField("BANDNAME", Value(name));
        c->update();
        renamed.push_back(name);
    }
    c->setIndex("");
    c->moveFirst(); // record 0: "Anna 0"
    const std::string deletedName = c->text("BANDNAME");
    c->edit();
    // The country is set just before the delete so that the deleted record is the only one to pass
    // the country filter below. Its name holds no "qq", so it stays out of the name filter.
    c->setField("BANDCNTRY", Value(std::string("QQ")));
    c->update();
    c->deleteRecord();
    q.setFilter("BANDNAME", "QQ", QuerySource::Match::Contains);
    Names expected;
    for (const std::string& name : renamed)
        expected << QString::fromStdString(name);
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(names(q).size(), renamed.size());
    for (const QString& name : names(q))
        QVERIFY2(expected.contains(name), qPrintable(name));
    // The deleted row is found by the name its record still holds, though the list then shows the
    // marker text in place of that name.
    q.setFilter("BANDNAME", deletedName, QuerySource::Match::StartsWith);
    QVERIFY(names(q).contains(QString::fromStdString(std::string(QuerySource::DeletedText))));
    q.setFilter("BANDCNTRY", "q", QuerySource::Match::StartsWith);
    QCOMPARE(names(q), (Names{QString::fromStdString(std::string(QuerySource::DeletedText))}));

    // Another program renames the first of them and adds a name; this program reads it.
    {
        auto other = Catalogue::open(fx.folder());
        auto theirs = other->openTable("BANDS");
        theirs->setIndex("BANDSNAM");
        theirs->seek(SeekOp::Equal, renamed[0]);
        QVERIFY(!theirs->noMatch());
        theirs->edit();
        theirs->setField("BANDNAME", Value(std::string("Qqueen elsewhere")));
        theirs->update();
        StoreFixture::addBand(*theirs, "9999999999", "Qqueen added");
    }
    c->moveFirst(); // this program's next look at the table
    q.setFilter("BANDNAME", "qqueen", QuerySource::Match::StartsWith);
    // Of the three renamed rows, the one the other program renamed again passes no more, and the
    // name it added is not in the list yet, which leaves two.
    QCOMPARE(q.rowCount(), 2);
    q.setFilter("BANDNAME", "", QuerySource::Match::StartsWith);
    // The empty filter passes the whole list as it was read, including the deleted row and the
    // changed one, so the count is that of the original records.
    QCOMPARE(q.rowCount(), records);
    q.requery();
    q.setFilter("BANDNAME", "qqueen", QuerySource::Match::StartsWith);
    // After the query ran again: the two names left alone, "Qqueen elsewhere" and "Qqueen added".
    QCOMPARE(q.rowCount(), 4);
}

void TestQuerySource::largeTableTypedOnThroughWrites_data()
{
    QTest::addColumn<QString>("cpg"); // none: Windows-1252
    QTest::addColumn<int>("records");
    const int from = static_cast<int>(indexsort::ThreadsFrom);
    QTest::newRow("Windows-1252, whole shares") << "" << from;
    QTest::newRow("UTF-8, a short last share") << "UTF-8" << from + 3;
}

// A large table's keys are made in shares of rows: typed on letter by letter, a letter rubbed
// out, the match switched, rows renamed, deleted and added in several shares, the filter still
// passes exactly the rows whose names pass when each is tested by itself.
void TestQuerySource::largeTableTypedOnThroughWrites()
{
    QFETCH(QString, cpg);
    QFETCH(int, records);
    StoreFixture fx;
    if (!cpg.isEmpty())
        fx.writeFile("BANDS.cpg", cpg.toUtf8());
    QVERIFY(fx.writeBandNames(trickyStoredNames(!cpg.isEmpty(), records), 0));
    auto db = fx.open();
    QuerySource q(Prefix + fx.folder(), Bands, db);
    QCOMPARE(q.rowCount(), records);
    // The test's own picture of the table, in the order of the query's rows. Entries are never
    // removed: a deleted row is marked in gone, so a row number from before the delete still finds
    // its name.
    std::vector<std::string> all; // every row's name, as the test writes them
    for (std::int64_t r = 0; r < q.rowCount(); ++r)
        all.push_back(q.textAt(r, "BANDNAME"));
    std::vector<bool> gone(all.size(), false);
    const auto starts = QuerySource::Match::StartsWith;
    const auto contains = QuerySource::Match::Contains;
    // Sets the filter, then works out from all and gone which names should pass and compares the
    // complete lists, order included. Rows deleted through the query are left out, because
    // deleteCurrent() takes them off the list and shows no marker for them.
    const auto typed = [&](const char* text, QuerySource::Match match) {
        q.setFilter("BANDNAME", text, match);
        const std::string pattern = collation::letterKey(text);
        Names expected;
        for (std::size_t r = 0; r < all.size(); ++r) {
            const std::string key = collation::letterKey(all[r]);
            if (!gone[r] && (match == starts ? collation::beginsWithLetterKey(key, pattern)
                                             : collation::holdsLetters(key, pattern)))
                expected << QString::fromStdString(all[r]);
        }
        return names(q) == expected;
    };
    // The first four texts each continue the one before and so narrow the rows. The last goes back
    // to a single letter and must bring back the rows that were dropped on the way.
    for (const char* text : {"a", "an", "ann", "anna 1", "a"})
        QVERIFY2(typed(text, contains), text);
    // The match changes with the first text, "str" takes two letters back from "stras", and "1"
    // has nothing in common with the text before it.
    for (const char* text : {"s", "st", "stras", "str", "1"})
        QVERIFY2(typed(text, starts), text);
    QVERIFY(typed("4", contains));

    // Renamed in the first, a middle and the last share; deleted near a share's end; added.
    const auto share = static_cast<std::int64_t>(ShareRows);
    // The row numbers below count the whole list, so the filter has to be off for them to agree
    // with the indexes into all. The query isn't run again after the renames, so each renamed row
    // keeps its number although its name would sort elsewhere.
    q.clearFilter();
    for (const std::int64_t row : {std::int64_t{5}, share + 7, std::int64_t{records - 1}}) {
        const std::string name = "Zzyzx " + std::to_string(row);
        q.setPosition(row);
        q.setField("BANDNAME", Value(name));
        q.update();
        all[static_cast<std::size_t>(row)] = name;
    }
    // Deleted near a share's end: a name of two digits or more, which the filter meets again.
    const auto twoDigits = [](const std::string& name) {
        const std::size_t blank = name.rfind(' ');
        // The length counted from the blank includes the blank itself: "Anna 12" gives 7 - 4 = 3
        // and passes, "Anna 1" gives 2 and doesn't.
        return blank != std::string::npos && name.size() - blank >= 3;
    };
    std::int64_t deleted = share - 1;
    while (!twoDigits(all[static_cast<std::size_t>(deleted)]))
        --deleted;
    const std::string& deletedName = all[static_cast<std::size_t>(deleted)];
    // The first two digits after the last blank, so "Anna 123" would give "12". They are copied
    // out here because deletedName refers into all, and the push_back further down may move its
    // elements.
    const std::string digits = deletedName.substr(deletedName.rfind(' ') + 1, 2);
    q.setPosition(deleted);
    q.deleteCurrent();
    gone[static_cast<std::size_t>(deleted)] = true;
    // Filters by the first digit and then by both. The deleted row's name holds both texts, so it
    // would show up in either list if its key were still in use.
    QVERIFY(typed(digits.substr(0, 1).c_str(), contains));
    QVERIFY(typed(digits.c_str(), contains)); // narrowed from the rows shown
    // With the filter off the new row joins the end of the whole list, which is where push_back
    // puts it in all.
    q.clearFilter();
    q.addNew();
    q.setField("BANDKEY", "0999999999");
    q.setField("BANDNAME", "Zzyzx added");
    q.update();
    all.push_back("Zzyzx added");
    gone.push_back(false);
    for (const char* text : {"z", "zz", "zzyzx"})
        QVERIFY2(typed(text, contains), text);
    // The three renamed rows and the added one, spread over the first, a middle and the last
    // share.
    QCOMPARE(q.rowCount(), 4);
    QVERIFY(typed("zzyzx 1", contains));
    // "zzyzx a" passes only the added row, as the renamed ones have a digit at that place. "s" and
    // "a" then ask for rows the filter before had dropped.
    for (const char* text : {"zz", "zzyzx a", "s", "a"})
        QVERIFY2(typed(text, starts), text);
    QVERIFY(typed("9", contains));
}

// Runs the tests under a QCoreApplication, so no display is needed. The generated .moc has to be
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestQuerySource)
#include "tst_querysource.moc"
