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
// The search finds the first row whose name in capitals is not less than the search text in
// capitals. The rows come in the order of the name index, which folds letters by the table's code
// page, so for unusual names (accents, characters below the blank) that order can differ from
// comparing capitals by character code. The answer is therefore sought among the rows that sort
// above every row before them: their capitals ascend, the first row that reaches the text is
// always one of them, and a binary search over them finds it.
class BandListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit BandListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setNames(std::vector<QString> names);
    void removeName(int row);
    const QString& name(int row) const { return m_names[static_cast<std::size_t>(row)]; }
    int size() const { return static_cast<int>(m_names.size()); }

    // The first row whose capitals are not less than those of the text, or -1 when every row
    // sorts before it (or there is no row).
    int firstRowNotLess(const QString& text) const;

    // Both texts in capitals, character by character, compared by character code; a text that
    // is the beginning of the other sorts first.
    static int compareCapitals(QStringView a, QStringView b);

private:
    void findLeaders();

    std::vector<QString> m_names;
    std::vector<int> m_leaders; // rows whose capitals exceed those of every row above them
};

} // namespace artists
