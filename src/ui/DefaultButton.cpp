/*
 * Turns Enter and Escape into button clicks. One event filter sits on a multi-line box and catches
 * Enter before the box does, another sits on a window and catches Escape, while pressDefaultButton
 * is called with a key event in hand. In all three, true means the key is used up and false lets
 * it travel on.
 */
#include "ui/DefaultButton.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace ui
{

namespace
{

class MultiLineEnter : public QObject
{
public:
    explicit MultiLineEnter(QPlainTextEdit* box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        QPushButton* button = defaultButtonOf(m_box->window());
        // Left to the box, the key starts a new line in the usual way.
        if (!button)
            return false;
        // Ctrl is tested before the button's state, so a new line can be typed even while the
        // button is disabled.
        if (key->modifiers() & Qt::ControlModifier)
            m_box->insertPlainText(QStringLiteral("\n"));
        else if (button->isEnabled())
            button->click();
        // Also reached with a disabled button: passing the key on would let the box insert a line
        // break.
        return true;
    }

private:
    QPlainTextEdit* m_box;
};

} // namespace

bool pressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* defaultButton)
{
    // Enter on the number pad carries KeypadModifier, so that flag is masked out; Shift, Ctrl or
    // Alt still rule the key out.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (auto* focused = qobject_cast<QPushButton*>(window->focusWidget())) {
        focused->click();
        return true;
    }
    if (defaultButton && defaultButton->isEnabled()) {
        defaultButton->click();
        return true;
    }
    return false;
}

QPushButton* defaultButtonOf(QWidget* window)
{
    if (!window)
        return nullptr;
    const auto buttons = window->findChildren<QPushButton*>();
    // findChildren searches all levels and also finds buttons of dialogs parented to this window;
    // comparing window() leaves those out.
    for (QPushButton* b : buttons)
        if (b->isDefault() && b->window() == window && !b->isHidden())
            return b;
    return nullptr;
}

void enterPressesDefaultButton(QPlainTextEdit* box)
{
    box->installEventFilter(new MultiLineEnter(box));
}

namespace
{

// Escape that no control took, on its way up to the window. A drop-down list open over the
// window is a window of its own and keeps its keys: there Escape closes only the list.
class CancelOnEscape : public QObject
{
public:
    // The window owns the filter, but the button is only pointed to, so it must exist for as long
    // as Escape can arrive here.
    CancelOnEscape(QWidget* window, QAbstractButton* button) : QObject(window), m_button(button) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        m_button->click();
        return true;
    }

private:
    QAbstractButton* m_button;
};

} // namespace

void escapePressesCancelButton(QWidget* window, QAbstractButton* cancelButton)
{
    window->installEventFilter(new CancelOnEscape(window, cancelButton));
}

} // namespace ui
