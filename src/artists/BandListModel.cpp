/*
 * Supplies the rows of a name list and finds the row for a typed text. Replacing or removing rows
 * goes through the base class's storage between Qt's begin and end calls, and rebuilds the cached
 * leader rows or marks them stale. A search bisects the rows themselves when they stand in index
 * order, and otherwise bisects the leaders, finding them again first if they are stale.
 */
#include "artists/BandListModel.h"

#include "store/IndexRows.h"
#include "ui/TextOrder.h"

#include <algorithm>

namespace artists
{

BandListModel::BandListModel(QObject* parent) : ui::ListNamesModel(parent) {}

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

void BandListModel::setNames(const std::vector<QString>& names)
{
    QString chars;
    // One offset more than there are names: "Abba" and "U2" give 0, 4, 6, so a row's end is the
    // next row's start.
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
    setBlock(std::move(chars), std::move(starts));
    findLeaders();
    endResetModel();
}

void BandListModel::setRows(store::IndexRows rows)
{
    beginResetModel();
    setRecords(std::move(rows));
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
    eraseRows(row, row + 1);
    m_leadersKnown = false;
    if (!names().fromTable())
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
        // Strictly greater, so a later equal name is left out and the first one stays the answer.
        // "Abba", "Cream", "Blur", "Doors" keep rows 0, 1 and 3; a search for "Bl" then answers
        // row 1.
        if (best < 0 || ui::compareText(n, bestName) > 0) {
            m_leaders.push_back(row);
            best = row;
            bestName = n;
        }
    }
    m_leadersKnown = true;
    m_leadersStamp = names().textStamp();
}

int BandListModel::firstRowNotLess(const QString& text) const
{
    if (names().inIndexOrder()) {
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
    // The stamp catches texts that changed without a reset here; the old leaders might no longer
    // ascend, which the search below relies on.
    if (!m_leadersKnown || m_leadersStamp != names().textStamp())
        findLeaders();
    const auto it = std::partition_point(m_leaders.begin(), m_leaders.end(), [&](int row) {
        return ui::compareText(name(row), text) < 0;
    });
    return it == m_leaders.end() ? -1 : *it;
}

} // namespace artists
