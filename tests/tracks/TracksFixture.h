#pragma once

#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/MessageScript.h"
#include "support/TempCatalogue.h"
#include "tracks/TrackGrid.h"
#include "tracks/frmCompTrks.h"
#include "ui/SharedValues.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

namespace testtracks
{

namespace sc = store::schema;

inline const QString NoMatch = QStringLiteral("NOMATCH");

// A catalogue with a few artists and compilations, the shared values as the compilation list
// leaves them before it opens the tracks window, and every message box scripted.
struct Fixture {
    Fixture()
    {
        ui::shared() = ui::SharedValues{};
        catalogue.install();
        for (const auto& [key, name] : bands)
            catalogue.addBand(key, name);
        catalogue.addComp("K1", "First Compilation");
        catalogue.addComp("K2", "Second Compilation");
        handOver();
    }
    ~Fixture()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<frmCompTrks*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::releaseCursor(compTrks);
        ui::releaseCursor(bandsCursor);
        ui::shared() = ui::SharedValues{};
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The opener's cursors, in the shared slots.
    void handOver()
    {
        if (!compTrks)
            compTrks = ui::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
        if (!bandsCursor)
            bandsCursor = ui::openCursor(sc::Bands, sc::bands::NameIndex);
        ui::shared().CompTrksTable = compTrks;
        ui::shared().BandsTable = bandsCursor;
    }

    // Loads and shows the window as Edit Tracks (mode 1) or the add path (mode 2) would.
    QPointer<frmCompTrks> open(const QString& key = QStringLiteral("K1"), qint16 mode = 1,
                               const QString& name = QStringLiteral("First Compilation"))
    {
        handOver();
        ui::shared().CurrentCompKey = key;
        ui::shared().CurrentCompName = name;
        ui::shared().EntryMode = mode;
        QPointer<frmCompTrks> w = frmCompTrks::load();
        if (w) {
            w->show();
            if (!QTest::qWaitForWindowExposed(w.data()))
                qWarning("window not exposed");
        }
        return w;
    }

    // The COMPTRKS rows of a compilation (exact key) in COMPTKEY order, each as
    // "KEY1 C1 KEY2 C2 KEY3 TRACKS" with "|" between the fields.
    QStringList rows(const QString& compKey) const
    {
        const auto f = [&](std::string_view field) {
            return catalogue.texts(sc::CompTrks, field, sc::comptrks::KeyIndex);
        };
        const QStringList keys = f(sc::comptrks::CompKey);
        const QStringList cols[] = {f(sc::comptrks::BandKey1), f(sc::comptrks::BandCol1),
                                    f(sc::comptrks::BandKey2), f(sc::comptrks::BandCol2),
                                    f(sc::comptrks::BandKey3), f(sc::comptrks::BandTracks)};
        QStringList out;
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i] != compKey)
                continue;
            QStringList row;
            for (const QStringList& c : cols)
                row << c[i];
            out << row.join('|');
        }
        return out;
    }

    static QString key(int n) { return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0')); }

    const std::vector<std::pair<QString, QString>> bands{
        {key(1), "Abba"}, {key(2), "Beck"}, {key(3), "Cher"}, {key(4), "Dido"}, {key(5), "Eels"}};
    testsupport::TempCatalogue catalogue;
    testsupport::MessageScript script;
    ui::CursorRef compTrks;
    ui::CursorRef bandsCursor;
};

template <class T> T* child(QWidget* w, const QString& name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

inline QComboBox* artist(QWidget* w, int i)
{
    return child<QComboBox>(w, QStringLiteral("dcoBands_%1").arg(i));
}
inline QComboBox* conj(QWidget* w, int i)
{
    return child<QComboBox>(w, QStringLiteral("cboConj_%1").arg(i));
}
inline QLineEdit* tracksBox(QWidget* w)
{
    return child<QLineEdit>(w, QStringLiteral("txtTracks"));
}
inline QTableView* gridView(QWidget* w)
{
    return child<QTableView>(w, QStringLiteral("grdBands"));
}
inline QLabel* label(QWidget* w, const char* name)
{
    return child<QLabel>(w, QString::fromLatin1(name));
}
inline void click(QWidget* w, const char* name)
{
    QTest::mouseClick(child<QPushButton>(w, QString::fromLatin1(name)), Qt::LeftButton);
}

// Fills the entry as a user would: the artists typed, the conjunctions picked (-1 leaves one
// as it is).
inline void enter(QWidget* w, const QString& a1, const QString& tracks, int c1 = -1,
                  const QString& a2 = QString(), int c2 = -1, const QString& a3 = QString())
{
    if (c1 >= 0)
        conj(w, 0)->setCurrentIndex(c1);
    if (c2 >= 0)
        conj(w, 1)->setCurrentIndex(c2);
    artist(w, 0)->setEditText(a1);
    if (!a2.isNull())
        artist(w, 1)->setEditText(a2);
    if (!a3.isNull())
        artist(w, 2)->setEditText(a3);
    tracksBox(w)->setText(tracks);
}

// Every data row of the grid, its six cells joined by "|".
inline QStringList gridRows(frmCompTrks* w)
{
    QStringList out;
    const tracks::TrackGrid* g = w->grid();
    for (int r = 1; r < g->Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < tracks::TrackGrid::Columns; ++c)
            cells << g->TextMatrix(r, c);
        out << cells.join('|');
    }
    return out;
}

// Makes a grid row current as a click on it does.
inline void clickCell(frmCompTrks* w, int gridRow, int col)
{
    QTableView* v = gridView(w);
    const QModelIndex index = v->model()->index(gridRow - 1, col);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(index).center());
}

// Boxes and helpers the tracks window tests share.
inline const QString TracksMessage = QStringLiteral("Tracks must be integer greater than 0");
inline const QString InvalidTracks = QStringLiteral("Invalid Tracks entry - please fix");
inline const QString SureToRemove = QStringLiteral("Are you sure you want to remove this Track?");
inline const QString ReallyExit = QStringLiteral("Do you really want to exit?");

inline ui::ShownBox box(const QString& text)
{
    return testsupport::MessageScript::box(text);
}

// The window closed and, as it deletes itself on close, is gone.
inline bool gone(const QPointer<frmCompTrks>& w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !w;
}

inline QAction* action(QWidget* w, const char* name)
{
    return child<QAction>(w, QString::fromLatin1(name));
}

} // namespace testtracks
