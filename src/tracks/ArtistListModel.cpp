#include "tracks/ArtistListModel.h"

#include "artists/BandNames.h"

#include "store/Cursor.h"
#include "store/IndexRows.h"
#include "store/Schema.h"
#include "ui/TextOrder.h"

#include <algorithm>
#include <tuple>

namespace tracks
{

namespace
{

QStringView withoutTrailingBlanks(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.first(n);
}

int compareNames(QStringView a, QStringView b)
{
    return ui::compareText(a, b);
}

// The rows in order, by keeping those that ascend and sorting the few that do not into them.
template <typename View, typename Compare>
std::vector<std::uint32_t> orderOf(std::size_t n, View view, Compare compare)
{
    std::vector<std::uint32_t> kept, strays;
    kept.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (kept.empty() || compare(view(r), view(kept.back())) >= 0)
            kept.push_back(static_cast<std::uint32_t>(r));
        else
            strays.push_back(static_cast<std::uint32_t>(r));
    }
    if (strays.empty())
        return kept;
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        return compare(view(a), view(b)) < 0;
    };
    std::stable_sort(strays.begin(), strays.end(), less);
    std::vector<std::uint32_t> order(n);
    std::merge(kept.begin(), kept.end(), strays.begin(), strays.end(), order.begin(), less);
    return order;
}

// The run of the artist list's rows that one completer is offered, kept for its prefix when the
// list is filled again.
class RunModel : public QAbstractListModel
{
public:
    RunModel(ArtistListModel* rows, QObject* parent) : QAbstractListModel(parent), m_rows(rows)
    {
        m_end = rows->size();
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, &RunModel::beginResetModel);
        connect(rows, &QAbstractItemModel::modelReset, this, [this] {
            std::tie(m_first, m_end) = m_rows->runOf(m_prefix);
            endResetModel();
        });
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_end - m_first;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() != 0)
            return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        if (m_narrowing)
            return m_before;
        return m_rows->name(m_first + index.row());
    }
    void narrow(const QString& prefix)
    {
        const auto [first, end] = m_rows->runOf(prefix);
        const QString before = m_prefix;
        m_prefix = prefix;
        if (first == m_first && end == m_end)
            return; // the completer's cache of this run stays good
        beginResetModel();
        m_first = first;
        m_end = end;
        // Hearing of the reset, the completer searches the new run for its old prefix, then at
        // once for the new one. The first search, of every row when none matches, reads no name:
        // it finds the old prefix in the first row, an answer that only hints where to begin
        // (the old prefix's own run is another, so it is never asked for in this one).
        m_before = before;
        m_narrowing = true;
        endResetModel();
        m_narrowing = false;
        m_before.clear();
    }

private:
    ArtistListModel* m_rows;
    QString m_prefix;
    int m_first = 0, m_end = 0;
    bool m_narrowing = false;
    QString m_before; // the prefix before, while narrowing
};

// Narrows its run to the prefix before each search: QCompleter asks for the split of every
// prefix it is given before it filters. Within the run it takes the rows that begin with the
// prefix, letter case ignored, from the run's start.
class ArtistCompleter : public QCompleter
{
public:
    ArtistCompleter(ArtistListModel* rows, QObject* parent)
        : QCompleter(parent), m_run(new RunModel(rows, this))
    {
        setModel(m_run);
        setModelSorting(QCompleter::UnsortedModel);
        setCaseSensitivity(Qt::CaseInsensitive);
        setFilterMode(Qt::MatchStartsWith);
        setCompletionMode(QCompleter::InlineCompletion);
    }
    QStringList splitPath(const QString& path) const override
    {
        m_run->narrow(path);
        return QCompleter::splitPath(path);
    }

private:
    RunModel* m_run;
};

} // namespace

ArtistListModel::ArtistListModel(QObject* parent, EmptyNames empty)
    : ui::ListNamesModel(parent), m_empty(empty)
{
}

QCompleter* ArtistListModel::makeCompleter(QObject* parent)
{
    return new ArtistCompleter(this, parent);
}

std::pair<int, int> ArtistListModel::runOf(QStringView prefix) const
{
    if (prefix.isEmpty())
        return {0, size()};
    const int first = firstRowNotLess(prefix);
    if (first < 0)
        return {size(), size()};
    // Past the run stand only rows whose letters do not begin so: a binary search finds its end.
    int lo = first, hi = size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (ui::beginsWithLetters(name(mid), prefix))
            lo = mid + 1;
        else
            hi = mid;
    }
    return {first, lo};
}

void ArtistListModel::fill(const std::shared_ptr<store::Cursor>& bands)
{
    const std::size_t field = artists::bandNameField(*bands);
    bands->setIndex(store::schema::bands::NameIndex);
    if (auto rows = store::IndexRows::of(bands, field)) {
        beginResetModel();
        setRecords(std::move(*rows));
        if (m_empty == EmptyNames::Dropped) {
            // Empty names sort first, among those equal to the empty text.
            int end = 0;
            while (end < size() && compareNames(name(end), QStringView()) == 0)
                ++end;
            // Each stretch of them at once: a row at a time would move every row after it.
            for (int r = end; r > 0;) {
                const int to = r;
                while (r > 0 && name(r - 1).isEmpty())
                    --r;
                if (r < to)
                    eraseRows(r, to);
                else
                    --r;
            }
        }
        endResetModel();
        return;
    }
    QString chars;
    std::vector<qsizetype> starts;
    const auto records = static_cast<std::size_t>(bands->recordCount());
    starts.reserve(records + 1);
    chars.reserve(static_cast<qsizetype>(records) * 16);
    starts.push_back(0);
    artists::forEachBandName(*bands, [&](std::string_view name) {
        if (name.empty() && m_empty == EmptyNames::Dropped)
            return;
        artists::appendUtf8(chars, name);
        starts.push_back(chars.size());
    });
    take(std::move(chars), std::move(starts));
}

void ArtistListModel::setNames(const std::vector<QString>& names)
{
    QString chars;
    std::vector<qsizetype> starts{0};
    for (const QString& n : names) {
        if (n.isEmpty() && m_empty == EmptyNames::Dropped)
            continue;
        chars.append(n);
        starts.push_back(chars.size());
    }
    take(std::move(chars), std::move(starts));
}

void ArtistListModel::take(QString chars, std::vector<qsizetype> starts)
{
    const auto view = [&](std::size_t r) {
        return QStringView(chars).mid(starts[r], starts[r + 1] - starts[r]);
    };
    const std::size_t n = starts.size() - 1;
    // The walk nearly always gives the index's order; rows out of it (the table changed between
    // its reads) are sorted into place.
    const std::vector<std::uint32_t> order = orderOf(n, view, compareNames);
    bool inOrder = true;
    for (std::size_t i = 0; i < n && inOrder; ++i)
        inOrder = order[i] == i;
    if (!inOrder) {
        QString sorted;
        sorted.reserve(chars.size());
        std::vector<qsizetype> sortedStarts{0};
        sortedStarts.reserve(n + 1);
        for (std::uint32_t r : order) {
            sorted.append(view(r));
            sortedStarts.push_back(sorted.size());
        }
        chars = std::move(sorted);
        starts = std::move(sortedStarts);
    }
    beginResetModel();
    setBlock(std::move(chars), std::move(starts));
    endResetModel();
}

int ArtistListModel::firstRowNotLess(QStringView text) const
{
    int lo = 0, hi = size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compareNames(name(mid), text) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < size() ? lo : -1;
}

bool ArtistListModel::matches(QStringView text) const
{
    text = withoutTrailingBlanks(text);
    if (text.isEmpty())
        return false;
    const int row = firstRowNotLess(text);
    return row >= 0 && compareNames(withoutTrailingBlanks(name(row)), text) == 0;
}

QVariant ArtistListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() != 0)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QString text = name(index.row());
    noteLost();
    return text;
}

QModelIndexList ArtistListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                       int hits, Qt::MatchFlags flags) const
{
    const auto type = static_cast<Qt::MatchFlag>(flags.toInt() & Qt::MatchTypeMask);
    const bool searchable =
        start.isValid() && start.row() == 0 && start.column() == 0 &&
        (role == Qt::DisplayRole || role == Qt::EditRole) &&
        value.userType() == QMetaType::QString &&
        (type == Qt::MatchExactly || type == Qt::MatchFixedString || type == Qt::MatchStartsWith);
    if (!searchable)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    const bool caseSensitive = type == Qt::MatchExactly || (flags & Qt::MatchCaseSensitive);
    const bool prefix = type == Qt::MatchStartsWith;
    QModelIndexList found;
    const int first = firstRowNotLess(text);
    if (first < 0)
        return found;
    if (!caseSensitive && !prefix && hits == 1) {
        // One answer, letter case ignored: the entry spelled exactly so where there is one.
        for (int r = first; r < size() && compareNames(name(r), text) == 0; ++r) {
            if (name(r) == text)
                return {index(r)};
        }
        if (compareNames(name(first), text) == 0)
            found << index(first);
        return found;
    }
    for (int r = first; r < size() && (hits < 0 || found.size() < hits); ++r) {
        const QString n = name(r);
        // Rows equal to the text stand together, and so do the rows whose letters begin with
        // the text's, accents and case ignored; those that begin with the text are among them.
        const bool inRun = prefix ? ui::beginsWithLetters(n, text) : compareNames(n, text) == 0;
        if (!inRun)
            break;
        const bool wanted =
            prefix ? n.startsWith(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
                   : !caseSensitive || n == text;
        if (wanted)
            found << index(r);
    }
    return found;
}

} // namespace tracks
