/*
 * Offers a list of stored texts to Qt views as a flat, read-only model with one column. A new list
 * replaces the old one whole through setRows, and the index, data and role lookups then answer
 * from it.
 */
#include "search/TextRowsModel.h"

namespace search
{

namespace
{

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TextRowsModel::TextRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QModelIndex TextRowsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0 || parent.isValid() ||
        static_cast<std::size_t>(row) >= m_rows.size())
        return {};
    return createIndex(row, column);
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    // text and key do not check the row themselves, so an index kept from an earlier, longer list
    // has to be stopped here.
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row());
    case KeyRole:
        if (const auto k = key(index.row()))
            return *k;
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TextRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TextRowsModel::setRows(TextRows rows)
{
    // The reset makes views drop their indexes and selection, so no row number of the old list is
    // applied to the new one.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TextRowsModel::clear()
{
    setRows(TextRows());
}

QString TextRowsModel::text(int row) const
{
    // The row must be from 0 to rowCount() - 1.
    return fromUtf8(m_rows.text(static_cast<std::size_t>(row)));
}

std::optional<QString> TextRowsModel::key(int row) const
{
    if (const auto k = m_rows.key(static_cast<std::size_t>(row)))
        return fromUtf8(*k);
    return std::nullopt;
}

} // namespace search
