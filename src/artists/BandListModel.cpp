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
        return name(index.row());
    return {};
}

void BandListModel::setNames(std::vector<QString> names)
{
    beginResetModel();
    m_names = std::move(names);
    findLeaders();
    endResetModel();
}

void BandListModel::removeName(int row)
{
    if (row < 0 || row >= size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_names.erase(m_names.begin() + row);
    findLeaders(); // now rather than at the next keystroke
    endRemoveRows();
}

void BandListModel::findLeaders()
{
    m_leaders.clear();
    int best = -1;
    for (int row = 0; row < size(); ++row) {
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
