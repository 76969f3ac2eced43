#pragma once

#include "compilations/CompilationListModel.h"
#include "compilations/frmCompList.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "support/MessageScript.h"
#include "support/TempCatalogue.h"
#include "tracks/frmCompTrks.h"
#include "ui/SharedValues.h"

#include <QApplication>
#include <QCoreApplication>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>

namespace testcompilations
{

namespace sc = store::schema;

// Fresh shared values over a new catalogue, with every message box scripted.
struct WindowFixture {
    WindowFixture()
    {
        ui::shared() = ui::SharedValues{};
        ui::shared().CrLf = QStringLiteral("\r\n");
        catalogue.install();
    }
    ~WindowFixture()
    {
        // Tracks windows opened by Edit Tracks outlive the list; they go with the catalogue.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<frmCompTrks*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::shared() = ui::SharedValues{};
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // One COMPS record with every field.
    void addComp(const QString& key, const QString& name, const QString& details = QString(),
                 double tracks = 0, double bands = 0, double year = 0,
                 const QString& notes = QString()) const
    {
        catalogue.add(sc::Comps, {{std::string(sc::comps::CompKey), key.toStdString()},
                                  {std::string(sc::comps::CompName), name.toStdString()},
                                  {std::string(sc::comps::CompDtls), details.toStdString()},
                                  {std::string(sc::comps::CompFmt), std::string("CD")},
                                  {std::string(sc::comps::CompTracks), tracks},
                                  {std::string(sc::comps::CompBands), bands},
                                  {std::string(sc::comps::CompYear), year},
                                  {std::string(sc::comps::CompNotes), notes.toStdString()},
                                  {std::string(sc::comps::CompLoc), std::string("A")}});
    }

    // A field of the COMPS record with this key (exact), or a null text when there is none.
    QString compField(const QString& key, std::string_view field) const
    {
        auto c = catalogue.db()->openTable(std::string(sc::Comps), store::OpenMode::ReadOnly);
        for (; !c->eof(); c->moveNext())
            if (QString::fromStdString(c->text(std::string(sc::comps::CompKey))) == key)
                return QString::fromStdString(c->text(std::string(field)));
        return QString();
    }

    // Deletes, as another window would, the COMPS record with this key.
    void deleteCompBehindTheWindow(const QString& key) const
    {
        auto c = catalogue.db()->openTable(std::string(sc::Comps));
        for (; !c->eof(); c->moveNext())
            if (QString::fromStdString(c->text(std::string(sc::comps::CompKey))) == key) {
                c->deleteRecord();
                return;
            }
        QFAIL("no such compilation");
    }

    testsupport::TempCatalogue catalogue;
    testsupport::MessageScript script;
};

inline QPushButton* button(QWidget* window, const QString& name)
{
    auto* b = window->findChild<QPushButton*>(name);
    if (!b)
        qFatal("no button %s", qPrintable(name));
    return b;
}

inline void click(QWidget* window, const QString& name)
{
    QTest::mouseClick(button(window, name), Qt::LeftButton);
}

// The list window, loaded and shown; deleted at the end of the scope.
struct ListWindow {
    ListWindow() : window(frmCompList::load())
    {
        if (window) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window.data()))
                qWarning("window not exposed");
        }
    }
    ~ListWindow()
    {
        if (window)
            window->close();
        // The window deletes itself on close; let it go now, before the catalogue does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ListWindow(const ListWindow&) = delete;
    ListWindow& operator=(const ListWindow&) = delete;
    QListView* list() const
    {
        return window->findChild<QListView*>(QStringLiteral("lstCompilations"));
    }
    QStringList names() const
    {
        QStringList out;
        auto* m = window->listModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r)).toString();
        return out;
    }
    int selectedRow() const
    {
        const auto rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void clickRow(int row) const
    {
        QListView* l = list();
        const QModelIndex index = window->listModel()->index(row);
        l->scrollTo(index);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(index).center());
    }
    void doubleClickRow(int row) const
    {
        QListView* l = list();
        const QModelIndex index = window->listModel()->index(row);
        clickRow(row);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(index).center());
    }
    frmCompList* operator->() const { return window.data(); }

    QPointer<frmCompList> window;
};

} // namespace testcompilations
