#include "artists/BandListModel.h"

#include "store/IndexRows.h"
#include "ui/TextOrder.h"

#include <algorithm>

namespace artists
{

BandListModel::BandListModel(QObject* parent) : QAbstractListModel(parent) {}

int BandListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : size();
}

QModelIndex BandListModel::index(int row, int column, const QModelIndex& parent) const
{
    return row >= 0 && row < m_rows && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                        : QModelIndex();
}

QVariant BandListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() != 0)
        return {};
    if (role != Qt::DisplayRole)
        return {};
    const QString text = name(index.row());
    noteLost();
    return text;
}

void BandListModel::noteLost() const
{
    if (m_lostTold || !m_names.lostRecords())
        return;
    m_lostTold = true;
    // Not while the view is reading the rows: once it is done.
    QMetaObject::invokeMethod(const_cast<BandListModel*>(this), &BandListModel::rowsOutdated,
                              Qt::QueuedConnection);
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
    beginResetModel();
    m_names.setBlock(std::move(chars), std::move(starts));
    m_rows = m_names.size();
    m_lostTold = false;
    findLeaders();
    endResetModel();
}

void BandListModel::setRows(store::IndexRows rows)
{
    beginResetModel();
    m_names.setRecords(std::move(rows));
    m_rows = m_names.size();
    m_lostTold = false;
    m_leaders.clear();
    m_leaders.shrink_to_fit();
    m_leadersKnown = false;
    endResetModel();
}

void BandListModel::removeName(int row)
{
    if (row < 0 || row >= size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_names.erase(row, row + 1);
    m_rows = m_names.size();
    m_leadersKnown = false;
    if (!m_names.fromTable())
        findLeaders(); // now rather than at the next keystroke
    endRemoveRows();
}

void BandListModel::findLeaders() const
{
    m_leaders.clear();
    int best = -1;
    QString bestName;
    for (int row = 0; row < size(); ++row) {
        const QString n = name(row);
        if (best < 0 || ui::compareText(n, bestName) > 0) {
            m_leaders.push_back(row);
            best = row;
            bestName = n;
        }
    }
    m_leadersKnown = true;
    m_leadersStamp = m_names.textStamp();
}

int BandListModel::firstRowNotLess(const QString& text) const
{
    if (m_names.inIndexOrder()) {
        int lo = 0, hi = size();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (ui::compareText(name(mid), text) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < size() ? lo : -1;
    }
    if (!m_leadersKnown || m_leadersStamp != m_names.textStamp())
        findLeaders();
    const auto it = std::partition_point(m_leaders.begin(), m_leaders.end(), [&](int row) {
        return ui::compareText(name(row), text) < 0;
    });
    return it == m_leaders.end() ? -1 : *it;
}

} // namespace artists
