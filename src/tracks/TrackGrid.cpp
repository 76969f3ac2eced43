/*
 * Keeps the tracks grid in one vector whose element 0 is the header, and shows the elements after
 * it to Qt as model rows. Grid row r is therefore model row r - 1, and every signal and index here
 * must make that shift. At least one data row exists at all times, blank when nothing is entered,
 * and both adding and removing keep it so. Each change of rows ends by placing the current cell
 * again through setCurrentCell, which tells the view.
 */
#include "tracks/TrackGrid.h"

#include <algorithm>

namespace tracks
{

TrackGrid::TrackGrid(QObject* parent) : QAbstractTableModel(parent), m_rows(2) {}

QString TrackGrid::TextMatrix(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Columns)
        return QString();
    return m_rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
}

void TrackGrid::setHeaderText(int col, const QString& text)
{
    if (col < 0 || col >= Columns)
        return;
    m_rows[0].cells[static_cast<std::size_t>(col)] = text;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void TrackGrid::setCurrentCell(int row, int col)
{
    row = std::clamp(row, 0, Rows() - 1);
    col = std::clamp(col, 0, Columns - 1);
    if (row == m_row && col == m_col)
        return;
    m_row = row;
    m_col = col;
    emit currentCellChanged(m_row, m_col);
}

bool TrackGrid::GridHasRows() const
{
    return !TextMatrix(1, Artist1).isEmpty();
}

void TrackGrid::AddGridRow(const QString& text, const Keys& keys)
{
    // Read before the insertion; the blank row is erased only after the new one stands, so the
    // grid never drops to its header alone.
    const bool firstWasBlank = TextMatrix(1, Artist1).isEmpty();
    Row added;
    const QStringList fields = text.split(QLatin1Char('\t'));
    for (int c = 0; c < Columns && c < fields.size(); ++c)
        added.cells[static_cast<std::size_t>(c)] = fields[c];
    added.keys = keys;

    const int at = Rows(); // grid row of the new row
    // From the blank state Rows() is 2, so the new row is grid row 2 and model row 1; erasing the
    // blank one then makes it grid row 1.
    beginInsertRows(QModelIndex(), at - 1, at - 1);
    m_rows.push_back(std::move(added));
    endInsertRows();
    if (firstWasBlank) {
        beginRemoveRows(QModelIndex(), 0, 0);
        m_rows.erase(m_rows.begin() + 1);
        endRemoveRows();
    }
    m_row = -1; // always announced: the view may have moved its own current row meanwhile
    setCurrentCell(1, Artist1);
}

void TrackGrid::RemoveGridRow()
{
    if (m_row < 1)
        return;
    // The last data row is emptied rather than erased, so row 1 stays readable.
    if (Rows() == 2) {
        m_rows[1] = Row{};
        emit dataChanged(index(0, 0), index(0, Columns - 1));
        return;
    }
    const int removed = m_row;
    beginRemoveRows(QModelIndex(), removed - 1, removed - 1);
    m_rows.erase(m_rows.begin() + removed);
    endRemoveRows();
    // The row that took its place, or the new last row.
    m_row = -1;
    // Removing row 3 of a grid with Rows() 4 leaves 3, so min(3, 2) puts the current cell on row
    // 2.
    setCurrentCell(std::min(removed, Rows() - 1), m_col);
}

int TrackGrid::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Rows() - 1;
}

int TrackGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant TrackGrid::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() + 1 >= Rows() || index.column() >= Columns)
        return {};
    if (role == Qt::DisplayRole)
        return TextMatrix(index.row() + 1, index.column());
    return {};
}

QVariant TrackGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return TextMatrix(0, section);
    return {}; // no fixed column
}

} // namespace tracks
