#pragma once

#include "store/QuerySource.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>

namespace artists
{

// The artist grid's rows: a read-only table model over a query source of BANDS, two columns,
// "Band" (BANDNAME) and "Country" (BANDCNTRY, the key as stored). Each cell is read from the
// source when the view asks for it, so a million rows cost no more than the rows on screen.
// Every change of the rows goes through here, so that the views hear of it.
class BandGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { BandColumn = 0, CountryColumn = 1 };

    explicit BandGridModel(store::QuerySource& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    store::QuerySource& source() const { return m_source; }

    // The search: an empty text clears the filter and runs the query again; any other text
    // shows the names that begin with it (or hold it, with `contains`), taken literally.
    void search(const QString& text, bool contains);
    void requery();
    // Deletes the current row; the row that followed becomes current.
    void deleteCurrent();
    // Runs a change of the source's rows (as an entry window's write) and tells the views.
    void reset(const std::function<void()>& change);

private:
    store::QuerySource& m_source;
};

} // namespace artists
