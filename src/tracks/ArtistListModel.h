#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include <cstdint>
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
// it (the table changed between the walk's reads) are moved to their place. The combos'
// completer searches by QString's own order without case, so it gets completionModel(): the same
// names in that order.
class ArtistListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ArtistListModel(QObject* parent = nullptr);

    // Every BANDNAME of the table the cursor is on, walked in BANDSNAM order; empty names are left
    // out. Engine errors (store::StoreError) reach the caller with the list as it was.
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

    // The rows in QString's order without case, for a completer that searches sorted rows.
    QAbstractItemModel* completionModel() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A combo box looks its text up here (when its editing ends, for instance): searched in the
    // sorted rows rather than row by row.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

private:
    class CompletionModel;
    void take(QString chars, std::vector<qsizetype> starts);

    QString m_chars;
    std::vector<qsizetype> m_starts{0};           // row r is m_chars[m_starts[r], m_starts[r + 1])
    std::vector<std::uint32_t> m_completionOrder; // rows in QString's order without case
    CompletionModel* m_completion;
};

} // namespace tracks
