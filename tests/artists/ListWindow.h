/*
 * Wraps the artist list window for tests. The constructor loads, shows and activates it, the
 * helpers find its widgets by object name and go through the list's model and selection, and the
 * destructor closes it. If loading fails, w stays null; the helpers dereference w, so they need a
 * window that loaded.
 */
#pragma once

#include "artists/BandListModel.h"
#include "artists/frmBandList.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

// The artist list window as a test drives it: made, loaded, shown and active.
struct ListWindow {
    QPointer<frmBandList> w;

    ListWindow()
    {
        w = frmBandList::load();
        if (!w)
            return;
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("The artist list did not become active");
    }
    ~ListWindow()
    {
        if (w)
            w->close();
        // Deferred deletes normally wait for an event loop. Sending them here means a window that
        // deletes itself on close is gone before the test continues.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ListWindow(const ListWindow&) = delete;
    ListWindow& operator=(const ListWindow&) = delete;

    QLineEdit* search() const { return w->findChild<QLineEdit*>(QStringLiteral("txtSearch")); }
    QListView* list() const { return w->findChild<QListView*>(QStringLiteral("lstBands")); }
    QPushButton* button(const char* name) const
    {
        return w->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) const
    {
        return w->findChild<QAction*>(QString::fromLatin1(name));
    }
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }

    int rowCount() const { return list()->model()->rowCount(); }
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < rowCount(); ++r)
            out << list()->model()->index(r, 0).data().toString();
        return out;
    }
    // The selected row, -1 for none.
    int selected() const
    {
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    QString selectedText() const
    {
        const int r = selected();
        return r < 0 ? QString() : list()->model()->index(r, 0).data().toString();
    }
    void selectRow(int row) const
    {
        // clear() drops the current index as well as the selection, so -1 really leaves no artist
        // chosen. Otherwise ClearAndSelect makes the row both current and the sole selected one.
        if (row < 0)
            list()->selectionModel()->clear();
        else
            list()->selectionModel()->setCurrentIndex(list()->model()->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect);
    }
};
