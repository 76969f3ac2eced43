#pragma once

class QAbstractItemView;
class QWidget;

namespace ui
{

// A cell too narrow for its text shows the text whole as a tooltip; a cell that shows all of it
// has none.
void showCutTextAsToolTip(QAbstractItemView* view);

// Whether the cell's text is wider than the room its cell leaves for it.
bool cellTextIsCut(const QAbstractItemView* view, int row, int column);

} // namespace ui
