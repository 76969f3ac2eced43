#include "artists/BandListModel.h"

#include <algorithm>

namespace artists
{

namespace
{

inline char16_t capital(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= 'a' && u <= 'z' ? static_cast<char16_t>(u - 'a' + 'A') : u;
    return c.toUpper().unicode();
}

} // namespace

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

int BandListModel::compareCapitals(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = capital(a[i]);
        const char16_t cb = capital(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

void BandListModel::findLeaders()
{
    m_leaders.clear();
    int best = -1;
    for (int row = 0; row < size(); ++row) {
        if (best < 0 || compareCapitals(name(row), name(best)) > 0) {
            m_leaders.push_back(row);
            best = row;
        }
    }
}

int BandListModel::firstRowNotLess(const QString& text) const
{
    const auto it = std::partition_point(m_leaders.begin(), m_leaders.end(), [&](int row) {
        return compareCapitals(name(row), text) < 0;
    });
    return it == m_leaders.end() ? -1 : *it;
}

} // namespace artists
