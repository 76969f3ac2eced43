#include "ui/DefaultButton.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace ui
{

bool pressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* defaultButton)
{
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

} // namespace ui
