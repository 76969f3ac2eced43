#include "artists/BandKeyAllocator.h"

#include "store/Collation.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <algorithm>
#include <array>

namespace artists
{

namespace sch = store::schema;

namespace
{

constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The key index's comparison of a record's key (as text) with a candidate key.
int compareWithCandidate(std::string_view recordKey, std::string_view candidate)
{
    return store::collation::compare(recordKey, candidate);
}

} // namespace

// Cursors on COMPTRKS, one per artist place, that tell whether any row names a key.
class BandKeyAllocator::RowsNaming
{
public:
    explicit RowsNaming(store::Catalogue& db) : m_db(db) {}

    bool names(const std::string& key)
    {
        for (std::size_t place = 0; place < m_rows.size(); ++place) {
            auto& cursor = m_rows[place];
            if (!cursor) {
                cursor = m_db.openTable(sch::CompTrks, store::OpenMode::ReadOnly);
                cursor->setIndex(std::string(sch::comptrks::BandIndexPrefix) +
                                 std::to_string(place + 1));
            }
            cursor->seek(store::SeekOp::Equal, key);
            if (!cursor->noMatch())
                return true;
        }
        return false;
    }

private:
    store::Catalogue& m_db;
    std::array<std::unique_ptr<store::Cursor>, 3> m_rows;
};

BandKeyAllocator& BandKeyAllocator::of(const std::shared_ptr<store::Catalogue>& db)
{
    struct Entry {
        std::weak_ptr<store::Catalogue> db;
        std::unique_ptr<BandKeyAllocator> allocator;
    };
    static std::vector<Entry> entries;
    std::erase_if(entries, [](const Entry& e) { return e.db.expired(); });
    for (auto& e : entries) {
        if (!e.db.owner_before(db) && !db.owner_before(e.db))
            return *e.allocator;
    }
    entries.push_back({db, std::make_unique<BandKeyAllocator>()});
    return *entries.back().allocator;
}

bool BandKeyAllocator::IncrementBandKey(std::string& key)
{
    for (std::size_t place = key.size(); place-- > 0;) {
        char& c = key[place];
        if (c == '9') {
            c = 'A';
            return true;
        }
        if (c == 'Z') {
            if (place == 0)
                return false;
            c = '0';
            continue;
        }
        c = static_cast<char>(c + 1);
        return true;
    }
    return false;
}

std::optional<std::uint64_t> BandKeyAllocator::keyValue(std::string_view key)
{
    if (key.size() != KeyLength)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : key) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 36 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string BandKeyAllocator::keyText(std::uint64_t value)
{
    std::string key(KeyLength, '0');
    for (std::size_t place = KeyLength; place-- > 0 && value > 0; value /= 36)
        key[place] = Digits[value % 36];
    return key;
}

void BandKeyAllocator::setLastKey(const std::string& lastKey)
{
    if (lastKey.empty()) {
        m_last = LastValue;
    } else {
        const auto value = keyValue(lastKey);
        if (!value)
            throw store::StoreError("\"" + lastKey + "\" is not an artist key.");
        m_last = *value;
    }
    forget();
}

void BandKeyAllocator::forget()
{
    m_known = false;
    m_floor = 0;
    m_unheld.clear();
    m_below = 0;
    m_handedOut.reset();
}

std::int64_t BandKeyAllocator::countFrom(store::Cursor& bands, std::uint64_t value) const
{
    const std::string bandKey(sch::bands::BandKey);
    // Past the last key there is no key text to seek; count what sorts after ZZZZZZZZZZ.
    const bool pastEnd = value > LastValue;
    const std::string key = keyText(pastEnd ? LastValue : value);
    bands.seek(store::SeekOp::GreaterOrEqual, key);
    std::int64_t n = 0;
    if (bands.noMatch())
        return 0;
    for (; !bands.eof(); bands.moveNext()) {
        if (!pastEnd || compareWithCandidate(bands.text(bandKey), key) > 0)
            ++n;
    }
    return n;
}

std::string BandKeyAllocator::NextBandKey(store::Catalogue& db, store::Cursor& bands)
{
    bands.setIndex(sch::bands::KeyIndex);
    RowsNaming rows(db);
    const std::int64_t count = bands.recordCount();

    if (m_known) {
        // A freed key below the floor that was handed out and written is now held.
        if (m_handedOut && *m_handedOut < m_floor) {
            bands.seek(store::SeekOp::Equal, keyText(*m_handedOut));
            if (!bands.noMatch()) {
                std::erase(m_unheld, *m_handedOut);
                ++m_below;
            }
        }
        m_handedOut.reset();
        // Anything deleted below the floor (or rolled back) changes the count of what sorts
        // below it; what happened above it the scan reads afresh anyway.
        if (count - countFrom(bands, m_floor) != m_below)
            forget();
    }
    if (!m_known) {
        m_known = true;
        // Records whose key sorts before the first key (blank ones) lie below every floor.
        bands.setIndex(sch::bands::KeyIndex);
        const std::string first = keyText(0);
        for (; !bands.eof() && compareWithCandidate(bands.text(sch::bands::BandKey), first) < 0;
             bands.moveNext())
            ++m_below;
        if (bands.indexKeysDistinct())
            skipGapFreeRun(bands, count);
    }

    // A key below the floor that rows named before and name no longer is free again.
    for (std::uint64_t value : m_unheld) {
        std::string key = keyText(value);
        if (!rows.names(key)) {
            m_handedOut = value;
            return key;
        }
    }
    return scan(bands, rows);
}

// Keys held from the first one on without a gap need no walk: where the record at place p of the
// run holds key p, so do all before it, the keys being distinct (the caller checks), so halving
// finds the run's end.
void BandKeyAllocator::skipGapFreeRun(store::Cursor& bands, std::int64_t count)
{
    const std::string bandKey(sch::bands::BandKey);
    const std::int64_t start = m_below;
    auto holds = [&](std::int64_t p) { // the record at place p of the run holds key p
        bands.setAbsolutePosition(start + p);
        return !bands.eof() && compareWithCandidate(bands.text(bandKey),
                                                    keyText(static_cast<std::uint64_t>(p))) == 0;
    };
    const std::int64_t limit = std::min<std::int64_t>(
        count - start,
        static_cast<std::int64_t>(std::min<std::uint64_t>(m_last, LastValue - 1) + 1));
    std::int64_t lo = 0, hi = limit; // lo places are known to hold their keys
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo + 1) / 2;
        if (holds(mid - 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    m_floor = static_cast<std::uint64_t>(lo);
    m_below += lo;
}

std::string BandKeyAllocator::scan(store::Cursor& bands, RowsNaming& rows)
{
    const std::string bandKey(sch::bands::BandKey);
    std::uint64_t value = m_floor;
    std::int64_t passed = 0;
    if (value <= m_last) {
        std::string key = keyText(value);
        bands.seek(store::SeekOp::GreaterOrEqual, key);
        bool more = !bands.noMatch() && !bands.eof();
        std::string current = more ? bands.text(bandKey) : std::string();
        auto next = [&] {
            ++passed;
            bands.moveNext();
            more = !bands.eof();
            current = more ? bands.text(bandKey) : std::string();
        };
        for (;;) {
            while (more && compareWithCandidate(current, key) < 0)
                next();
            if (more && compareWithCandidate(current, key) == 0) {
                while (more && compareWithCandidate(current, key) == 0)
                    next();
            } else if (rows.names(key)) {
                m_unheld.push_back(value);
            } else {
                break;
            }
            if (value == m_last) {
                ++value;
                break;
            }
            ++value;
            IncrementBandKey(key);
        }
    }
    m_below += passed;
    m_floor = value;
    if (value > m_last)
        return {};
    m_handedOut = value;
    return keyText(value);
}

} // namespace artists
