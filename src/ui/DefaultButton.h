#pragma once

class QKeyEvent;
class QPushButton;
class QWidget;

namespace ui
{

// Qt gives default buttons to dialogs only. In a main window, Enter that no control took clicks
// the button that has the focus, or else the window's default button; answers whether it did.
bool pressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* defaultButton);

} // namespace ui
