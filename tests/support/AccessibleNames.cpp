#include "support/AccessibleNames.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QWidget>

namespace testsupport
{

namespace
{

// The controls a user reaches with Tab: a combo's own line edit and a view's scroll bars and
// viewport are parts of their control, which carries the name.
bool isControl(const QWidget* w)
{
    if (w->focusPolicy() == Qt::NoFocus)
        return false;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p))
            return false;
        if (p->isWindow())
            break;
    }
    return true;
}

QString nameOf(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return QString();
    // A drop-down list reads its chosen entry as its name on some platforms; its own name, or
    // the label that labels it, is what tells the user what it is for.
    if (qobject_cast<QComboBox*>(w)) {
        if (!w->accessibleName().isEmpty())
            return w->accessibleName();
        for (const auto& [other, relation] : a->relations(QAccessible::Label))
            if (other && !other->text(QAccessible::Name).trimmed().isEmpty())
                return other->text(QAccessible::Name).trimmed();
        return QString();
    }
    return a->text(QAccessible::Name).trimmed();
}

} // namespace

QStringList accessibleNames(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && isControl(w))
            out << w->objectName() + QStringLiteral(": ") + nameOf(w);
    return out;
}

QStringList unnamedControls(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && isControl(w) && nameOf(w).isEmpty())
            out << w->objectName();
    return out;
}

} // namespace testsupport
