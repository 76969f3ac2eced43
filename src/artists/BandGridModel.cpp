/*
 * Presents the rows of a query source to Qt's views without keeping a copy, and wraps changes to
 * those rows in a model reset. Searching, running the query again and deleting all pass through
 * reset(), as must outside changes, since the views would otherwise hold on to rows that have
 * moved or gone.
 */
#include "artists/BandGridModel.h"

#include "store/Schema.h"
#include "store/StoreError.h"

namespace sch = store::schema;

namespace artists
{

namespace
{

// The names are built once, because data() asks for one with every cell it reads.
const std::string& fieldOf(int column)
{
    static const std::string band(sch::bands::BandName);
    static const std::string country(sch::bands::BandCntry);
    return column == BandGridModel::CountryColumn ? country : band;
}

} // namespace

BandGridModel::BandGridModel(store::QuerySource& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
}

int BandGridModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so Qt expects 0 for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_source.rowCount());
}

int BandGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant BandGridModel::data(const QModelIndex& index, int role) const
{
    // checkIndex also turns away an index of another model or one past the current rows.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    try {
        return QString::fromStdString(m_source.textAt(index.row(), fieldOf(index.column())));
    } catch (const store::StoreError&) {
        return {}; // a table without the field: the cell stays empty
    }
}

QVariant BandGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == BandColumn)
        return QStringLiteral("Band");
    if (section == CountryColumn)
        return QStringLiteral("Country");
    return {};
}

Qt::ItemFlags BandGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // never edited in place
}

// The reset must be ended even when the change throws, or the views would stay in the middle of
// it; the exception then goes on to the caller.
void BandGridModel::reset(const std::function<void()>& change)
{
    beginResetModel();
    try {
        change();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void BandGridModel::search(const QString& text, bool contains)
{
    reset([&] {
        // Only a truly empty text clears the filter; blanks are searched for as they stand.
        if (text.isEmpty()) {
            m_source.clearFilter();
            m_source.requery();
        } else {
            m_source.setFilter(sch::bands::BandName, text.toStdString(),
                               contains ? store::QuerySource::Match::Contains
                                        : store::QuerySource::Match::StartsWith);
        }
    });
}

void BandGridModel::requery()
{
    reset([&] { m_source.requery(); });
}

void BandGridModel::deleteCurrent()
{
    // A refused delete leaves every row; a reset is what the views hear either way.
    reset([&] { m_source.deleteCurrent(); });
}

} // namespace artists
