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

    void setNames(std::vector<QString> names);
    void removeName(int row);
    const QString& name(int row) const { return m_names[static_cast<std::size_t>(row)]; }
    int size() const { return static_cast<int>(m_names.size()); }

    // The first row that does not sort before the text, or -1 when every row sorts before it
    // (or there is no row).
    int firstRowNotLess(const QString& text) const;

private:
    void findLeaders();

    std::vector<QString> m_names;
    std::vector<int> m_leaders; // rows that sort after every row above them
};

} // namespace artists
