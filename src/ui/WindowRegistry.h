#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace ui
{

// The windows the main window opens, each at most once. A window is made (and so loaded) the
// first time it is shown; showing it again while it is open only brings it to the front. The
// windows are top-level without a parent, so each counts on its own for "the program ends when
// the last window closes". Each is deleted when it closes (the registry sets
// Qt::WA_DeleteOnClose), after which the next show makes and loads a new one.
class WindowRegistry
{
public:
    using Factory = std::function<QWidget*()>;

    WindowRegistry() = default;
    ~WindowRegistry(); // deletes the windows still open
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // Shows the named window, made by the factory when it is not open. A factory that answers
    // nullptr (its load failed and was reported) shows nothing. Answers the window shown.
    QWidget* show(const QString& name, const Factory& make);
    // The named window while it is open, else nullptr.
    QWidget* window(const QString& name) const;

private:
    QHash<QString, QPointer<QWidget>> m_windows;
};

// The factories' common end: runs a new window's load; when it throws, shows why, deletes the
// window (its destructor lets go of what the load opened) and answers nullptr.
QWidget* loadedOrNull(QWidget* window, const std::function<void()>& load);

template <typename Window> Window* loadedOrNull(Window* window, const std::function<void()>& load)
{
    return static_cast<Window*>(loadedOrNull(static_cast<QWidget*>(window), load));
}

} // namespace ui
