#pragma once

#include <QStringList>

class QWidget;

namespace testsupport
{

// Each control of the window that takes the focus, shown or not, with the name a screen reader
// reads for it, as "objectName: name"; a control with none reads "objectName: " (the check is
// that no line ends so).
QStringList accessibleNames(QWidget* window);

// The focusable controls of the window a screen reader can name nothing for.
QStringList unnamedControls(QWidget* window);

} // namespace testsupport
