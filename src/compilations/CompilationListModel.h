#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace store
{
class Cursor;
}

namespace compilations
{

// The rows of the compilation list: each shows a compilation's name and carries its key, so that
// a row leads to its own record even when two compilations share a name.
class CompilationListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int KeyRole = Qt::UserRole; // the row's COMPKEY

    struct Row {
        QString name;
        QString key;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    const Row& row(int r) const { return m_rows[static_cast<std::size_t>(r)]; }

    // Refills from COMPS in name order (index COMPSNAM); a record whose name is null is left
    // out. An engine error (store::StoreError) is passed on with the rows read so far kept.
    void fill(store::Cursor& comps);

private:
    std::vector<Row> m_rows;
};

} // namespace compilations
