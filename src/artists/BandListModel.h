#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include <vector>

namespace artists
{

// The rows of the artist list: one name per row, in the order they were given (the name index's
// order), with no sorting of their own.
//
// The search finds the first row whose name is not less than the search text in the order of the
// name index (ui/TextOrder.h), rather than by comparing capitals by character code: in a list
// in that order a comparison by code would stop at the first accented name ("B" would select
// "ábba" before "Bravo"). The rows normally stand in that very order; should some not (the
// table changed since), the answer is sought among the rows that sort above every row before
// them: they ascend, the first row that reaches the text is always one of them, and a binary
// search over them finds it.
class BandListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit BandListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setNames(const std::vector<QString>& names);
    // The rows as one block of characters: row r is chars[starts[r], starts[r + 1]), starts[0]
    // is 0. A million names cost a million offsets rather than a million strings.
    void setNames(QString chars, std::vector<qsizetype> starts);
    void removeName(int row);
    QStringView name(int row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return QStringView(m_chars).mid(m_starts[r], m_starts[r + 1] - m_starts[r]);
    }
    int size() const { return static_cast<int>(m_starts.size()) - 1; }

    // The first row that does not sort before the text, or -1 when every row sorts before it
    // (or there is no row).
    int firstRowNotLess(const QString& text) const;

private:
    void findLeaders();

    QString m_chars;
    std::vector<qsizetype> m_starts{0};
    std::vector<int> m_leaders; // rows that sort after every row above them
};

} // namespace artists
