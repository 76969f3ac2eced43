/*
 * Keeps name and key pairs in memory for a list view, so that painting and selection don't touch
 * the cursor. A refill reads the whole table into a separate vector and then swaps it in under one
 * model reset, whether the read finished or threw.
 */
#include "compilations/CompilationListModel.h"

#include "store/Cursor.h"
#include "store/Schema.h"

namespace compilations
{

namespace sc = store::schema;

int CompilationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CompilationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case KeyRole:
        return r.key;
    default:
        return {};
    }
}

bool CompilationListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // A range reaching outside the rows is refused whole, before any view is told of a removal.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    // Qt takes an inclusive last row, hence the -1: removing 2 rows from row 3 announces 3 to 4.
    beginRemoveRows(parent, row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

void CompilationListModel::fill(store::Cursor& comps)
{
    const std::string nameField(sc::comps::CompName);
    const std::string keyField(sc::comps::CompKey);
    std::vector<Row> rows;
    // The swap must stay between the reset calls, so that views drop their old indexes and
    // selection.
    const auto publish = [&] {
        beginResetModel();
        m_rows.swap(rows);
        endResetModel();
    };
    try {
        // An upper bound, since records with a null name are skipped below.
        rows.reserve(static_cast<std::size_t>(comps.recordCount()));
        // Setting the index moves to the first record; an empty table is at its end at once.
        comps.setIndex(sc::comps::NameIndex);
        for (; !comps.eof(); comps.moveNext()) {
            const store::Value name = comps.field(nameField);
            if (name.isNull())
                continue;
            rows.push_back({QString::fromStdString(name.toText()),
                            QString::fromStdString(comps.text(keyField))});
        }
    } catch (...) {
        publish(); // the list shows what was read
        throw;
    }
    publish();
}

} // namespace compilations
