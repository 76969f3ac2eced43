#pragma once

#include "ui/ListNamesModel.h"

#include <QCompleter>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace store
{
class Cursor;
}

namespace tracks
{

// The list of every artist name that the three artist combos of the tracks window share: one
// model, not three lists of widget items. Filled from the table, a row keeps only its record's
// number (store::IndexRows) and reads the name when it is shown or searched, so a million artists
// cost four bytes each; names given as texts are held in one block of characters.
//
// Rows stand in the name index's order (ui/TextOrder.h), as every sorted list does; names given
// out of it are moved to their place. A combo's completer
// (makeCompleter) completes in that same order: for each prefix it is shown only the rows whose
// letters begin with the prefix's, which stand together, found by a binary search; no second
// order of a million names is built.
class ArtistListModel : public ui::ListNamesModel
{
    Q_OBJECT

public:
    // The tracks window's combos leave empty names out; the search window's list shows every
    // record's name, as its query reads them.
    enum class EmptyNames { Dropped, Kept };
    explicit ArtistListModel(QObject* parent = nullptr, EmptyNames empty = EmptyNames::Dropped);

    // Every BANDNAME of the table the cursor is on, in BANDSNAM order (the cursor is set to it);
    // empty names are left out unless kept. The model reads the names through the cursor while
    // it holds them. Engine errors (store::StoreError) reach the caller with the list as it was.
    void fill(const std::shared_ptr<store::Cursor>& bands);
    void setNames(const std::vector<QString>& names);

    // Whether an entry equals the text as the name index compares (accents count, letter case
    // and trailing blanks do not).
    bool matches(QStringView text) const;
    // The first row not less than the text in the name index's order, or -1 when every row is.
    int firstRowNotLess(QStringView text) const;

    // A completer for a combo over this list: it offers the rows that begin with the typed text,
    // letter case ignored, in the list's order. Each completer searches only the run of rows
    // whose letters begin with those of its prefix.
    QCompleter* makeCompleter(QObject* parent);
    // The rows [first, end) whose letters (accents and letter case dropped) begin with the
    // prefix's; every row for an empty prefix.
    std::pair<int, int> runOf(QStringView prefix) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A combo box looks its text up here (when its editing ends, for instance): searched in the
    // sorted rows rather than row by row.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

private:
    void take(QString chars, std::vector<qsizetype> starts);

    EmptyNames m_empty;
};

} // namespace tracks
