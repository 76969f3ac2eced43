#pragma once

#include "search/TextRows.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>

namespace search
{

// A list control's rows over TextRows: the text shown, and KeyRole the key a row leads to
// (invalid in a list without keys). Texts are turned into QString only when a row is shown.
class TextRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int KeyRole = Qt::UserRole + 1;

    explicit TextRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The list view lays its rows out asking for each row's index, twice: answered here without
    // the base class's two virtual calls.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setRows(TextRows rows);
    void clear();
    const TextRows& rows() const { return m_rows; }

    QString text(int row) const;
    std::optional<QString> key(int row) const;

private:
    TextRows m_rows;
};

} // namespace search
