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
#include <QStyle>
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
        auto c = catalogue.db()->openTable(sc::Comps, store::OpenMode::ReadOnly);
        for (; !c->eof(); c->moveNext())
            if (QString::fromStdString(c->text(sc::comps::CompKey)) == key)
                return QString::fromStdString(c->text(std::string(field)));
        return QString();
    }

    // Deletes, as another window would, the COMPS record with this key.
    void deleteCompBehindTheWindow(const QString& key) const
    {
        auto c = catalogue.db()->openTable(sc::Comps);
        for (; !c->eof(); c->moveNext())
            if (QString::fromStdString(c->text(sc::comps::CompKey)) == key) {
                c->deleteRecord();
                return;
            }
        QFAIL("no such compilation");
    }

    testsupport::TempCatalogue catalogue;
    testsupport::MessageScript script;
};

// The application's font at a multiple of its size, for its lifetime.
struct ScaledFont {
    explicit ScaledFont(qreal factor) : original(QApplication::font())
    {
        QFont larger = original;
        larger.setPointSizeF(original.pointSizeF() * factor);
        QApplication::setFont(larger);
    }
    ~ScaledFont() { QApplication::setFont(original); }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;
    QFont original;
};

// Every button of the window holds its caption with the style's margins on both sides.
inline void verifyCaptionsFit(QWidget* window)
{
    const auto buttons = window->findChildren<QPushButton*>();
    QVERIFY(!buttons.isEmpty());
    for (const QPushButton* b : buttons) {
        QString caption = b->text();
        caption.remove(QLatin1Char('&'));
        // The caption, the style's button margin and its frame on both sides.
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        const int needed =
            b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() + margin + 2 * frame;
        QVERIFY2(b->width() >= needed && b->width() >= b->sizeHint().width() &&
                     b->height() >= b->sizeHint().height(),
                 qPrintable(QStringLiteral("%1: %2x%3, needs %4 (hint %5x%6)")
                                .arg(caption)
                                .arg(b->width())
                                .arg(b->height())
                                .arg(needed)
                                .arg(b->sizeHint().width())
                                .arg(b->sizeHint().height())));
        // Wholly inside the window.
        const QRect inWindow(b->mapTo(window, QPoint(0, 0)), b->size());
        QVERIFY2(window->rect().contains(inWindow), qPrintable(caption));
    }
}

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
