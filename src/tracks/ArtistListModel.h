#pragma once

#include <QAbstractListModel>
#include <QCompleter>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace store
{
class Cursor;
}

namespace tracks
{

// The list of every artist name that the three artist combos of the tracks window share: one
// model, not three lists of widget items. The names are held in one block of characters, so a
// million artists cost a million offsets rather than a million strings.
//
// Rows stand in the name index's order (ui/TextOrder.h), as every sorted list does; names out of
// it (the table changed between the walk's reads) are moved to their place. A combo's completer
// (makeCompleter) completes in that same order: for each prefix it is shown only the rows whose
// letters begin with the prefix's, which stand together, found by a binary search; no second
// order of a million names is built.
class ArtistListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The tracks window's combos leave empty names out; the search window's list shows every
    // record's name, as its query reads them.
    enum class EmptyNames { Dropped, Kept };
    explicit ArtistListModel(QObject* parent = nullptr, EmptyNames empty = EmptyNames::Dropped);

    // Every BANDNAME of the table the cursor is on, walked in BANDSNAM order; empty names are left
    // out unless kept. Engine errors (store::StoreError) reach the caller with the list as it
    // was.
    void fill(store::Cursor& bands);
    void setNames(const std::vector<QString>& names);

    int size() const { return static_cast<int>(m_starts.size()) - 1; }
    QStringView name(int row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return QStringView(m_chars).mid(m_starts[r], m_starts[r + 1] - m_starts[r]);
    }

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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A combo box looks its text up here (when its editing ends, for instance): searched in the
    // sorted rows rather than row by row.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

private:
    void take(QString chars, std::vector<qsizetype> starts);

    QString m_chars;
    std::vector<qsizetype> m_starts{0}; // row r is m_chars[m_starts[r], m_starts[r + 1])
    EmptyNames m_empty;
};

} // namespace tracks
