#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tracks
{

// The grid of the tracks window: a header row (row 0) and one or more data rows, six text cells
// each, and the current cell through which the window's routines read and write. Row numbers are
// the grid's own (the header is row 0); as a Qt model it shows the data rows only, the header row
// as its horizontal header.
//
// A row loaded from the table also remembers, for each artist cell, the key it was loaded with;
// rows are only ever added and removed whole, so a loaded row's cells stay as loaded and Save can
// write those keys back without looking the names up again.
class TrackGrid : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Artist1 = 0, Conj1 = 1, Artist2 = 2, Conj2 = 3, Artist3 = 4, Tracks = 5 };
    static constexpr int Columns = 6;
    static constexpr int Artists = 3;
    // Column of artist 0, 1, 2.
    static constexpr int artistColumn(int artist) { return artist * 2; }

    using Keys = std::array<std::optional<QString>, Artists>;
    struct Row {
        std::array<QString, Columns> cells;
        Keys keys; // the key each artist cell was loaded with, where it was
    };

    explicit TrackGrid(QObject* parent = nullptr);

    // The grid in its own terms.
    int Rows() const { return static_cast<int>(m_rows.size()); } // the header row included
    QString TextMatrix(int row, int col) const;
    void setHeaderText(int col, const QString& text);
    const Row& row(int r) const { return m_rows[static_cast<std::size_t>(r)]; }

    int currentRow() const { return m_row; }
    int currentCol() const { return m_col; }
    // Out-of-range values are brought into the grid.
    void setCurrentCell(int row, int col);

    // True when row 1, column 0 is not empty.
    bool GridHasRows() const;
    // Six tab-separated cells (fields beyond the sixth ignored) as a new last row; a row 1 whose
    // column 0 was empty before is removed. The current cell ends at row 1, column 0.
    void AddGridRow(const QString& text, const Keys& keys = {});
    // With one data row, empties the current row's cells; otherwise removes the current row.
    // Nothing on the header row.
    void RemoveGridRow();

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The grid's current cell moved (row in grid numbers).
    void currentCellChanged(int row, int col);

private:
    std::vector<Row> m_rows;
    int m_row = 0;
    int m_col = 0;
};

} // namespace tracks
