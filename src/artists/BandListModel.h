#pragma once

#include "ui/ListNamesModel.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace store
{
class IndexRows;
}

namespace artists
{

// The rows of the artist list: one name per row, in the order they were given (the name index's
// order), with no sorting of their own. Taken from the table (setRows), a row keeps only its
// record's number and reads the name when it is shown.
//
// The search finds the first row whose name is not less than the search text in the order of the
// name index (ui/TextOrder.h), rather than by comparing capitals by character code: in a list
// in that order a comparison by code would stop at the first accented name ("B" would select
// "ábba" before "Bravo"). Rows taken from the index stand in that very order (each reads as its
// record was then), and a binary search finds the answer. Should some not (names given in another
// order, or records another program changed since), the answer is sought among the rows that sort
// above every row before them: they ascend, the first row that reaches the text is always one of
// them, and a binary search over them finds it.
class BandListModel : public ui::ListNamesModel
{
    Q_OBJECT

public:
    explicit BandListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setNames(const std::vector<QString>& names);
    // The rows as one block of characters: row r is chars[starts[r], starts[r + 1]), starts[0]
    // is 0. A million names cost a million offsets rather than a million strings.
    void setNames(QString chars, std::vector<qsizetype> starts);
    // The rows as the records of the name index, each name read from its record when asked for.
    void setRows(store::IndexRows rows);
    void removeName(int row);

    // The first row that does not sort before the text, or -1 when every row sorts before it
    // (or there is no row).
    int firstRowNotLess(const QString& text) const;

private:
    void findLeaders() const;

    mutable std::vector<int> m_leaders; // rows that sort after every row above them
    mutable bool m_leadersKnown = false;
    mutable std::uint64_t m_leadersStamp = 0; // the texts they were found for
};

} // namespace artists
