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

// Cursors on COMPTRKS, one per artist place, that tell whether any row names a key. Asked for
// keys in ascending order (as one call of the allocator asks), each cursor stays on the first row
// at or after the key last asked, so that a run of keys no row names costs one seek a place.
class BandKeyAllocator::RowsNaming
{
public:
    explicit RowsNaming(store::Catalogue& db) : m_db(db) {}

    bool names(const std::string& key)
    {
        static constexpr std::string_view Fields[] = {
            sch::comptrks::BandKey1, sch::comptrks::BandKey2, sch::comptrks::BandKey3};
        for (std::size_t place = 0; place < m_places.size(); ++place) {
            Place& p = m_places[place];
            if (!p.cursor) {
                p.cursor = m_db.openTable(sch::CompTrks, store::OpenMode::ReadOnly);
                p.cursor->setIndex(std::string(sch::comptrks::BandIndexPrefix) +
                                   std::to_string(place + 1));
            }
            // Still the first row at or after the key? Not when the key went down, nor when it
            // passed that row.
            if (!p.sought || compareWithCandidate(key, p.sought->key) < 0 ||
                (p.sought->row && compareWithCandidate(*p.sought->row, key) < 0)) {
                p.cursor->seek(store::SeekOp::GreaterOrEqual, key);
                p.sought.emplace();
                if (!p.cursor->noMatch() && !p.cursor->eof())
                    p.sought->row = p.cursor->text(Fields[place]);
            }
            p.sought->key = key;
            if (p.sought->row && compareWithCandidate(*p.sought->row, key) == 0)
                return true;
        }
        return false;
    }

private:
    struct Sought {
        std::string key;
        std::optional<std::string> row; // the first row's key at or after it; none past the end
    };
    struct Place {
        std::unique_ptr<store::Cursor> cursor;
        std::optional<Sought> sought;
    };
    store::Catalogue& m_db;
    std::array<Place, 3> m_places;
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
    m_handedOut.clear();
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
    std::vector<std::string> keys;
    allocate(db, bands, 1, keys);
    return keys.empty() ? std::string() : std::move(keys.front());
}

std::vector<std::string> BandKeyAllocator::NextBandKeys(store::Catalogue& db, store::Cursor& bands,
                                                        std::size_t count)
{
    std::vector<std::string> keys;
    if (count > 0)
        allocate(db, bands, count, keys);
    return keys;
}

void BandKeyAllocator::allocate(store::Catalogue& db, store::Cursor& bands, std::size_t wanted,
                                std::vector<std::string>& keys)
{
    bands.setIndex(sch::bands::KeyIndex);
    RowsNaming rows(db);
    const std::int64_t count = bands.recordCount();

    if (m_known) {
        // A freed key below the floor that was handed out and written is now held.
        for (const std::uint64_t value : m_handedOut) {
            bands.seek(store::SeekOp::Equal, keyText(value));
            if (!bands.noMatch()) {
                std::erase(m_unheld, value);
                ++m_below;
            }
        }
        m_handedOut.clear();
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
    for (const std::uint64_t value : m_unheld) {
        if (keys.size() == wanted)
            return;
        std::string key = keyText(value);
        if (!rows.names(key)) {
            m_handedOut.push_back(value);
            keys.push_back(std::move(key));
        }
    }
    if (keys.size() < wanted)
        scan(bands, rows, wanted, keys);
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

// Walks the key index from the floor, handing out free keys until `keys` holds `wanted`; the
// floor ends on the last one handed out (or past the sequence), and those before it count as
// records below it, since the caller writes them.
void BandKeyAllocator::scan(store::Cursor& bands, RowsNaming& rows, std::size_t wanted,
                            std::vector<std::string>& keys)
{
    const std::string bandKey(sch::bands::BandKey);
    std::uint64_t value = m_floor;
    std::int64_t passed = 0;
    std::int64_t handed = 0;
    bool endsOnKey = false; // the floor is the last key handed out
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
                keys.push_back(key);
                ++handed;
                if (keys.size() == wanted) {
                    endsOnKey = true;
                    break;
                }
            }
            if (value == m_last) {
                ++value;
                break;
            }
            ++value;
            IncrementBandKey(key);
        }
    }
    m_below += passed + handed - (endsOnKey ? 1 : 0);
    m_floor = value;
}

} // namespace artists
