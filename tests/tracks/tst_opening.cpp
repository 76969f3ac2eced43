// How the compilation list opens the tracks window: modeless from Edit Tracks (once per
// compilation), modally after a stored add.
#include "TracksFixture.h"

#include "compilations/frmCompList.h"
#include "compilations/frmCompils.h"
#include "support/ModalDriver.h"

#include <QListView>

using namespace testtracks;
using testsupport::ModalDriver;

namespace
{

QList<frmCompTrks*> tracksWindows()
{
    QList<frmCompTrks*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<frmCompTrks*>(w); t && t->isVisible())
            out << t;
    return out;
}

struct List {
    List() : window(frmCompList::load())
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.data()))
            qWarning("not exposed");
    }
    ~List()
    {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void editTracks(int row) const
    {
        auto* l = window->findChild<QListView*>("lstCompilations");
        const QModelIndex index = l->model()->index(row, 0);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(index).center());
        click(window, "cmdTracks");
    }
    QPointer<frmCompList> window;
};

} // namespace

class tst_Opening : public QObject
{
    Q_OBJECT

private slots:
    void editTracksOncePerCompilation();
    void windowOutlivesTheList();
    void afterAnAddModally();
};

void tst_Opening::editTracksOncePerCompilation()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    f.catalogue.addCompTrk("K2", f.key(2), 3);
    List list;
    list.editTracks(0);
    QCOMPARE(tracksWindows().size(), 1);
    frmCompTrks* first = tracksWindows().front();
    QCOMPARE(first->compilationKey(), QStringLiteral("K1"));
    QVERIFY(!first->isModal() && first->windowModality() == Qt::NonModal);
    QCOMPARE(gridRows(first), QStringList{"Abba|||||2"});
    // Entered rows stay: Edit Tracks again on the same compilation brings this one forward.
    enter(first, "Cher", "4");
    click(first, "cmdAdd");
    list.editTracks(0);
    QCOMPARE(tracksWindows(), QList<frmCompTrks*>{first});
    QCOMPARE(gridRows(first), (QStringList{"Abba|||||2", "Cher|||||4"}));
    // Another compilation has a window of its own.
    list.editTracks(1);
    QCOMPARE(tracksWindows().size(), 2);
    QPointer<frmCompTrks> second =
        tracksWindows().at(0) == first ? tracksWindows().at(1) : tracksWindows().at(0);
    QCOMPARE(second->compilationKey(), QStringLiteral("K2"));
    QCOMPARE(gridRows(second), QStringList{"Beck|||||3"});
    // The first saves under its own key, whatever the list set since.
    QCOMPARE(ui::shared().CurrentCompKey, QStringLiteral("K2"));
    click(first, "cmdSave");
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||2", f.key(3) + "|||||4"}));
    QCOMPARE(f.rows("K2"), QStringList{f.key(2) + "|||||3"});
    QVERIFY(f.script.boxes().empty());
}

void tst_Opening::windowOutlivesTheList()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(1), 2);
    QPointer<frmCompTrks> w;
    {
        List list;
        list.editTracks(0);
        w = tracksWindows().value(0);
        QVERIFY(w);
    }                              // the list closes its cursors
    ui::releaseCursor(f.compTrks); // and so does the fixture's stand-in opener
    ui::releaseCursor(f.bandsCursor);
    enter(w, "Dido", "1");
    click(w, "cmdSave");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    QVERIFY(f.script.boxes().empty());
    QCOMPARE(f.rows("K1"), (QStringList{f.key(1) + "|||||2", f.key(4) + "|||||1"}));
}

void tst_Opening::afterAnAddModally()
{
    Fixture f;
    f.catalogue.addCompTrk("K1", f.key(2), 3);
    List list;
    // A window is open on K1; the list then deletes K1 and a new compilation takes its key.
    list.editTracks(0);
    QPointer<frmCompTrks> stale = tracksWindows().value(0);
    QVERIFY(stale);
    f.script.answer(QMessageBox::Yes);
    list.editTracks(0); // brings it forward and selects the row
    click(list.window, "cmdDelete");
    QCOMPARE(f.rows("K1"), QStringList{});
    stale->hide(); // out of the way of the driver below, still loaded

    auto entry = ModalDriver::whenShown<frmCompils>([](frmCompils* e) {
        QTest::keyClicks(e->findChild<QLineEdit*>("txtKey"), "k1");
        QTest::keyClicks(e->findChild<QLineEdit*>("txtName"), "Newer");
        click(e, "cmdOK");
    });
    QString shownName;
    Qt::WindowModality modality = Qt::NonModal;
    auto tracks = ModalDriver::whenShown<frmCompTrks>([&](frmCompTrks* t) {
        modality = t->windowModality();
        shownName = label(t, "lblComp")->text();
        enter(t, "Eels", "7");
        click(t, "cmdSave");
    });
    click(list.window, "cmdCompilation_0");
    QVERIFY(entry.ran());
    QVERIFY(tracks.ran());
    QVERIFY(!tracks.leftOpen());
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(shownName, QStringLiteral("Newer"));
    QCOMPARE(f.rows("K1"), QStringList{f.key(5) + "|||||7"});

    // The old window's rows belong to the compilation that was deleted: it writes nothing.
    stale->show();
    f.script.clear();
    f.script.answer(QMessageBox::Ok);
    click(stale, "cmdSave");
    QCOMPARE(f.script.boxes().size(), std::size_t(1));
    QVERIFY(f.script.boxes().front().text.contains("is no longer on file"));
    QCOMPARE(f.rows("K1"), QStringList{f.key(5) + "|||||7"});
}

QTEST_MAIN(tst_Opening)
#include "tst_opening.moc"
