#include "tracks/ArtistListModel.h"

#include "store/Cursor.h"
#include "store/Schema.h"

#include <algorithm>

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
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

ArtistListModel::ArtistListModel(QObject* parent) : QAbstractListModel(parent) {}

void ArtistListModel::fill(store::Cursor& bands)
{
    const std::string nameField(store::schema::bands::BandName);
    bands.setIndex(std::string(store::schema::bands::NameIndex));
    QString chars;
    std::vector<qsizetype> starts;
    const auto records = static_cast<std::size_t>(bands.recordCount());
    starts.reserve(records + 1);
    chars.reserve(static_cast<qsizetype>(records) * 16);
    starts.push_back(0);
    for (; !bands.eof(); bands.moveNext()) {
        const std::string name = bands.text(nameField);
        if (name.empty())
            continue;
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
            chars.append(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())));
        else
            chars.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        starts.push_back(chars.size());
    }
    take(std::move(chars), std::move(starts));
}

void ArtistListModel::setNames(const std::vector<QString>& names)
{
    QString chars;
    std::vector<qsizetype> starts{0};
    for (const QString& n : names) {
        if (n.isEmpty())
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
    // The index order nearly always is the order wanted: keep the rows that ascend, sort the few
    // that do not, and merge them in.
    std::vector<std::uint32_t> kept, strays;
    kept.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (kept.empty() || compareNames(view(r), view(kept.back())) >= 0)
            kept.push_back(static_cast<std::uint32_t>(r));
        else
            strays.push_back(static_cast<std::uint32_t>(r));
    }
    if (!strays.empty()) {
        const auto less = [&](std::uint32_t a, std::uint32_t b) {
            return compareNames(view(a), view(b)) < 0;
        };
        std::stable_sort(strays.begin(), strays.end(), less);
        std::vector<std::uint32_t> order(n);
        std::merge(kept.begin(), kept.end(), strays.begin(), strays.end(), order.begin(), less);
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
    m_chars = std::move(chars);
    m_starts = std::move(starts);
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

int ArtistListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : size();
}

QVariant ArtistListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return name(index.row()).toString();
    return {};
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
        const QStringView n = name(r);
        // Rows equal to the text, or beginning with it, letter case ignored, stand together.
        const bool inRun =
            prefix ? n.startsWith(text, Qt::CaseInsensitive) : compareNames(n, text) == 0;
        if (!inRun)
            break;
        if (!caseSensitive || (prefix ? n.startsWith(text) : n == text))
            found << index(r);
    }
    return found;
}

} // namespace tracks
