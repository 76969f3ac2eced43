#include "KeyDirectory.h"

#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/StoreError.h"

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
    : m_pieces(1 + textFields.size())
{
    cursor.setIndex("");
    const auto count = static_cast<std::size_t>(cursor.recordCount());
    m_records.reserve(count);
    m_bytes.reserve(count * (16 + 24 * textFields.size()));
    m_starts.reserve(count * m_pieces + 1);
    m_starts.push_back(0);
    m_next.reserve(count);
    std::size_t buckets = 16;
    while (buckets < 2 * count)
        buckets *= 2;
    m_buckets.assign(buckets, Bucket{});
    m_mask = buckets - 1;

    std::string key;
    for (; !cursor.eof(); cursor.moveNext()) {
        const auto slot = static_cast<std::uint32_t>(m_records.size());
        m_records.push_back(cursor.recordNumber());
        key.clear();
        cursor.appendText(keyField, key);
        const std::size_t start = m_bytes.size();
        store::collation::appendIdentity(key, m_bytes);
        const std::string_view id = std::string_view(m_bytes).substr(start);
        const std::uint64_t h = hashOf(id);
        m_starts.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        m_next.push_back(None);
        if (id.size() > 0xFF)
            throw store::StoreError("Table " + cursor.tableName() + " holds a key too long.");
        Bucket& bucket = m_buckets[bucketOf(id, h)];
        if (bucket.slot == None) {
            bucket.slot = slot;
            bucket.size = static_cast<std::uint8_t>(id.size());
            if (id.size() <= InlineSize)
                std::memcpy(bucket.inline_, id.data(), id.size());
        } else {
            m_equalKeys = true;
            std::uint32_t last = bucket.slot;
            while (m_next[last] != None)
                last = m_next[last];
            m_next[last] = slot;
        }
        for (const std::size_t f : textFields) {
            cursor.appendText(f, m_bytes);
            if (m_bytes.size() > std::numeric_limits<std::uint32_t>::max())
                throw store::StoreError("Table " + cursor.tableName() +
                                        " holds more text than one pass can keep.");
            m_starts.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        }
        if (each)
            each(cursor);
    }
}

bool KeyDirectory::matches(const Bucket& b, std::string_view id) const
{
    if (b.size != id.size())
        return false;
    if (id.size() <= InlineSize)
        return std::memcmp(b.inline_, id.data(), id.size()) == 0;
    return identity(b.slot) == id;
}

std::size_t KeyDirectory::bucketOf(std::string_view id, std::uint64_t h) const
{
    for (std::uint64_t b = h & m_mask;; b = (b + 1) & m_mask)
        if (m_buckets[b].slot == None || matches(m_buckets[b], id))
            return b;
}

std::uint32_t KeyDirectory::find(std::string_view key) const
{
    m_scratch.clear();
    store::collation::appendIdentity(key, m_scratch);
    if (m_scratch.size() > 0xFF)
        return None;
    return m_buckets[bucketOf(m_scratch, hashOf(m_scratch))].slot;
}

void KeyDirectory::probe(std::string_view key, Probe& p) const
{
    p.identity.clear();
    store::collation::appendIdentity(key, p.identity);
    p.hash = hashOf(p.identity);
    __builtin_prefetch(&m_buckets[p.hash & m_mask]);
}

std::uint32_t KeyDirectory::find(const Probe& p) const
{
    if (p.identity.size() > 0xFF)
        return None;
    return m_buckets[bucketOf(p.identity, p.hash)].slot;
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
