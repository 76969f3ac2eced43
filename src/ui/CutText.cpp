/*
 * Shows whole texts for cut cells through an event filter on the view's viewport. Each tooltip
 * request finds the cell under the mouse and has cellTextIsCut measure it again. Nothing is
 * remembered, so a resized column or changed text counts from the next request.
 */
#include "ui/CutText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace ui
{

namespace
{

class CutTextToolTip : public QObject
{
public:
    explicit CutTextToolTip(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // The filter watches the viewport, so the event's position is already in the coordinates
        // indexAt expects.
        const QModelIndex index = m_view->indexAt(help->pos());
        if (index.isValid() && cellTextIsCut(m_view, index.row(), index.column()))
            QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(),
                               m_view->viewport(), m_view->visualRect(index));
        else
            QToolTip::hideText();
        // Taken even when no tip is shown, so the view's own tooltip handling doesn't run.
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

bool cellTextIsCut(const QAbstractItemView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    // An item view keeps a focus frame's margin and one pixel free on either side of the text.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a margin of 3, a text 95 pixels wide needs 101: it is cut in a cell of 100, but not in
    // one of 101.
    return view->fontMetrics().horizontalAdvance(text) + 2 * margin >
           view->visualRect(index).width();
}

void showCutTextAsToolTip(QAbstractItemView* view)
{
    view->viewport()->installEventFilter(new CutTextToolTip(view));
}

} // namespace ui
