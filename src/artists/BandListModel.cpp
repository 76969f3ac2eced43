/*
 * Serves rows to a view from one character block plus offsets, and answers searches from a
 * separate list of ascending rows. Both ways of setting names end in one model reset. That reset
 * and a removal rebuild the search rows before the view is told the change is finished, so row
 * numbers held there match the new rows.
 */
#include "artists/BandListModel.h"

#include "ui/TextOrder.h"

#include <algorithm>

namespace artists
{

BandListModel::BandListModel(QObject* parent) : QAbstractListModel(parent) {}

int BandListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : size();
}

QVariant BandListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole)
        return name(index.row()).toString();
    return {};
}

void BandListModel::setNames(const std::vector<QString>& names)
{
    QString chars;
    std::vector<qsizetype> starts{0};
    starts.reserve(names.size() + 1);
    for (const QString& n : names) {
        chars.append(n);
        starts.push_back(chars.size());
    }
    setNames(std::move(chars), std::move(starts));
}

void BandListModel::setNames(QString chars, std::vector<qsizetype> starts)
{
    // Even an empty list needs the single offset 0, or size() would be -1.
    if (starts.empty())
        starts.push_back(0);
    beginResetModel();
    m_chars = std::move(chars);
    m_starts = std::move(starts);
    findLeaders();
    endResetModel();
}

void BandListModel::removeName(int row)
{
    if (row < 0 || row >= size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    const auto r = static_cast<std::size_t>(row);
    const qsizetype length = m_starts[r + 1] - m_starts[r];
    m_chars.remove(m_starts[r], length);
    // Dropping the row's end offset joins its neighbours: with offsets 0, 4, 8, 11, removing row 1
    // leaves 0, 4, 11, and the loop then lowers 11 to 7.
    m_starts.erase(m_starts.begin() + row + 1);
    for (std::size_t i = r + 1; i < m_starts.size(); ++i)
        m_starts[i] -= length;
    findLeaders(); // now rather than at the next keystroke
    endRemoveRows();
}

void BandListModel::findLeaders()
{
    m_leaders.clear();
    int best = -1;
    for (int row = 0; row < size(); ++row) {
        // Strictly greater, so of equal names only the first row is kept and a search lands on it.
        if (best < 0 || ui::compareText(name(row), name(best)) > 0) {
            m_leaders.push_back(row);
            best = row;
        }
    }
}

int BandListModel::firstRowNotLess(const QString& text) const
{
    const auto it = std::partition_point(m_leaders.begin(), m_leaders.end(), [&](int row) {
        return ui::compareText(name(row), text) < 0;
    });
    return it == m_leaders.end() ? -1 : *it;
}

} // namespace artists
