// The tracks window's plain classes, without a window: the grid model, the conjunction table,
// Update's checks, the totals, the shared artist list and the storage of a compilation's rows.
#include "FailingFileSystem.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"
#include "tracks/ArtistListModel.h"
#include "tracks/Conjunctions.h"
#include "tracks/TrackGrid.h"
#include "tracks/TrackRules.h"
#include "tracks/TrackStore.h"

#include <QAbstractItemModelTester>
#include <QCompleter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cmath>

using tracks::TrackGrid;
namespace sc = store::schema;

namespace
{

// Row 0 of TextMatrix is the header, so data rows count from 1 here, while the model's own index
// counts them from 0. The cells come back in column order, which lets a whole row be compared with
// a six-item list.
QStringList cells(const TrackGrid& g, int row)
{
    QStringList out;
    for (int c = 0; c < TrackGrid::Columns; ++c)
        out << g.TextMatrix(row, c);
    return out;
}

// AddGridRow takes one tab-separated string. Empty cells still need their tabs: {"A", "", "", "",
// "", "3"} becomes A, five tabs, 3, and so the count lands in the sixth column.
QString rowText(const QStringList& six)
{
    return six.join(QLatin1Char('\t'));
}

// Every data row's column 0, in grid order.
QStringList firstColumn(const TrackGrid& g)
{
    // A grid holding just its placeholder gives one empty string here, not an empty list.
    QStringList out;
    for (int r = 1; r < g.Rows(); ++r)
        out << g.TextMatrix(r, 0);
    return out;
}

} // namespace

// The test functions share no state: each builds its own grid, list or temporary catalogue, so one
// can be run alone. A slot ending in _data fills the table that QtTest feeds, row by row, to the
// slot of the same name without that ending.
class tst_TrackLogic : public QObject
{
    Q_OBJECT

private slots:
    void gridStartsWithHeaderAndPlaceholder();
    void addGridRowReplacesPlaceholder();
    void addGridRowAfterABlankLoadedRow();
    void addGridRowTakesSixFields();
    void removeGridRow();
    void gridModelIsSound();
    void conjunctionIndex_data();
    void conjunctionIndex();
    void conjunctionCode();
    void update_data();
    void update();
    void roundHalfEven_data();
    void roundHalfEven();
    void sums_data();
    void sums();
    void storedTracks_data();
    void storedTracks();
    void artistListMatches_data();
    void artistListMatches();
    void artistListPutsStraysInOrder();
    void artistListModelIsSound();
    void artistListFromTable();
    void completerAgreesWithAScanAsTheTextChanges();
    void rowsOfOneCompilationInIndexOrder();
    void bandKeyForNamePrefersExactSpelling();
    void replaceRowsKeepsOtherCompilations();
    void replaceRowsOfACompilationDeletedMeanwhile();
    void recordProblemNamesWhatDoesNotFit();
    void replaceRowsFailingMidwayChangesNothing();
    void replaceRowsWhileAnotherToolAppends();
};

void tst_TrackLogic::gridStartsWithHeaderAndPlaceholder()
{
    TrackGrid g;
    QCOMPARE(g.Rows(), 2);
    // Rows() counts the header and rowCount() does not, so the two differ by one on the same grid.
    // The placeholder is a real row to both of them; GridHasRows() is what tells it from data.
    QCOMPARE(g.rowCount(), 1);
    QCOMPARE(cells(g, 1), QStringList(6, QString()));
    QVERIFY(!g.GridHasRows());
    g.setHeaderText(0, "Artist 1");
    QCOMPARE(g.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Artist 1"));
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("Artist 1"));
}

void tst_TrackLogic::addGridRowReplacesPlaceholder()
{
    TrackGrid g;
    // The current cell starts in the header row and the last column, so that the jump to row 1,
    // column 0 changes both coordinates and the signal spy has something to catch.
    g.setCurrentCell(0, 5);
    QSignalSpy moved(&g, &TrackGrid::currentCellChanged);
    g.AddGridRow(rowText({"A", "&", "B", "", "", "3"}));
    // Still 2: the new row took the place of the placeholder instead of going below it.
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(cells(g, 1), (QStringList{"A", "&", "B", "", "", "3"}));
    QVERIFY(g.GridHasRows());
    QCOMPARE(g.currentRow(), 1);
    QCOMPARE(g.currentCol(), 0);
    QVERIFY(!moved.isEmpty());

    // The next row goes after the last; the current cell goes back to row 1.
    g.setCurrentCell(1, 4);
    // Column 4 is current before this call, so finding column 0 afterwards proves that adding a
    // row resets the column even when the row number stays at 1.
    g.AddGridRow(rowText({"C", "", "", "", "", "1"}));
    g.AddGridRow(rowText({"D", "", "", "", "", "2"}));
    QCOMPARE(firstColumn(g), (QStringList{"A", "C", "D"}));
    QCOMPARE(g.currentRow(), 1);
    QCOMPARE(g.currentCol(), 0);
}

void tst_TrackLogic::addGridRowAfterABlankLoadedRow()
{
    // A loaded record with an empty BANDKEY1 makes a row with an empty column 0; standing in
    // row 1 it goes when the next row is added, which itself goes after the last row.
    TrackGrid g;
    // The rule looks at column 0 of row 1 alone. The "4" in the last column does not save this
    // row, so after the next call the grid holds just B.
    g.AddGridRow(rowText({"", "", "", "", "", "4"}));
    g.AddGridRow(rowText({"B", "", "", "", "", "1"}));
    QCOMPARE(firstColumn(g), QStringList{"B"});
    TrackGrid h;
    // Here the blank row stands in row 2 behind A, out of reach of the placeholder rule, and so it
    // survives when C is added.
    h.AddGridRow(rowText({"A", "", "", "", "", "4"}));
    h.AddGridRow(rowText({"", "", "", "", "", "5"}));
    h.AddGridRow(rowText({"C", "", "", "", "", "1"}));
    QCOMPARE(firstColumn(h), (QStringList{"A", "", "C"}));
}

void tst_TrackLogic::addGridRowTakesSixFields()
{
    TrackGrid g;
    // Fields past the sixth are dropped. In the opposite case, a text with too few tabs such as
    // "short", the cells left over are filled with empty strings, so a row has six cells either
    // way.
    g.AddGridRow("A\tW\tB\tF\tC\t7\tbeyond\tmore");
    QCOMPARE(cells(g, 1), (QStringList{"A", "W", "B", "F", "C", "7"}));
    g.AddGridRow("short");
    QCOMPARE(cells(g, 2), (QStringList{"short", "", "", "", "", ""}));
    TrackGrid::Keys keys;
    // Only the first artist's key is given. The others stay unset, which is not the same as an
    // empty key, and the row must carry that difference through.
    keys[0] = QStringLiteral("0000000007");
    g.AddGridRow("K\t\t\t\t\t1", keys);
    QCOMPARE(g.row(3).keys[0], std::optional<QString>("0000000007"));
    QVERIFY(!g.row(3).keys[1]);
}

void tst_TrackLogic::removeGridRow()
{
    TrackGrid g;
    // The placeholder, and the header row: nothing changes.
    g.setCurrentCell(0, 0);
    // The header is current at this call and the placeholder at the next one. Both leave two rows,
    // so the grid never drops below a header and one row.
    g.RemoveGridRow();
    QCOMPARE(g.Rows(), 2);
    g.setCurrentCell(1, 0);
    g.RemoveGridRow();
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(cells(g, 1), QStringList(6, QString()));

    // The only row is blanked, keys and all.
    TrackGrid::Keys keys;
    // Keys are not visible in the cells. If blanking the row left this one behind, the row would
    // look empty while still naming an artist.
    keys[0] = QStringLiteral("0000000001");
    g.AddGridRow(rowText({"A", "", "", "", "", "3"}), keys);
    g.RemoveGridRow();
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(cells(g, 1), QStringList(6, QString()));
    QVERIFY(!g.row(1).keys[0]);
    QCOMPARE(g.currentRow(), 1);

    // A middle row goes; the row that took its place is current. The last row: the new last.
    for (const char* n : {"A", "B", "C"})
        g.AddGridRow(rowText({n, "", "", "", "", "1"}));
    // The blanked row acted as a placeholder again: A replaced it, so no empty row stands before
    // A.
    QCOMPARE(firstColumn(g), (QStringList{"A", "B", "C"}));
    // With B current at (2, 3), removing it moves C up into row 2 and the current cell stays at
    // (2, 3). Removing C, now the last row, leaves no row 2, so the current row falls back to 1.
    g.setCurrentCell(2, 3);
    g.RemoveGridRow();
    QCOMPARE(firstColumn(g), (QStringList{"A", "C"}));
    QCOMPARE(g.currentRow(), 2);
    QCOMPARE(g.currentCol(), 3);
    g.RemoveGridRow();
    QCOMPARE(firstColumn(g), QStringList{"A"});
    QCOMPARE(g.currentRow(), 1);
}

void tst_TrackLogic::gridModelIsSound()
{
    TrackGrid g;
    // The tester listens to the model's signals during the calls that follow and checks the
    // model's consistency at each one. A fault it finds is reported as a failure of this test.
    QAbstractItemModelTester tester(&g, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 5; ++i)
        g.AddGridRow(rowText({QString::number(i), "", "", "", "", "1"}));
    g.setCurrentCell(3, 0);
    g.RemoveGridRow();
    g.setCurrentCell(1, 0);
    g.RemoveGridRow();
    // Five rows "0" to "4" went in. Grid row 3 was "2", then grid row 1 was "0", which leaves "1",
    // "3" and "4"; model row 0 is therefore "1".
    QCOMPARE(g.rowCount(), 3);
    QCOMPARE(g.data(g.index(0, 0)).toString(), QStringLiteral("1"));
}

// Index 0 is the empty conjunction and also the answer for a text that is not known. Codes and
// words are both accepted in either letter case, but a word has to be complete: "feat." gives 3
// and "feat" gives 0.
void tst_TrackLogic::conjunctionIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("code &") << "&" << 1;
    QTest::newRow("code W") << "W" << 2;
    QTest::newRow("code w, small letter") << "w" << 2;
    QTest::newRow("code F") << "F" << 3;
    QTest::newRow("code r") << "r" << 4;
    QTest::newRow("word and") << "and" << 1;
    QTest::newRow("word WITH") << "WITH" << 2;
    QTest::newRow("word feat.") << "feat." << 3;
    QTest::newRow("word remixed by") << "remixed by" << 4;
    QTest::newRow("unknown code") << "X" << 0;
    QTest::newRow("blank") << " " << 0;
    QTest::newRow("unknown word") << "versus" << 0;
    QTest::newRow("word without its point") << "feat" << 0;
}

void tst_TrackLogic::conjunctionIndex()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(tracks::ConjunctionIndex(text), index);
}

void tst_TrackLogic::conjunctionCode()
{
    // The position in these lists is the index itself, so code, word and index are held together:
    // index 3 gives "F" and "feat.", and "F" gives 3 again. Reordering the table would break each
    // of these links.
    const QStringList codes{"", "&", "W", "F", "R"};
    const QStringList words{"", "and", "with", "feat.", "Remixed By"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tracks::ConjunctionCode(i), codes[i]);
        QCOMPARE(tracks::Conjunctions()[std::size_t(i)].word, words[i]);
        QCOMPARE(tracks::ConjunctionIndex(codes[i]), i);
    }
    // An index outside the table gives an empty code on both sides. The -1 that the entries below
    // use for a conjunction thus ends up the same as the empty conjunction at 0.
    QCOMPARE(tracks::ConjunctionCode(5), QString());
    QCOMPARE(tracks::ConjunctionCode(-1), QString());
}

// The rows fix the order of the checks: the track count first, then artist 1, 2 and 3, with the
// first failure deciding the outcome. Conjunctions are given as indexes into the table tested
// above. The expected row counts only where the outcome is Added.
void tst_TrackLogic::update_data()
{
    QTest::addColumn<QStringList>("artists");
    QTest::addColumn<int>("conj1");
    QTest::addColumn<int>("conj2");
    QTest::addColumn<QString>("tracksText");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("row");
    using O = tracks::UpdateOutcome;
    const QStringList none;
    // The count is checked but not rounded, so the grid shows what was typed. Rounding comes
    // later, when addTracks sums the cells and storedTracks makes the value to be stored.
    QTest::newRow("tracks 2.5 stands as typed")
        << QStringList{"Abba", "", ""} << -1 << -1 << "2.5" << int(O::Added)
        << QStringList{"Abba", "", "", "", "", "2.5"};
    QTest::newRow("tracks 3 abc stands as typed")
        << QStringList{"Abba", "", ""} << -1 << -1 << "3 abc" << int(O::Added)
        << QStringList{"Abba", "", "", "", "", "3 abc"};
    QTest::newRow("tracks 0") << QStringList{"Abba", "", ""} << -1 << -1 << "0"
                              << int(O::TracksInvalid) << none;
    QTest::newRow("tracks -1") << QStringList{"Abba", "", ""} << -1 << -1 << "-1"
                               << int(O::TracksInvalid) << none;
    QTest::newRow("tracks letters")
        << QStringList{"Abba", "", ""} << -1 << -1 << "many" << int(O::TracksInvalid) << none;
    QTest::newRow("tracks empty") << QStringList{"Abba", "", ""} << -1 << -1 << ""
                                  << int(O::TracksInvalid) << none;
    QTest::newRow("tracks checked before an empty artist")
        << QStringList{"", "", ""} << -1 << -1 << "" << int(O::TracksInvalid) << none;
    QTest::newRow("tracks checked before an unknown artist")
        << QStringList{"Nobody", "", ""} << -1 << -1 << "0" << int(O::TracksInvalid) << none;
    QTest::newRow("artist 1 empty")
        << QStringList{"", "Beck", ""} << 1 << -1 << "1" << int(O::NoArtist) << none;
    QTest::newRow("artist 1 blank")
        << QStringList{"   ", "", ""} << -1 << -1 << "1" << int(O::NoArtist) << none;
    QTest::newRow("artist 1 unknown")
        << QStringList{"Nobody", "Beck", ""} << 1 << -1 << "1" << int(O::Band1Unmatched) << none;
    // The first artist keeps its trailing blank in the row, while "Beck  " as second artist is
    // trimmed further down. Both pass the list's test, since that ignores trailing blanks; a
    // leading blank does not match.
    QTest::newRow("artist 1 kept untrimmed")
        << QStringList{"Abba ", "", ""} << -1 << -1 << "1" << int(O::Added)
        << QStringList{"Abba ", "", "", "", "", "1"};
    // The same "Nobody" gives Band2Unmatched when a conjunction is chosen. Without one the second
    // artist is not looked up at all, so an unknown name does no harm.
    QTest::newRow("artist 2 without a conjunction is left out")
        << QStringList{"Abba", "Nobody", ""} << -1 << -1 << "1" << int(O::Added)
        << QStringList{"Abba", "", "", "", "", "1"};
    QTest::newRow("artist 2 with the empty conjunction is left out")
        << QStringList{"Abba", "Beck", ""} << 0 << -1 << "1" << int(O::Added)
        << QStringList{"Abba", "", "", "", "", "1"};
    // Leaving out the second artist takes everything after it along: its conjunction, the second
    // conjunction and "Cher", although that name is on the list and has a conjunction of its own.
    QTest::newRow("a conjunction without artist 2 is dropped")
        << QStringList{"Abba", "", "Cher"} << 2 << 1 << "1" << int(O::Added)
        << QStringList{"Abba", "", "", "", "", "1"};
    QTest::newRow("artist 2 with a leading blank")
        << QStringList{"Abba", " Beck", ""} << 1 << -1 << "1" << int(O::Band2Unmatched) << none;
    QTest::newRow("artist 2 unknown")
        << QStringList{"Abba", "Nobody", ""} << 1 << -1 << "1" << int(O::Band2Unmatched) << none;
    QTest::newRow("artist 2 trimmed")
        << QStringList{"Abba", "Beck  ", ""} << 3 << -1 << "4" << int(O::Added)
        << QStringList{"Abba", "F", "Beck", "", "", "4"};
    QTest::newRow("A and B with C")
        << QStringList{"Abba", "Beck", "Cher"} << 1 << 2 << "2" << int(O::Added)
        << QStringList{"Abba", "&", "Beck", "W", "Cher", "2"};
    // Only the third artist falls away here. The first pair stays, because each added artist
    // depends on the conjunction directly before it.
    QTest::newRow("artist 3 without its conjunction")
        << QStringList{"Abba", "Beck", "Cher"} << 1 << 0 << "2" << int(O::Added)
        << QStringList{"Abba", "&", "Beck", "", "", "2"};
    QTest::newRow("artist 3 unknown")
        << QStringList{"Abba", "Beck", "Nobody"} << 1 << 4 << "2" << int(O::Band3Unmatched) << none;
    // Both names are unknown and both conjunctions are set, so the outcome shows which check runs
    // first.
    QTest::newRow("artist 2 checked before artist 3")
        << QStringList{"Abba", "Nobody", "Nobody"} << 1 << 4 << "2" << int(O::Band2Unmatched)
        << none;
}

void tst_TrackLogic::update()
{
    QFETCH(QStringList, artists);
    QFETCH(int, conj1);
    QFETCH(int, conj2);
    QFETCH(QString, tracksText);
    QFETCH(int, outcome);
    QFETCH(QStringList, row);
    tracks::Entry e;
    e.artists = {artists[0], artists[1], artists[2]};
    e.conjunctions = {conj1, conj2};
    e.tracks = tracksText;
    tracks::ArtistListModel known; // the combos' own test of a text against their list
    known.setNames({"Abba", "Beck", "Cher"});
    // composeRow knows no list; it asks the function it is given whether a text names an artist.
    // This keeps the checks free of the model, and the list has to live for the length of the
    // call.
    const auto r = tracks::composeRow(e, [&](const QString& t) { return known.matches(t); });
    QCOMPARE(int(r.outcome), outcome);
    // A refused entry has no row worth comparing, so the empty list in the data is a filler for
    // those cases.
    if (r.outcome == tracks::UpdateOutcome::Added)
        QCOMPARE(r.row.split('\t'), row);
}

// A value exactly halfway goes to the even neighbour: 2.5 to 2, 3.5 to 4, -1.5 to -2. The halves
// used here are exact in binary, so they are true ties; 2.4 and 2.6 show that other values go to
// the nearest whole number.
void tst_TrackLogic::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("4.5") << 4.5 << 4.0;
    QTest::newRow("2.4") << 2.4 << 2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("7") << 7.0 << 7.0;
}

void tst_TrackLogic::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(tracks::roundHalfEven(value), rounded);
}

void tst_TrackLogic::sums_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("invalid");
    QTest::newRow("2.5 alone") << QStringList{"2.5"} << "2" << 0;
    // Each cell is rounded before it is added: 2 + 2 gives 4, where rounding the sum of 5 at the
    // end would give 5.
    QTest::newRow("2.5 and 2.5") << QStringList{"2.5", "2.5"} << "4" << 0;
    QTest::newRow("3 and 4") << QStringList{"3", "4"} << "7" << 0;
    QTest::newRow("3 abc counts 3") << QStringList{"3 abc", "1"} << "4" << 0;
    QTest::newRow("one of three is 0") << QStringList{"5", "0", "6"} << "11" << 1;
    QTest::newRow("letters and empty") << QStringList{"x", "", "2"} << "2" << 2;
    // The total is kept as a double, so it passes the limits of 16 and 32 bit integers and still
    // prints as plain digits without an exponent.
    QTest::newRow("beyond 16 bits") << QStringList{"30000", "30000", "999"} << "60999" << 0;
    QTest::newRow("beyond 32 bits") << QStringList{"3000000000", "3000000000"} << "6000000000" << 0;
    // The text has the form of a number but is too large for a double. It counts as invalid and
    // adds nothing, so one such cell cannot spoil the rest of the sum.
    QTest::newRow("beyond any count") << QStringList{"1e999", "4"} << "4" << 1;
}

void tst_TrackLogic::sums()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, total);
    QFETCH(int, invalid);
    double t = 0;
    int bad = 0;
    for (const QString& c : cells) {
        // The running total goes in and comes back in the result, and an invalid cell hands it
        // back unchanged: 5, then 0, then 6 runs through 5, 5 and 11 with one cell counted as
        // invalid.
        const auto step = tracks::addTracks(t, c);
        bad += step.valid ? 0 : 1;
        t = step.total;
    }
    QCOMPARE(tracks::totalText(t), total);
    QCOMPARE(bad, invalid);
}

void tst_TrackLogic::storedTracks_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<double>("value");
    QTest::newRow("3") << "3" << false << 3.0;
    // The stored value must agree with the total on the screen, so it follows the same rounding as
    // addTracks: 2.5 becomes 2 and 3.5 becomes 4.
    QTest::newRow("2.5 as the sum counts it") << "2.5" << false << 2.0;
    QTest::newRow("3.5") << "3.5" << false << 4.0;
    QTest::newRow("3 abc") << "3 abc" << false << 3.0;
    // A zero is refused when typed and invalid in the sum, but a loaded one is stored as zero
    // again. An empty cell becomes Null instead, so saving a compilation keeps the two apart.
    QTest::newRow("loaded 0") << "0" << false << 0.0;
    QTest::newRow("loaded blank") << "" << true << 0.0;
    // No limit on the size applies at this step. Whether the value fits the table's field is for
    // recordProblem to tell, and there 1000 is too wide.
    QTest::newRow("1000") << "1000" << false << 1000.0;
}

void tst_TrackLogic::storedTracks()
{
    QFETCH(QString, cell);
    QFETCH(bool, blank);
    QFETCH(double, value);
    const store::Value v = tracks::storedTracks(cell);
    QCOMPARE(v.isNull(), blank);
    if (!blank)
        QCOMPARE(v.number(), value);
}

void tst_TrackLogic::artistListMatches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    // The first row whose name does not sort before the text, or -1 when there is none. With Abba
    // 0, Beck 1, Cher 2 and Yes 3, "Becks" falls between Beck and Cher and gives 2, while "Be"
    // gives 1.
    QTest::addColumn<int>("notLess");
    QTest::newRow("exact") << "Beck" << true << 1;
    QTest::newRow("other letter case") << "bEcK" << true << 1;
    QTest::newRow("trailing blanks") << "Beck  " << true << 1;
    QTest::newRow("leading blank") << " Beck" << false << 0;
    QTest::newRow("beginning only") << "Be" << false << 1;
    QTest::newRow("longer") << "Becks" << false << 2;
    QTest::newRow("first") << "abba" << true << 0;
    QTest::newRow("after every row") << "Zz" << false << -1;
    QTest::newRow("empty") << "" << false << 0;
}

void tst_TrackLogic::artistListMatches()
{
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QFETCH(int, notLess);
    tracks::ArtistListModel m;
    m.setNames({"Abba", "Beck", "Cher", "", "Yes"});
    QCOMPARE(m.size(), 4); // the empty name is left out
    QCOMPARE(m.matches(text), matches);
    QCOMPARE(m.firstRowNotLess(text), notLess);
}

void tst_TrackLogic::artistListPutsStraysInOrder()
{
    // Names out of the name index's order (the table changed during the walk) go to their
    // place: punctuation before the letters.
    tracks::ArtistListModel m;
    m.setNames({"alpha", "Beta", "gamma", "Zed", "[Bracket]", "_Under", "Zulu"});
    QStringList shown;
    for (int r = 0; r < m.size(); ++r)
        shown << m.name(r);
    QCOMPARE(shown, (QStringList{"[Bracket]", "_Under", "alpha", "Beta", "gamma", "Zed", "Zulu"}));
    // A name that is shown but not matched could be picked from the list and then refused by
    // composeRow as unknown, so each one is looked up after the sorting.
    for (const QString& n : shown)
        QVERIFY2(m.matches(n), qPrintable(n));
}

void tst_TrackLogic::artistListModelIsSound()
{
    tracks::ArtistListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setNames({"One", "Two", "Three"});
    QCOMPARE(m.rowCount(), 3);
    // The names were given as One, Two, Three; the list sorts them to One, Three, Two.
    QCOMPARE(m.data(m.index(1), Qt::EditRole).toString(), QStringLiteral("Three"));
    // Abba and ABBA are equal when letter case is ignored and keep the order in which they were
    // given, rows 0 and 1. The row numbers expected below rest on that.
    m.setNames({"Abba", "ABBA", "Abbey", "Beck"});
    // The search starts at the first row; a hit count of -1 asks for all the matches and 1 for the
    // first one only.
    const auto rows = [&](const QString& text, Qt::MatchFlags flags, int hits) {
        QList<int> out;
        for (const QModelIndex& i : m.match(m.index(0), Qt::DisplayRole, text, hits, flags))
            out << i.row();
        return out;
    };
    // What a combo box asks, answered as a scan of every row would answer it.
    QCOMPARE(rows("abba", Qt::MatchFixedString, 1), QList<int>{0});
    QCOMPARE(rows("ABBA", Qt::MatchFixedString, 1), QList<int>{1}); // the exact spelling first
    QCOMPARE(rows("abba", Qt::MatchFixedString, -1), (QList<int>{0, 1}));
    QCOMPARE(rows("ABBA", Qt::MatchFixedString | Qt::MatchCaseSensitive, 1), QList<int>{1});
    QCOMPARE(rows("ABBA", Qt::MatchExactly, -1), QList<int>{1});
    QCOMPARE(rows("abb", Qt::MatchStartsWith, -1), (QList<int>{0, 1, 2}));
    // A fixed-string match compares the whole name, so the beginning "abb" finds nothing here
    // although the starts-with search just above finds three rows.
    QCOMPARE(rows("abb", Qt::MatchFixedString, -1), QList<int>{});
    QCOMPARE(rows("Zed", Qt::MatchFixedString, -1), QList<int>{});
    QCOMPARE(rows("bec", Qt::MatchContains, -1), QList<int>{3}); // the model's own scan
    // Accented letters stand beside their base letter; a search for the beginning of a name
    // passes them, and the completer gets the rows in its own order.
    m.setNames({QStringLiteral("Åsa"), "Bravo", QStringLiteral("ábba"), "Abba", "Abbey"});
    QStringList shown;
    for (int r = 0; r < m.size(); ++r)
        shown << m.name(r);
    QCOMPARE(shown, (QStringList{"Abba", QStringLiteral("ábba"), "Abbey", QStringLiteral("Åsa"),
                                 "Bravo"}));
    // Row 1, "ábba", lies between the two hits without being one. Rows that begin with a text need
    // not be adjacent, so a search may not stop at the first row that fails.
    QCOMPARE(rows("abb", Qt::MatchStartsWith, -1), (QList<int>{0, 2}));
    QCOMPARE(rows(QStringLiteral("ÁBB"), Qt::MatchStartsWith, -1), QList<int>{1});
    QCOMPARE(rows("b", Qt::MatchStartsWith, -1), QList<int>{4});
    // The completer offers the rows that begin with the text, letter case ignored, in the
    // list's order, and follows the list when it is filled again.
    QCompleter* completer = m.makeCompleter(&m);
    QAbstractItemModelTester completionTester(
        completer->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto completions = [&](const QString& prefix) {
        // Setting the prefix makes the completer search anew. setCurrentRow answers false for the
        // first row past the last completion, which ends the loop.
        completer->setCompletionPrefix(prefix);
        QStringList out;
        for (int r = 0; completer->setCurrentRow(r); ++r)
            out << completer->currentCompletion();
        return out;
    };
    QCOMPARE(completions("abb"), (QStringList{"Abba", "Abbey"}));
    QCOMPARE(completions(QStringLiteral("ÁB")), QStringList{QStringLiteral("ábba")});
    QCOMPARE(completions(QStringLiteral("å")), QStringList{QStringLiteral("Åsa")});
    QCOMPARE(completions("b"), QStringList{"Bravo"});
    QCOMPARE(completions("c"), QStringList{});
    QCOMPARE(completions(""), shown);
    // The prefix is left standing while the list is filled again, so the completer's model has to
    // drop rows worked out from the old names.
    completer->setCompletionPrefix("ab");
    m.setNames({"Abacus", "Bravo", QStringLiteral("Ábside")});
    // The completer's model and its offers differ: the model holds the run of names that share the
    // base letters, accents aside, and the completer then filters it by the real text. Hence two
    // rows in the model and one completion.
    QCOMPARE(completer->model()->rowCount(), 2); // "Abacus" and "Ábside" begin with the letters
    QCOMPARE(completions("ab"), QStringList{"Abacus"});
    m.setNames({});
    QCOMPARE(m.rowCount(), 0);
}

// Typed forward, taken back, typed anew: at every text the completer offers what a scan of the
// whole list in its order offers, however it narrowed its run before.
void tst_TrackLogic::completerAgreesWithAScanAsTheTextChanges()
{
    // So small an alphabet, with both cases, accents and a blank, makes 400 names of one to five
    // characters share many beginnings and differ only in case or accent, which is where a
    // narrowed search could go astray.
    const QStringList letters{"a", "A", "b", "B", QStringLiteral("á"), QStringLiteral("Å"), " "};
    // The fixed seed gives the same names and moves on each run, so a failure can be repeated.
    QRandomGenerator random(11);
    std::vector<QString> names;
    for (int i = 0; i < 400; ++i) {
        QString n;
        const int length = random.bounded(1, 6);
        for (int k = 0; k < length; ++k)
            n += letters[random.bounded(static_cast<int>(letters.size()))];
        names.push_back(n);
    }
    tracks::ArtistListModel m;
    m.setNames(names);
    QStringList shown;
    for (int r = 0; r < m.size(); ++r)
        shown << m.name(r);
    QCompleter* completer = m.makeCompleter(&m);
    QString text;
    for (int step = 0; step < 300; ++step) {
        // One move in four takes a letter back, one clears the text and two add a letter. Taking
        // back from an empty text adds a letter instead. The text therefore both narrows and
        // widens the set of completions.
        const int move = random.bounded(4);
        if (move == 0 && !text.isEmpty())
            text.chop(1);
        else if (move == 1)
            text.clear();
        else
            text += letters[random.bounded(static_cast<int>(letters.size()))];
        completer->setCompletionPrefix(text);
        QStringList offered;
        for (int r = 0; completer->setCurrentRow(r); ++r)
            offered << completer->currentCompletion();
        // The expected list is built from the names as the model shows them, so the order and any
        // repeated names count in the comparison too.
        QStringList expected;
        for (const QString& n : shown)
            if (n.startsWith(text, Qt::CaseInsensitive))
                expected << n;
        QCOMPARE(offered, expected);
    }
}

void tst_TrackLogic::artistListFromTable()
{
    testsupport::TempCatalogue c;
    c.addBand("0000000002", "Cher");
    c.addBand("0000000001", "abba");
    c.addBand("0000000003", "Björk");
    c.addBand("0000000004", "");
    c.addBand("0000000005", "   ");
    c.addBand("0000000006", "Bjork");
    // The list keeps a share in this cursor and reads names through it after fill, as the rename
    // further down shows, so the cursor has to outlive the walk over the table.
    std::shared_ptr<store::Cursor> bands = c.db()->openTable(sc::Bands, store::OpenMode::ReadOnly);
    tracks::ArtistListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.fill(bands);
    QStringList shown;
    for (int r = 0; r < m.size(); ++r)
        shown << m.name(r);
    QCOMPARE(shown, (QStringList{"abba", "Bjork", "Björk", "Cher"}));
    // Six artists were added. The empty name and the one made of blanks are both left out, which
    // leaves four.
    QCOMPARE(m.rowCount(), 4);
    QVERIFY(m.index(3).isValid() && !m.index(4).isValid()); // none for the empty names dropped
    QVERIFY(m.matches(QStringLiteral("BJÖRK")));
    QVERIFY(!m.matches(QStringLiteral("Bjõrk")));
    // The run is a pair of first row and row after the last: {1, 3} means rows 1 and 2. It
    // compares base letters, so "bjo" covers both Bjork and Björk; matches and the completer are
    // stricter and tell the accents apart.
    QCOMPARE(m.runOf(QStringLiteral("bjo")), (std::pair<int, int>{1, 3}));
    QCompleter* completer = m.makeCompleter(&m);
    completer->setCompletionPrefix(QStringLiteral("bjö"));
    QVERIFY(completer->setCurrentRow(0));
    QCOMPARE(completer->currentCompletion(), QStringLiteral("Björk"));

    // The search window's list keeps the empty names, first in the index's order.
    tracks::ArtistListModel kept(nullptr, tracks::ArtistListModel::EmptyNames::Kept);
    kept.fill(bands);
    // All six rows stay, and the name made of blanks reads as an empty string just like the truly
    // empty one.
    QCOMPARE(kept.size(), 6);
    QCOMPARE(kept.name(0), QString());
    QCOMPARE(kept.name(1), QString());
    QCOMPARE(kept.name(2), QStringLiteral("abba"));

    // Another program renames an artist: at this program's next look the row reads as nothing
    // and the list asks to be read again.
    QSignalSpy outdated(&m, &tracks::ArtistListModel::rowsOutdated);
    {
        // A second Catalogue opened on the same folder stands in for the other program. The inner
        // scope closes it before this program looks at the table again.
        const auto elsewhere = store::Catalogue::open(c.path().toStdString());
        auto theirs = elsewhere->openTable(sc::Bands);
        theirs->setIndex(sc::bands::NameIndex);
        theirs->seek(store::SeekOp::Equal, "Cher");
        theirs->edit();
        theirs->setField(sc::bands::BandName, store::Value(std::string("Sonny")));
        theirs->update();
    }
    // Moving the cursor is the look at the table that notices the change. Row 3 held Cher; its
    // stored position no longer fits the name, so it reads as empty instead of showing a wrong
    // artist.
    bands->moveFirst();
    QCOMPARE(m.index(3).data().toString(), QString());
    // The signal may arrive only once the event loop runs, so the check waits for it. A count of
    // exactly 1 also shows that the outdated rows are not reported over and over.
    QTRY_COMPARE(outdated.count(), 1);
    m.fill(bands);
    QCOMPARE(m.name(3), QStringLiteral("Sonny"));
}

void tst_TrackLogic::rowsOfOneCompilationInIndexOrder()
{
    testsupport::TempCatalogue c;
    c.addCompTrk("K2", "0000000001", 4);
    c.addCompTrk("K1", "0000000002", 5);
    c.addCompTrk("k2", "0000000003", 6); // another compilation's key, in other letters
    c.addCompTrk("K2", "0000000004", 7, "W", "0000000005", "&", "0000000006");
    c.addCompTrk("K20", "0000000007", 8);
    auto rows = c.db()->openTable(sc::CompTrks);
    // The key must match in full and in letter case: "k2" and "K20" sit among the rows of K2 as
    // traps and must not be read. The two rows of K2 come back in the order they were added.
    const tracks::LoadedRows loaded = tracks::readCompilationRows(*rows, QStringLiteral("K2"));
    QVERIFY(!loaded.tableEmpty);
    QCOMPARE(loaded.rows.size(), std::size_t(2));
    QCOMPARE(loaded.rows[0].bandKeys[0], QStringLiteral("0000000001"));
    QCOMPARE(loaded.rows[0].tracks.toText(), std::string("4"));
    QCOMPARE(loaded.rows[1].bandKeys[0], QStringLiteral("0000000004"));
    QCOMPARE(loaded.rows[1].conjunctions[0], QStringLiteral("W"));
    QCOMPARE(loaded.rows[1].bandKeys[1], QStringLiteral("0000000005"));
    QCOMPARE(loaded.rows[1].conjunctions[1], QStringLiteral("&"));
    QCOMPARE(loaded.rows[1].bandKeys[2], QStringLiteral("0000000006"));
    // Reading leaves the cursor on the key index. A caller that needs another order has to set it
    // again afterwards.
    QVERIFY(store::sameName(rows->index(), sc::comptrks::KeyIndex));
    QCOMPARE(tracks::readCompilationRows(*rows, QStringLiteral("K3")).rows.size(), std::size_t(0));
    QCOMPARE(tracks::readCompilationRows(*rows, QStringLiteral("K20")).rows.size(), std::size_t(1));

    testsupport::TempCatalogue empty;
    auto none = empty.db()->openTable(sc::CompTrks);
    // tableEmpty speaks of the whole table, not of the compilation: K3 above has no rows either,
    // but there the table holds others.
    QVERIFY(tracks::readCompilationRows(*none, QStringLiteral("K2")).tableEmpty);
}

void tst_TrackLogic::bandKeyForNamePrefersExactSpelling()
{
    testsupport::TempCatalogue c;
    c.addBand("0000000001", "ABBA"); // written by another tool: names differing in case only
    c.addBand("0000000002", "Abba");
    c.addBand("0000000003", "abba");
    auto bands = c.db()->openTable(sc::Bands);
    QCOMPARE(tracks::bandKeyForName(*bands, "Abba"), std::optional<QString>("0000000002"));
    QCOMPARE(tracks::bandKeyForName(*bands, "abba"), std::optional<QString>("0000000003"));
    QCOMPARE(tracks::bandKeyForName(*bands, "ABBA"), std::optional<QString>("0000000001"));
    // No artist is spelled this way, so the first of the names that are equal apart from case is
    // taken, here ABBA with key 0000000001. The three lookups before it each find their exact
    // spelling instead.
    QCOMPARE(tracks::bandKeyForName(*bands, "aBBa"), std::optional<QString>("0000000001"));
    QCOMPARE(tracks::bandKeyForName(*bands, "Nobody"), std::nullopt);
    // Each lookup leaves its own index set on the cursor: the name index after a search by name,
    // the key index after a search by key. Code that walks the same cursor in between must not
    // count on its old order.
    QVERIFY(store::sameName(bands->index(), sc::bands::NameIndex));
    QCOMPARE(tracks::bandNameForKey(*bands, "0000000003"), std::optional<QString>("abba"));
    QCOMPARE(tracks::bandNameForKey(*bands, "0000000009"), std::nullopt);
    QVERIFY(store::sameName(bands->index(), sc::bands::KeyIndex));
}

void tst_TrackLogic::replaceRowsKeepsOtherCompilations()
{
    testsupport::TempCatalogue c;
    c.addCompTrk("K1", "0000000001", 1);
    c.addCompTrk("K2", "0000000002", 2);
    c.addCompTrk("k2", "0000000003", 3);
    c.addCompTrk("K2", "0000000004", 4);
    auto rows = c.db()->openTable(sc::CompTrks);
    std::vector<tracks::TrackRecord> records(2);
    records[0] = {"K2", {"000000000A", "000000000B", ""}, {"F", ""}, store::Value(9.0)};
    // The default value is Null, so this row is stored with no track count, and the column reads
    // as an empty text below, not as 0.
    records[1] = {"K2", {"000000000C", "", ""}, {"", ""}, store::Value()};
    const auto flushes = c.db()->flushCount();
    tracks::replaceCompilationRows(*c.db(), *rows, "K2", records);
    // The bound holds only if the deletions and the new rows are committed together. A commit for
    // each row would flush more often and could leave the compilation half replaced.
    QVERIFY(c.db()->flushCount() - flushes <= 6); // one transaction
    // The new rows follow the ones that stayed, and "k2" survives because the keys are compared
    // with their letter case.
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::CompKey), (QStringList{"K1", "k2", "K2", "K2"}));
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::BandKey1),
             (QStringList{"0000000001", "0000000003", "000000000A", "000000000C"}));
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::BandTracks), (QStringList{"1", "3", "9", ""}));
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::BandCol1), (QStringList{"", "", "F", ""}));
    // After a replacement the cursor stands on the name index, unlike after readCompilationRows,
    // which leaves the key index set.
    QVERIFY(store::sameName(rows->index(), sc::comptrks::NameIndex));

    // No rows at all: the old ones go.
    tracks::replaceCompilationRows(*c.db(), *rows, "K2", {});
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::CompKey), (QStringList{"K1", "k2"}));
}

// Another program deletes the compilation after the window looked it up: the rows are not
// written, since it is looked up again once the write lock is held.
void tst_TrackLogic::replaceRowsOfACompilationDeletedMeanwhile()
{
    testsupport::TempCatalogue c;
    c.addComp("K1", "First");
    c.addCompTrk("K1", "0000000001", 1);
    auto comps = c.db()->openTable(sc::Comps);
    comps->setIndex(sc::comps::KeyIndex);
    auto rows = c.db()->openTable(sc::CompTrks);
    QVERIFY(tracks::compilationOnFile(*comps, "K1"));
    {
        auto other = store::Catalogue::open(c.path().toStdString());
        store::Transaction t(*other);
        // Each table holds one row at this point, and a freshly opened cursor stands on it, so
        // deleting the current record empties the table. The transaction makes both deletions
        // visible together.
        for (const auto table : {sc::Comps, sc::CompTrks}) {
            auto cursor = other->openTable(std::string(table));
            cursor->deleteRecord();
        }
        t.commit();
    }
    const std::vector<tracks::TrackRecord> records{
        {"K1", {"000000000A", "", ""}, {"", ""}, store::Value(3.0)}};
    // The compilations' cursor as last argument asks for the second lookup; the answer is false
    // when the compilation has gone. compilationOnFile said yes a moment ago, so that earlier
    // answer alone is not enough to write by.
    QVERIFY(!tracks::replaceCompilationRows(*c.db(), *rows, "K1", records, comps.get()));
    QCOMPARE(c.count(sc::CompTrks), 0);
    // Turning back must also end the transaction, or the write lock would stay held and the next
    // save could not start afresh.
    QVERIFY(!c.db()->inTransaction());
    QVERIFY(store::sameName(rows->index(), sc::comptrks::NameIndex));

    // Still on file: written, and answered so.
    c.addComp("K2", "Second");
    QVERIFY(tracks::replaceCompilationRows(*c.db(), *rows, "K2", records, comps.get()));
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::BandKey1), QStringList{"000000000A"});
}

void tst_TrackLogic::recordProblemNamesWhatDoesNotFit()
{
    testsupport::TempCatalogue c;
    auto rows = c.db()->openTable(sc::CompTrks);
    // 999 is the largest whole count that fits the field; the 1000 below is one digit too wide.
    tracks::TrackRecord ok{"K1", {"0000000001", "", ""}, {"", ""}, store::Value(999.0)};
    QCOMPARE(tracks::recordProblem(*rows, ok), std::nullopt);
    tracks::TrackRecord wide = ok;
    wide.tracks = store::Value(1000.0);
    const auto problem = tracks::recordProblem(*rows, wide);
    QVERIFY(problem);
    QVERIFY2(problem->contains("1000") && problem->contains("BANDTRACKS"), qPrintable(*problem));
    // The record is only tried against the fields: the cursor is not left in the middle of an edit
    // and no row is added, so a caller can test its records before it replaces anything.
    QVERIFY(!rows->editing());
    QCOMPARE(c.count(sc::CompTrks), 0);
}

void tst_TrackLogic::replaceRowsFailingMidwayChangesNothing()
{
    testsupport::TempCatalogue c;
    c.addCompTrk("K1", "0000000001", 1);
    c.addCompTrk("K1", "0000000002", 2);
    auto rows = c.db()->openTable(sc::CompTrks);
    std::vector<tracks::TrackRecord> records(2);
    records[0] = {"K1", {"000000000A", "", ""}, {"", ""}, store::Value(5.0)};
    // The first record fits and this one does not, so a replacement that writes row by row has
    // part of its work done when the error comes. It has to undo that part.
    records[1] = {"K1", {"000000000B", "", ""}, {"", ""}, store::Value(1000.0)};
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             tracks::replaceCompilationRows(*c.db(), *rows, "K1", records));
    QCOMPARE(c.texts(sc::CompTrks, sc::comptrks::BandKey1),
             (QStringList{"0000000001", "0000000002"}));
    // The check above reads through the catalogue that failed, which could answer from its own
    // memory. A newly opened one reads the folder, and so shows that the old rows are still on
    // disk.
    auto fresh = store::Catalogue::open(c.path().toStdString());
    QCOMPARE(fresh->openTable(sc::CompTrks)->recordCount(), 2);
}

// Save while another tool appends a row: the commit sees the row, saves nothing, and the same
// save asked again keeps it.
void tst_TrackLogic::replaceRowsWhileAnotherToolAppends()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    store::createCatalogue(folder);
    // The catalogue and the test share this object, so the test can set the intruding program
    // after the catalogue is open.
    auto fs = std::make_shared<testcompilations::FailingFileSystem>();
    store::Catalogue::Options options;
    options.fileSystem = fs;
    options.flush = false;
    auto db = store::Catalogue::open(folder, options);
    auto rows = db->openTable(sc::CompTrks);
    std::vector<tracks::TrackRecord> before(1), saved(2);
    before[0] = {"K2", {"0000000009", "", ""}, {"", ""}, store::Value(9.0)};
    // This first save has to come before the two hooks are set, or the other program would break
    // into it instead of into the save of K1.
    tracks::replaceCompilationRows(*db, *rows, "K2", before);
    saved[0] = {"K1", {"000000000A", "", ""}, {"", ""}, store::Value(5.0)};
    saved[1] = {"K1", {"000000000B", "", ""}, {"", ""}, store::Value(6.0)};
    fs->changedTable = std::string(sc::CompTrks);
    fs->otherProgram = [](const std::string& path) {
        QVERIFY(testcompilations::appendLikeAnotherTool(path)); // a second row of K2
    };
    QString error;
    try {
        tracks::replaceCompilationRows(*db, *rows, "K1", saved);
    } catch (const store::StoreError& e) {
        error = QString::fromUtf8(e.what());
    }
    // The text starts out empty, so this comparison also fails if the save goes through without an
    // error.
    QCOMPARE(error, "Cannot save the changes to the catalogue \"" + dir.path() +
                        "\": another program changed the table \"COMPTRKS.dbf\" meanwhile. "
                        "Nothing was saved; the table was read again, so the changes can simply "
                        "be saved again.");
    QVERIFY(!db->inTransaction());
    auto keys = [](store::Cursor& c) {
        QStringList out;
        for (c.setIndex(""); !c.eof(); c.moveNext())
            out << QString::fromStdString(c.text(sc::comptrks::CompKey) + "/" +
                                          c.text(sc::comptrks::BandKey1));
        return out;
    };
    // Both rows of K2 are seen, the saved one and the one appended by the other tool, and none of
    // K1. The failed save left nothing behind, and the open cursor already shows the table as it
    // was read again.
    QCOMPARE(keys(*rows), (QStringList{"K2/0000000009", "K2/0000000009"}));
    // The same records are passed again unchanged: the failed attempt used up nothing that the
    // caller would have to rebuild.
    tracks::replaceCompilationRows(*db, *rows, "K1", saved); // Save pressed again
    const QStringList after{"K2/0000000009", "K2/0000000009", "K1/000000000A", "K1/000000000B"};
    QCOMPARE(keys(*rows), after);
    auto fresh = store::Catalogue::open(folder);
    QCOMPARE(keys(*fresh->openTable(sc::CompTrks)), after);
}

// The guiless main creates a QCoreApplication, which gives the event loop that the wait for the
// list's signal needs, but no window system. The included moc file must follow the class, since
// the class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_TrackLogic)
#include "tst_tracklogic.moc"
