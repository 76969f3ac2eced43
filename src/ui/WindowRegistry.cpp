/*
 * Keeps at most one live window per name: show brings up the existing one or has the factory make
 * it. Entries are QPointers, so a window deleted on closing reads as null and is made anew.
 */
#include "ui/WindowRegistry.h"

#include "ui/MessageService.h"

namespace ui
{

WindowRegistry::~WindowRegistry()
{
    // Closed windows, and those already deleted along with a parent, read as null here, and
    // deleting null does nothing.
    for (const QPointer<QWidget>& w : std::as_const(m_windows))
        delete w.data();
}

QWidget* WindowRegistry::show(const QString& name, const Factory& make)
{
    QWidget* w = window(name);
    if (!w) {
        w = make();
        if (!w)
            return nullptr;
        // Closing unloads it: the next show loads a new one.
        w->setAttribute(Qt::WA_DeleteOnClose);
        m_windows.insert(name, w);
    }
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
    return w;
}

QWidget* WindowRegistry::window(const QString& name) const
{
    return m_windows.value(name).data();
}

QWidget* loadedOrNull(QWidget* window, const std::function<void()>& load)
{
    try {
        load();
    } catch (const std::exception& e) {
        MessageService::showError(nullptr, e);
        // The window is deleted only after the error box has closed; the null answer lets a
        // factory report the failure, and show then registers nothing.
        delete window;
        return nullptr;
    }
    return window;
}

} // namespace ui
