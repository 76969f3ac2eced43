#pragma once

class QAbstractItemView;

namespace ui
{

// The one selected row of a single-selection view over a list model: the current row when it is
// selected, else the first selected; -1 when none.
int selectedViewRow(const QAbstractItemView* view);

// Selects the row alone, makes it current and scrolls to it; a row outside the model clears the
// selection.
void selectViewRow(QAbstractItemView* view, int row);

} // namespace ui
