#pragma once

#include "ui/ListNames.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace store
{
class IndexRows;
}

namespace ui
{

// A list model whose rows are a ListNames: one column, no children, a row for each name. Its
// rows change only through the calls below, so that the row count every index() looks at stays
// the names' own.
class ListNamesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // A view lays its rows out by asking for every row's index, twice: answered at once.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;

    int size() const { return m_rows; }
    QString name(int row) const { return m_names.name(row); }

signals:
    // A row's record was changed or removed by another program: the rows should be read again.
    void rowsOutdated();

protected:
    explicit ListNamesModel(QObject* parent);

    const ListNames& names() const { return m_names; }
    // New rows, within the caller's reset of the model.
    void setBlock(QString chars, std::vector<qsizetype> starts);
    void setRecords(store::IndexRows rows);
    // The rows [first, last) gone, within the caller's removal of them (or reset).
    void eraseRows(int first, int last);
    // Tells rowsOutdated once for the rows as they were set, when a row's record was lost.
    void noteLost() const;

private:
    ListNames m_names;
    int m_rows = 0; // m_names.size()
    mutable bool m_lostTold = false;
};

} // namespace ui
