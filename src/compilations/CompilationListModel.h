#pragma once

#include "ui/ListNames.h"
#include "ui/ListNamesModel.h"

#include <QString>

#include <memory>
#include <string>

namespace store
{
class Cursor;
}

namespace compilations
{

// The rows of the compilation list: each shows a compilation's name and carries its key, so that
// a row leads to its own record even when two compilations share a name. Taken from the name
// index (fill), a row keeps only its record's number; its name and key are read from the record
// when they are asked for.
class CompilationListModel : public ui::ListNamesModel
{
    Q_OBJECT

public:
    static constexpr int KeyRole = Qt::UserRole; // the row's COMPKEY

    struct Row {
        QString name;
        QString key;
    };

    explicit CompilationListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The row's name as it was when the rows were taken (kept through this program's own
    // changes), and its key; both empty for a record another program changed or removed since.
    Row row(int r) const { return {name(r), key(r)}; }
    QString key(int r) const;
    // Whether another program changed or removed the row's record since the rows were taken.
    bool recordGone(int r) const;

    // Refills from COMPS in name order (index COMPSNAM); a record whose name is null is left
    // out. An engine error (store::StoreError) is passed on with the rows read so far kept.
    void fill(const std::shared_ptr<store::Cursor>& comps);

private:
    ui::ListNames m_keys;         // only for rows not read from their records
    mutable std::string m_buffer; // one buffer for every key read
};

} // namespace compilations
