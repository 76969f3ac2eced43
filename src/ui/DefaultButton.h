#pragma once

class QAbstractButton;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui
{

// Qt gives default buttons to dialogs only. In a main window, Enter that no control took clicks
// the button that has the focus, or else the window's default button; answers whether it did.
bool pressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* defaultButton);

// The window's default button (QPushButton::isDefault) that is shown, or nullptr.
QPushButton* defaultButtonOf(QWidget* window);

// A multi-line box of a window with a default button keeps Enter for that button, as the other
// boxes do: Enter (with or without Shift) presses it, or does nothing while it is disabled, and
// Ctrl+Enter starts a new line. The button is looked up at each press, so a window that moves its
// default is followed; while the window has none, Enter starts a new line as usual.
void enterPressesDefaultButton(QPlainTextEdit* box);

// Escape presses the window's cancel button, unless a drop-down list of the window is open:
// then Escape closes only that list.
void escapePressesCancelButton(QWidget* window, QAbstractButton* cancelButton);

} // namespace ui
