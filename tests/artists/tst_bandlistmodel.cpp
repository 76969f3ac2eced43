/*
 * Checks the artist list model in three ways: as a Qt item model while rows are set and removed,
 * as a search by name, and through the UTF-8 decoding that feeds it. The search, firstRowNotLess,
 * is held against walk(), a plain scan from the top, over fixed tables and over random lists that
 * are not fully sorted. ui::compareText underlies both the scan and the expected order, so the
 * order tests pin it down separately. Decoding by appendUtf8 is compared with what
 * QString::fromUtf8 gives for the same bytes.
 */
#include "artists/BandListModel.h"
#include "artists/BandNames.h"
#include "ui/TextOrder.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest/QTest>

#include <vector>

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
};

void tst_BandListModel::modelIsSound()
{
    BandListModel model;
    // The tester follows the model's signals from here on and reports a broken rule as a test
    // failure, so it has to be attached before the first setNames.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setNames({"Alpha", "Bravo", "brine", "Coral"});
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("brine"));
    model.removeName(0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Bravo"));
    // Rows are now Bravo, brine, Coral, so this takes the last one; the removal of row 7 after it
    // must leave the count at 2.
    model.removeName(2);
    model.removeName(7); // no such row: nothing
    QCOMPARE(model.rowCount(), 2);
    model.setNames({});
    QCOMPARE(model.rowCount(), 0);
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

QTEST_GUILESS_MAIN(tst_BandListModel)
#include "tst_bandlistmodel.moc"
