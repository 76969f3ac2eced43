/*
 * Presents a ListNames to Qt views as a flat list. The calls that change rows refresh the cached
 * count but emit no model signals, so the caller must bracket them. Setting new rows also re-arms
 * the notice of lost records; erasing rows does not.
 */
#include "ui/ListNamesModel.h"

#include "store/IndexRows.h"

namespace ui
{

ListNamesModel::ListNamesModel(QObject* parent) : QAbstractListModel(parent) {}

int ListNamesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QModelIndex ListNamesModel::index(int row, int column, const QModelIndex& parent) const
{
    return row >= 0 && row < m_rows && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                        : QModelIndex();
}

void ListNamesModel::setBlock(QString chars, std::vector<qsizetype> starts)
{
    m_names.setBlock(std::move(chars), std::move(starts));
    m_rows = m_names.size();
    m_lostTold = false;
}

void ListNamesModel::setRecords(store::IndexRows rows)
{
    m_names.setRecords(std::move(rows));
    m_rows = m_names.size();
    m_lostTold = false;
}

void ListNamesModel::eraseRows(int first, int last)
{
    m_names.erase(first, last);
    m_rows = m_names.size();
}

void ListNamesModel::noteLost() const
{
    if (m_lostTold || !m_names.lostRecords())
        return;
    // Set before the signal is queued, so further reads that arrive before the event loop runs do
    // not queue another.
    m_lostTold = true;
    // Not while a view is reading the rows: once it is done.
    QMetaObject::invokeMethod(const_cast<ListNamesModel*>(this), &ListNamesModel::rowsOutdated,
                              Qt::QueuedConnection);
}

} // namespace ui
