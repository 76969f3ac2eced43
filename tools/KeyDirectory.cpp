#include "KeyDirectory.h"

#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <array>
#include <cstring>
#include <limits>

namespace tool
{

namespace
{

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t hashOf(std::string_view bytes)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + i, 8);
        h = mix(h ^ v);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    return mix(h ^ tail);
}

} // namespace

KeyDirectory::KeyDirectory(store::Cursor& cursor, std::size_t keyField,
                           const std::vector<std::size_t>& textFields,
                           const std::function<void(const store::Cursor&)>& each)
{
    cursor.setIndex("");
    const auto count = static_cast<std::size_t>(cursor.recordCount());
    m_records.reserve(count);
    // Room for the fields' whole widths (the texts are cut of their trailing blanks, a letter
    // rarely takes more than its byte): a walk that grows the bytes copies them.
    const auto fields = cursor.fields();
    std::size_t widths = 3 + 2 * static_cast<std::size_t>(fields[keyField].width);
    for (const std::size_t f : textFields)
        widths += 2 + static_cast<std::size_t>(fields[f].width);
    m_bytes.resize(count * widths);
    std::size_t used = 0; // of m_bytes
    std::size_t buckets = 16;
    while (buckets < 2 * count)
        buckets *= 2;
    m_buckets.assign(buckets, Bucket{});
    m_mask = buckets - 1;

    // Slots go into their buckets some records after they are read, so that the buckets'
    // memory is asked for ahead.
    constexpr std::size_t Ahead = 8;
    std::array<std::pair<std::uint32_t, std::uint64_t>, Ahead> pending{};
    std::string key, bytes; // the record's, before they go into m_bytes
    for (; !cursor.eof(); cursor.moveNext()) {
        const auto slot = static_cast<std::uint32_t>(m_records.size());
        m_records.push_back(cursor.recordNumber());
        key.clear();
        cursor.appendText(keyField, key);
        bytes.assign(1, '\0');
        store::collation::appendIdentity(key, bytes);
        const std::size_t idSize = bytes.size() - 1;
        if (idSize > 0xFF)
            throw store::StoreError("Table " + cursor.tableName() + " holds a key too long.");
        bytes[0] = static_cast<char>(idSize);
        const std::uint64_t h = hashOf(std::string_view(bytes).substr(1));
        __builtin_prefetch(&m_buckets[h & m_mask]);
        for (const std::size_t f : textFields) {
            const std::size_t at = bytes.size();
            bytes.append(2, '\0');
            cursor.appendText(f, bytes);
            const std::size_t size = bytes.size() - at - 2;
            if (size > 0xFFFF)
                throw store::StoreError("Table " + cursor.tableName() + " holds a text too long.");
            const auto size16 = static_cast<std::uint16_t>(size);
            std::memcpy(bytes.data() + at, &size16, sizeof size16);
        }
        if (used + bytes.size() > std::numeric_limits<std::uint32_t>::max())
            throw store::StoreError("Table " + cursor.tableName() +
                                    " holds more text than one pass can keep.");
        if (used + bytes.size() > m_bytes.size())
            m_bytes.resize(2 * (used + bytes.size()));
        std::memcpy(m_bytes.data() + used, bytes.data(), bytes.size());
        m_starts.push_back(static_cast<std::uint32_t>(used));
        used += bytes.size();
        m_next.push_back(None);
        if (slot >= Ahead)
            insert(pending[slot % Ahead].first, pending[slot % Ahead].second);
        pending[slot % Ahead] = {slot, h};
        if (each)
            each(cursor);
    }
    const auto slots = static_cast<std::uint32_t>(m_records.size());
    for (std::uint32_t s = slots > Ahead ? slots - Ahead : 0; s < slots; ++s)
        insert(pending[s % Ahead].first, pending[s % Ahead].second);
    m_bytes.resize(used);
}

void KeyDirectory::insert(std::uint32_t slot, std::uint64_t h)
{
    const std::string_view id = identity(slot);
    std::uint64_t b = h & m_mask;
    while (!endsSearch(b, id, h))
        b = (b + 1) & m_mask;
    Bucket& bucket = m_buckets[b];
    if (bucket.slot == None) {
        bucket = {slot, m_starts[slot], h};
        return;
    }
    // Keys the index holds equal: chained in record order.
    m_equalKeys = true;
    std::uint32_t last = bucket.slot;
    while (m_next[last] != None)
        last = m_next[last];
    m_next[last] = slot;
}

bool KeyDirectory::endsSearch(std::uint64_t b, std::string_view id, std::uint64_t h) const
{
    const Bucket& bucket = m_buckets[b];
    if (bucket.slot == None)
        return true;
    if (bucket.hash != h)
        return false;
    const char* p = m_bytes.data() + bucket.start;
    return static_cast<unsigned char>(*p) == id.size() &&
           std::memcmp(p + 1, id.data(), id.size()) == 0;
}

std::uint32_t KeyDirectory::find(std::string_view key) const
{
    probe(key, m_scratch);
    return find(m_scratch);
}

void KeyDirectory::probe(std::string_view key, Probe& p) const
{
    p.identity.clear();
    store::collation::appendIdentity(key, p.identity);
    p.hash = hashOf(p.identity);
    p.bucket = p.hash & m_mask;
    __builtin_prefetch(&m_buckets[p.bucket]);
}

void KeyDirectory::advance(Probe& p) const
{
    // Past the buckets whose hash differs; the first that may hold it has its bytes asked for.
    for (;; p.bucket = (p.bucket + 1) & m_mask) {
        const Bucket& b = m_buckets[p.bucket];
        if (b.slot == None)
            return;
        if (b.hash == p.hash) {
            __builtin_prefetch(m_bytes.data() + b.start);
            return;
        }
    }
}

std::uint32_t KeyDirectory::find(const Probe& p) const
{
    std::uint32_t start = 0;
    return find(p, start);
}

std::uint32_t KeyDirectory::find(const Probe& p, std::uint32_t& start) const
{
    if (p.identity.size() > 0xFF)
        return None;
    std::uint64_t b = p.bucket;
    while (!endsSearch(b, p.identity, p.hash))
        b = (b + 1) & m_mask;
    start = m_buckets[b].start;
    return m_buckets[b].slot;
}

std::vector<std::uint32_t> KeyDirectory::slotsOf(const std::vector<std::uint32_t>& records) const
{
    std::vector<std::uint32_t> slotOfRecord;
    if (!m_records.empty())
        slotOfRecord.assign(static_cast<std::size_t>(m_records.back()) + 1, None);
    for (std::uint32_t s = 0; s < size(); ++s)
        slotOfRecord[static_cast<std::size_t>(m_records[s])] = s;
    std::vector<std::uint32_t> out;
    out.reserve(records.size());
    for (const auto r : records)
        if (r < slotOfRecord.size() && slotOfRecord[r] != None)
            out.push_back(slotOfRecord[r]);
    return out;
}

} // namespace tool
