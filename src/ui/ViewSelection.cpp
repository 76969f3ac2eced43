/*
 * Reads and sets the selected row of an item view through its selection model.
 */
#include "ui/ViewSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace ui
{

int selectedViewRow(const QAbstractItemView* view)
{
    const QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && selection->isSelected(current))
        return current.row();
    // selectedRows lists only rows selected across all their columns, which in a one-column list
    // means each selected item.
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void selectViewRow(QAbstractItemView* view, int row)
{
    QItemSelectionModel* selection = view->selectionModel();
    const QAbstractItemModel* model = view->model();
    if (!model || row < 0 || row >= model->rowCount()) {
        // clear() drops the current index as well as the selection, so selectedViewRow answers -1
        // afterwards.
        selection->clear();
        return;
    }
    const QModelIndex index = model->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(index);
}

} // namespace ui
