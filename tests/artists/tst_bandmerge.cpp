// Merge Into... of the artist list, through its real widgets: the dialog that asks for the
// artist to keep, the question that says what will change, and the tables afterwards.
#include "ListWindow.h"

#include "artists/frmBandMerge.h"
#include "store/Schema.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QLabel>
#include <QMenu>
#include <QtTest/QTest>

using testsupport::MessageScript;
using testsupport::ModalDriver;
namespace sc = store::schema;

namespace
{

const QMessageBox::StandardButtons YesNo = QMessageBox::Yes | QMessageBox::No;

// The artists offered, from top to bottom. They are read from the list's model, so rows scrolled
// out of view are included.
QStringList listed(frmBandMerge* dialog)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("lstBands"));
    QStringList out;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->index(r, 0).data().toString();
    return out;
}

// The name on the first selected row, or a null text when nothing is selected.
QString selectedIn(frmBandMerge* dialog)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("lstBands"));
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

} // namespace

// Each test opens the list window on the small catalogue built by init(), triggers Merge Into...
// and drives the modal dialog from a callback set up beforehand. The message boxes are answered
// from a script, and cleanup() checks that the script was used up.
class tst_BandMerge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuItem();
    void mergeIntoTheChosenArtist();
    void noChangesNothing_data();
    void noChangesNothing();
    void nothingSelectedAsksNothing();
    void namedForScreenReadersAndEscapeCancels();

private:
    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    std::unique_ptr<MessageScript> m_boxes;
};

void tst_BandMerge::init()
{
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_boxes = std::make_unique<MessageScript>();
    store::Transaction t(*m_cat->db());
    m_cat->addBand("K1", "The Beatles");
    m_cat->addBand("K2", "Beatles, The", "GB", "Liverpool");
    m_cat->addBand("K3", "Abba");
    m_cat->addBand("K4", "Queen");
    m_cat->addComp("C1", "One");
    m_cat->addComp("C2", "Two");
    // K2 stands on three rows over both compilations, twice as first artist and once as second,
    // while K1 is on a single row. The counts in the questions asked below follow from these four
    // rows.
    m_cat->addCompTrk("C1", "K2", 2, "&", "K4");
    m_cat->addCompTrk("C1", "K1", 1);
    m_cat->addCompTrk("C2", "K2", 3);
    m_cat->addCompTrk("C2", "K3", 4, "W", "K2");
    t.commit();
}

void tst_BandMerge::cleanup()
{
    // An answer still waiting means that a question the test expected was never asked.
    QCOMPARE(m_boxes->pending(), 0);
    m_boxes.reset();
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

void tst_BandMerge::menuItem()
{
    ListWindow lw;
    QAction* item = lw.action("mnuMergeInto");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Merge Into..."));
    QVERIFY(item->shortcut().isEmpty());
}

void tst_BandMerge::mergeIntoTheChosenArtist()
{
    ListWindow lw;
    QCOMPARE(lw.rows(), QStringList({"Abba", "Beatles, The", "Queen", "The Beatles"}));
    // Row 1 is "Beatles, The", key K2, the artist that will disappear.
    lw.selectRow(1);
    QStringList offered;
    QString label;
    // The callback must be in place before the menu item is triggered, because trigger() does not
    // return until the dialog has closed. What it reads is kept in locals and compared afterwards.
    auto dialog = ModalDriver::whenShown<frmBandMerge>([&](frmBandMerge* d) {
        offered = listed(d);
        label = d->findChild<QLabel*>(QStringLiteral("lblMerged"))->text();
        auto* search = d->findChild<QLineEdit*>(QStringLiteral("txtSearch"));
        QVERIFY(search->hasFocus());
        // Typing moves the selection to the first name that matches. Up and Down then move it in
        // the list while the focus stays in the search box: The Beatles, Queen above it, and back
        // again.
        QTest::keyClicks(search, QStringLiteral("the b"));
        QCOMPARE(selectedIn(d), QStringLiteral("The Beatles"));
        QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(selectedIn(d), QStringLiteral("Queen"));
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(search, Qt::Key_Return); // OK is the default button
    });
    // Queued ahead of the trigger, since the question comes up before trigger() returns.
    m_boxes->answer(QMessageBox::Yes);
    lw.action("mnuMergeInto")->trigger();
    QVERIFY(dialog.ran());
    QVERIFY(!dialog.leftOpen());
    QCOMPARE(label, QStringLiteral("Merge \"Beatles, The\" into:"));
    QCOMPARE(offered, QStringList({"Abba", "Queen", "The Beatles"})); // name order, itself left out
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box("3 rows on 2 compilations will name The Beatles instead. Merge?",
                                YesNo, QMessageBox::Question));

    // K2 has become K1 in both key columns. The first column held K2, K1, K2, K3, and the row of
    // Abba with K2 as second artist now has K1 there.
    QCOMPARE(m_cat->texts(sc::CompTrks, sc::comptrks::BandKey1),
             QStringList({"K1", "K1", "K1", "K3"}));
    QCOMPARE(m_cat->texts(sc::CompTrks, sc::comptrks::BandKey2), QStringList({"K4", "", "", "K1"}));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey), QStringList({"K1", "K3", "K4"}));
    // The kept artist had no details of its own, so it takes over "Liverpool" from the one merged
    // into it.
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandDtls), QStringList({"Liverpool", "", ""}));
    // The list is read again, the kept artist selected.
    QCOMPARE(lw.rows(), QStringList({"Abba", "Queen", "The Beatles"}));
    QCOMPARE(lw.selectedText(), QStringLiteral("The Beatles"));
}

void tst_BandMerge::noChangesNothing_data()
{
    // The merge can be refused at two points, in the dialog or at the question after it. Both must
    // leave the tables, the list and the selection as they were.
    QTest::addColumn<bool>("cancelDialog");
    QTest::newRow("the dialog cancelled") << true;
    QTest::newRow("the question answered No") << false;
}

void tst_BandMerge::noChangesNothing()
{
    QFETCH(bool, cancelDialog);
    ListWindow lw;
    lw.selectRow(3); // The Beatles, on one row
    auto dialog = ModalDriver::whenShown<frmBandMerge>([&](frmBandMerge* d) {
        // The dialog opens with its first row selected, so OK without any typing chooses Abba.
        QCOMPARE(selectedIn(d), QStringLiteral("Abba"));
        QTest::mouseClick(d->findChild<QPushButton*>(cancelDialog ? "cmdCancel" : "cmdOK"),
                          Qt::LeftButton);
    });
    // An answer is queued only where a question is due, otherwise cleanup() would find it unused.
    if (!cancelDialog)
        m_boxes->answer(QMessageBox::No);
    lw.action("mnuMergeInto")->trigger();
    QVERIFY(dialog.ran());
    if (cancelDialog)
        QVERIFY(m_boxes->boxes().empty());
    else
        QCOMPARE(m_boxes->boxes().at(0),
                 MessageScript::box("1 rows on 1 compilations will name Abba instead. Merge?",
                                    YesNo, QMessageBox::Question));
    // The same column as before any merge, in the order in which init() added the rows.
    QCOMPARE(m_cat->texts(sc::CompTrks, sc::comptrks::BandKey1),
             QStringList({"K2", "K1", "K2", "K3"}));
    QCOMPARE(m_cat->count(sc::Bands), 4);
    QCOMPARE(lw.rowCount(), 4);
    QCOMPARE(lw.selected(), 3);
}

void tst_BandMerge::nothingSelectedAsksNothing()
{
    ListWindow lw;
    lw.selectRow(-1);
    // No dialog is expected. Should one open all the same, it is rejected, so the test fails at
    // the check below and does not hang in a modal loop.
    auto dialog = ModalDriver::whenShown<frmBandMerge>([](frmBandMerge* d) { d->reject(); }, 300);
    lw.action("mnuMergeInto")->trigger();
    QVERIFY(!dialog.ran());
    QVERIFY(m_boxes->boxes().empty());
    QCOMPARE(m_cat->count(sc::Bands), 4);
}

// Escape is the dialog's Cancel even while the caret is in the search box, and a screen reader
// can name every control.
void tst_BandMerge::namedForScreenReadersAndEscapeCancels()
{
    ListWindow lw;
    lw.selectRow(1);
    // The starting text is replaced only if the callback runs, so an empty list at the end proves
    // that the controls were really looked at.
    QStringList unnamed{QStringLiteral("not looked at")};
    auto dialog = ModalDriver::whenShown<frmBandMerge>([&](frmBandMerge* d) {
        unnamed = testsupport::unnamedControls(d);
        auto* search = d->findChild<QLineEdit*>(QStringLiteral("txtSearch"));
        // Text is typed first, so Escape arrives while the search box has the focus and something
        // in it, and must still close the dialog.
        QTest::keyClicks(search, QStringLiteral("Qu"));
        QTest::keyClick(search, Qt::Key_Escape);
    });
    lw.action("mnuMergeInto")->trigger();
    QVERIFY(dialog.ran());
    QCOMPARE(unnamed, QStringList{});
    QVERIFY(m_boxes->boxes().empty());
    QCOMPARE(m_cat->count(sc::Bands), 4);
}

// The tests show real widgets, so they need a full QApplication.
QTEST_MAIN(tst_BandMerge)
#include "tst_bandmerge.moc"
