/*
 * Walks a table once and keeps each record's key identity and chosen texts packed in memory, found
 * by key through an open-addressed hash table. A record gets a slot, its place in the walk; a
 * bucket names the first slot of a key, and m_next chains later slots of an equal key. prepare
 * must come first, since it sizes the buckets that both walks fill. One walk runs on a single
 * thread; the other has threads pack shares of the records, then joins and inserts them on the
 * calling thread. Lookups hash the same identity and probe the same buckets.
 */
#include "KeyDirectory.h"

#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include "store/FieldShares.h"
#include "store/IndexSort.h"

#include <array>
#include <cstring>
#include <limits>

namespace tool
{

namespace
{

// The 64-bit finalizer of MurmurHash3. It spreads every input bit over the whole word, which
// matters because the bucket comes from the low bits and the tag from the upper 32.
std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t load64(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Keys are short: whole words, the last one overlapping the one before (no copy of a tail).
std::uint64_t hashOf(std::string_view bytes)
{
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    // The length goes into the seed, as a short tail alone can't tell "a" from "a" followed by a
    // zero byte.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    if (n >= 8) {
        // With n = 11 the loop reads bytes 0 to 7 and the last load bytes 3 to 10; with n = 8 the
        // loop doesn't run and the last load reads it all.
        for (std::size_t i = 0; i + 8 < n; i += 8)
            h = mix(h ^ load64(p + i));
        return mix(h ^ load64(p + n - 8));
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i)
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return mix(h ^ tail);
}

// Whether two identities of one size are the same bytes: short ones word by word.
bool sameBytes(const char* a, const char* b, std::size_t n)
{
    // Two words, one from each end, cover 8 to 16 bytes: for 11, bytes 0 to 7 and 3 to 10. Under 8
    // a load would run past the identity, over 16 a gap would stay in the middle.
    if (n >= 8 && n <= 16)
        return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
    return std::memcmp(a, b, n) == 0;
}

} // namespace

std::uint32_t tagOf(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash >> 32);
}

// What one thread gathers from its share, the three vectors running in step. The hashes are kept
// because the buckets are filled later, once the slots are known.
struct KeyDirectory::Part {
    std::string bytes;
    std::vector<std::uint32_t> records, starts; // starts within bytes
    std::vector<std::uint64_t> hashes;
};

KeyDirectory::KeyDirectory(store::Cursor& cursor, std::size_t keyField,
                           const std::vector<std::size_t>& textFields,
                           const std::function<void(const store::Cursor&)>& each)
{
    prepare(cursor, keyField, textFields);
    walk(cursor, keyField, textFields, each);
}

KeyDirectory::KeyDirectory(store::Cursor& cursor, std::size_t keyField,
                           const std::vector<std::size_t>& textFields, const OpenCursor& open)
{
    prepare(cursor, keyField, textFields);
    // A false return has added no record, so the walk on one thread can still start from nothing.
    if (!walkInShares(cursor, keyField, textFields, open))
        walk(cursor, keyField, textFields, {});
}

void KeyDirectory::prepare(store::Cursor& cursor, std::size_t keyField,
                           const std::vector<std::size_t>& textFields)
{
    cursor.setIndex("");
    const auto count = static_cast<std::size_t>(cursor.recordCount());
    m_records.reserve(count);
    m_starts.reserve(count);
    // Room for the fields' whole widths (the texts are cut of their trailing blanks, a letter
    // rarely takes more than its byte); pages never written take no memory. A walk that
    // outgrows it copies the bytes.
    const auto fields = cursor.fields();
    // The 2 covers a text's size bytes, and is one more than the key's single size byte needs. A
    // key of width 6 with texts of 30 and 20 makes 8 + 32 + 22 = 62 bytes a record.
    std::size_t widths = 2 + static_cast<std::size_t>(fields[keyField].width);
    for (const std::size_t f : textFields)
        widths += 2 + static_cast<std::size_t>(fields[f].width);
    m_perRecord = widths;
    m_expected = count;
    // A power of two, so that a mask can stand for the modulo, and at least twice the count: 1,000
    // records give 2,048 buckets. The searches have no other bound than a match or an empty
    // bucket, so some must stay empty.
    std::size_t buckets = 16;
    while (buckets < 2 * count)
        buckets *= 2;
    m_buckets.assign(buckets, Bucket{});
    m_mask = buckets - 1;
}

// Packs one record at the end of bytes: a size byte, the identity, then for each text two size
// bytes and the text. An identity of 3 bytes and a text of 5 take 1 + 3 + 2 + 5 = 11. It touches
// no member, so threads may run it at once, each with its own cursor, key and bytes. Returns the
// identity's hash.
std::uint64_t KeyDirectory::appendRecord(const store::Cursor& cursor, std::size_t keyField,
                                         const std::vector<std::size_t>& textFields,
                                         std::string& key, std::string& bytes)
{
    key.clear();
    cursor.appendText(keyField, key);
    const std::size_t at = bytes.size(); // the slot's bytes go straight in
    bytes += '\0';
    store::collation::appendIdentity(key, bytes);
    const std::size_t idSize = bytes.size() - at - 1;
    // The size must fit its one byte, which insert and endsSearch read back unsigned.
    if (idSize > 0xFF)
        throw store::StoreError("Table " + cursor.tableName() + " holds a key too long.");
    bytes[at] = static_cast<char>(idSize);
    const std::uint64_t h = hashOf(std::string_view(bytes).substr(at + 1, idSize));
    for (const std::size_t f : textFields) {
        // Kept as an offset, not a pointer, since appending the text may move the buffer. The size
        // is filled in afterwards, by memcpy because it may stand at an odd address.
        const std::size_t sizeAt = bytes.size();
        bytes.append(2, '\0');
        cursor.appendText(f, bytes);
        const std::size_t size = bytes.size() - sizeAt - 2;
        if (size > 0xFFFF)
            throw store::StoreError("Table " + cursor.tableName() + " holds a text too long.");
        const auto size16 = static_cast<std::uint16_t>(size);
        std::memcpy(bytes.data() + sizeAt, &size16, sizeof size16);
    }
    return h;
}

void KeyDirectory::walk(store::Cursor& cursor, std::size_t keyField,
                        const std::vector<std::size_t>& textFields,
                        const std::function<void(const store::Cursor&)>& each)
{
    // Slots go into their buckets some records after they are read, so that the buckets'
    // memory is asked for ahead.
    constexpr std::size_t Ahead = 8;
    std::array<std::pair<std::uint32_t, std::uint64_t>, Ahead> pending{};
    std::string key;
    m_bytes.reserve(m_expected * m_perRecord);
    for (; !cursor.eof(); cursor.moveNext()) {
        const auto slot = static_cast<std::uint32_t>(m_records.size());
        m_records.push_back(static_cast<std::uint32_t>(cursor.recordNumber()));
        const std::size_t at = m_bytes.size();
        const std::uint64_t h = appendRecord(cursor, keyField, textFields, key, m_bytes);
        __builtin_prefetch(&m_buckets[h & m_mask]);
        // Starts are 32-bit offsets and None marks an empty bucket, so the bytes must end below
        // None.
        if (m_bytes.size() >= None)
            throw store::StoreError("Table " + cursor.tableName() +
                                    " holds more text than one pass can keep.");
        m_starts.push_back(static_cast<std::uint32_t>(at));
        // The entry being replaced is the slot eight back: slot 10 first inserts slot 2, then
        // takes its place.
        if (slot >= Ahead)
            insert(pending[slot % Ahead].first, pending[slot % Ahead].second);
        pending[slot % Ahead] = {slot, h};
        // The record has its slot by now but not its bucket: the last eight slots, this one
        // included, can't be found by key yet.
        if (each)
            each(cursor);
    }
    // Inserts those still pending, in slot order: of 20 slots, 12 to 19; of 5, all.
    const auto slots = static_cast<std::uint32_t>(m_records.size());
    for (std::uint32_t s = slots > Ahead ? slots - Ahead : 0; s < slots; ++s)
        insert(pending[s % Ahead].first, pending[s % Ahead].second);
    // m_next stays empty until two keys are equal; from then on it needs an entry for every slot,
    // also those read after the last equal pair.
    while (!m_next.empty() && m_next.size() < m_records.size())
        m_next.push_back(None);
}

// Splits the table by record number, share k running from m_begins[k] to just before m_begins[k +
// 1]. The caller's cursor is placed for the last share and the others get opened ones, so it must
// outlive the result. Returns nothing where the table is to be walked on one thread.
std::optional<RecordShares> RecordShares::place(store::Cursor& cursor, const OpenCursor& open,
                                                const std::vector<std::size_t>& fields)
{
    const std::int64_t live = cursor.recordCount();
    const unsigned threads = store::shareThreadsFor(live);
    cursor.setIndex("");
    if (!open || threads <= 1 || cursor.codePage().isUtf8() || cursor.eof())
        return std::nullopt;
    const auto defs = cursor.fields();
    for (const std::size_t f : fields)
        if (defs[f].type != store::FieldType::Character)
            return std::nullopt;
    RecordShares shares;
    shares.m_caller = &cursor;
    shares.m_live = live;
    shares.m_cursors.resize(threads - 1);
    shares.m_begins.assign(threads + 1, 0);
    shares.m_begins[0] = cursor.recordNumber();
    // An end no record number reaches: with deleted records the numbers can run past the live
    // count.
    shares.m_begins[threads] = std::numeric_limits<std::int64_t>::max();
    for (unsigned k = 1; k < threads; ++k) {
        store::Cursor* c = &cursor;
        if (k + 1 < threads) {
            shares.m_cursors[k] = open();
            c = shares.m_cursors[k].get();
        }
        // With 1,000 live records and 4 threads the shares start near 250, 500 and 750. The
        // maximum keeps the starts rising even when the one before was pushed on past deleted
        // records.
        const std::int64_t wanted = std::max(shares.m_begins[k - 1] + 1, live * k / threads);
        bool placed = false;
        // A deleted record is passed for the next; a table that keeps moving goes on one thread.
        for (std::int64_t r = wanted; r < wanted + 64 && !placed; ++r) {
            try {
                // A throw and a landing on another record both count as not placed. If 250 fails
                // and 251 holds, the share before ends at 251 too, so no record is read twice.
                c->setBookmark(store::Cursor::bookmarkOf(r, 1));
                placed = c->recordNumber() == r;
            } catch (const store::StoreError&) {
            }
            shares.m_begins[k] = r;
        }
        if (!placed) {
            // The tries may have moved the caller's cursor, and the walk that follows reads from
            // wherever it stands.
            cursor.setIndex("");
            return std::nullopt;
        }
    }
    shares.m_cursors[0] = open();
    shares.m_cursors[0]->setIndex("");
    return shares;
}

// An estimate for reserving memory, not a bound. The last share counts up to the live records, and
// its start may lie beyond them, hence the floor of 0.
std::size_t RecordShares::expected(unsigned share) const
{
    const std::int64_t end = share + 1 < count() ? m_begins[share + 1] : m_live;
    return static_cast<std::size_t>(std::max<std::int64_t>(0, end - m_begins[share]));
}

bool KeyDirectory::walkInShares(store::Cursor& cursor, std::size_t keyField,
                                const std::vector<std::size_t>& textFields, const OpenCursor& open)
{
    std::vector<std::size_t> fields = textFields;
    fields.push_back(keyField);
    const auto shares = RecordShares::place(cursor, open, fields);
    if (!shares)
        return false;
    std::vector<Part> parts(shares->count());
    const std::size_t perRecord = m_perRecord;
    // Each thread writes to its own part and cursor alone; the members are filled after the
    // threads are done.
    store::indexsort::onThreads(shares->count(), [&](unsigned k) {
        store::Cursor& c = shares->cursor(k);
        Part& part = parts[k];
        const std::size_t share = shares->expected(k);
        part.records.reserve(share);
        part.starts.reserve(share);
        part.hashes.reserve(share);
        part.bytes.reserve(share * perRecord);
        std::string key;
        for (; !c.eof(); c.moveNext()) {
            const std::int64_t r = c.recordNumber();
            if (shares->past(k, r))
                break;
            part.records.push_back(static_cast<std::uint32_t>(r));
            part.starts.push_back(static_cast<std::uint32_t>(part.bytes.size()));
            part.hashes.push_back(appendRecord(c, keyField, textFields, key, part.bytes));
            if (part.bytes.size() >= None)
                throw store::StoreError("Table " + c.tableName() +
                                        " holds more text than one pass can keep.");
        }
    });
    // Joined in record order: the slots a walk on one thread gives. Each share's bytes stay in
    // its block, named by the upper bits of the starts.
    unsigned bits = 0;
    // The fewest bits that number the parts: 5 parts take 3, leaving 29 for the offset, so each
    // block must stay under 536,870,912 bytes.
    while ((std::size_t(1) << bits) < parts.size())
        ++bits;
    m_shift = 32 - bits;
    m_blocks.reserve(parts.size());
    for (Part& part : parts) {
        if (part.bytes.size() >= (std::size_t(1) << m_shift))
            throw store::StoreError("Table " + cursor.tableName() +
                                    " holds more text than one pass can keep.");
        // Block 2 with a shift of 29 gives 0x40000000, so offset 100 in it becomes 0x40000064. As
        // a block is smaller than its range, no start can come out as None.
        const auto block = static_cast<std::uint32_t>(std::uint64_t(m_blocks.size()) << m_shift);
        for (std::size_t i = 0; i < part.records.size(); ++i) {
            m_records.push_back(part.records[i]);
            m_starts.push_back(block | part.starts[i]);
        }
        m_blocks.push_back(std::move(part.bytes));
    }
    for (const std::string& block : m_blocks) // where they stand once all are in
        m_bases.push_back(block.data());
    // Parts go in one after another, so that slots are inserted in rising order: parts of 300 and
    // 200 records fill slots 0 to 299, then 300 to 499.
    std::uint32_t from = 0;
    for (const Part& part : parts) {
        const auto to = static_cast<std::uint32_t>(from + part.hashes.size());
        insertAll(part.hashes.data(), from, to);
        from = to;
    }
    while (!m_next.empty() && m_next.size() < m_records.size())
        m_next.push_back(None);
    return true;
}

void KeyDirectory::insertAll(const std::uint64_t* hashes, std::uint32_t from, std::uint32_t to)
{
    constexpr std::uint32_t Ahead = 16; // the buckets' memory asked for ahead
    for (std::uint32_t s = from; s < to; ++s) {
        if (s + Ahead < to)
            __builtin_prefetch(&m_buckets[hashes[s + Ahead - from] & m_mask]);
        insert(s, hashes[s - from]);
    }
}

// Needs the slot's start and bytes in place, and slots given in rising order, or a bucket would
// not name the first record of its key.
void KeyDirectory::insert(std::uint32_t slot, std::uint64_t h)
{
    const std::uint32_t start = m_starts[slot];
    const char* p = at(start);
    const std::string_view id(p + 1, static_cast<unsigned char>(*p));
    const std::uint32_t tag = tagOf(h);
    std::uint64_t b = h & m_mask;
    while (!endsSearch(b, id, tag))
        b = (b + 1) & m_mask;
    Bucket& bucket = m_buckets[b];
    if (bucket.start == None) {
        bucket = {start, slot, tag};
        return;
    }
    // Keys the index holds equal: chained in record order.
    while (m_next.size() < m_records.size())
        m_next.push_back(None);
    // Equal keys at slots 3, 7 and 12 leave 3 in the bucket, with m_next[3] = 7 and m_next[7] =
    // 12.
    std::uint32_t last = bucket.slot;
    while (m_next[last] != None)
        last = m_next[last];
    m_next[last] = slot;
}

// True at an empty bucket as well as at a match, so the caller has to tell them apart. The tag is
// compared first, which spares reading the key's bytes for nearly all other keys.
bool KeyDirectory::endsSearch(std::uint64_t b, std::string_view id, std::uint32_t tag) const
{
    const Bucket& bucket = m_buckets[b];
    if (bucket.start == None)
        return true;
    if (bucket.tag != tag)
        return false;
    const char* p = at(bucket.start);
    return static_cast<unsigned char>(*p) == id.size() && sameBytes(p + 1, id.data(), id.size());
}

// Uses the directory's one scratch probe, so threads that search at once each need a Probe of
// their own.
std::uint32_t KeyDirectory::find(std::string_view key) const
{
    probe(key, m_scratch);
    return find(m_scratch);
}

// First step of a lookup in stages: probing several keys, then advancing them, then finding them
// lets their memory loads overlap. The prefetches are hints and change no result.
void KeyDirectory::probe(std::string_view key, Probe& p) const
{
    p.identity.clear();
    store::collation::appendIdentity(key, p.identity);
    p.hash = hashOf(p.identity);
    p.bucket = p.hash & m_mask;
    p.slot = None;
    __builtin_prefetch(&m_buckets[p.bucket]);
}

// Optional, between probe and find. None in p.slot is final, but another slot is just a candidate,
// as equal tags don't prove equal keys; find compares the bytes, starting from the bucket left
// here.
void KeyDirectory::advance(Probe& p) const
{
    // Past the buckets whose hash differs; the first that may hold it has its bytes asked for.
    const std::uint32_t tag = tagOf(p.hash);
    for (;; p.bucket = (p.bucket + 1) & m_mask) {
        const Bucket& b = m_buckets[p.bucket];
        if (b.start == None) {
            p.slot = None;
            return;
        }
        if (b.tag == tag) {
            __builtin_prefetch(at(b.start));
            p.slot = b.slot;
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
    // appendRecord refuses such keys, so none can be held; start is left as it was.
    if (p.identity.size() > 0xFF)
        return None;
    const std::uint32_t tag = tagOf(p.hash);
    std::uint64_t b = p.bucket;
    while (!endsSearch(b, p.identity, tag))
        b = (b + 1) & m_mask;
    // A miss ends at an empty bucket and so sets start to None.
    start = m_buckets[b].start;
    return m_buckets[b].slot;
}

std::vector<std::uint32_t> KeyDirectory::slotsOf(const std::vector<std::uint32_t>& records) const
{
    // No record deleted: the walk in record order gave each record the slot of its number.
    if (m_records.empty() || m_records.back() == size() - 1) {
        std::vector<std::uint32_t> out;
        out.reserve(records.size());
        for (const auto r : records)
            if (r < size())
                out.push_back(r);
        return out;
    }
    // Turned round to go from number to slot: records 0, 1, 3, 4 give 0, 1, None, 2, 3. Numbers
    // without a slot are dropped, so the result may be shorter than the input, but it keeps its
    // order and repeats.
    std::vector<std::uint32_t> slotOfRecord;
    if (!m_records.empty())
        slotOfRecord.assign(static_cast<std::size_t>(m_records.back()) + 1, None);
    for (std::uint32_t s = 0; s < size(); ++s)
        slotOfRecord[m_records[s]] = s;
    std::vector<std::uint32_t> out;
    out.reserve(records.size());
    for (const auto r : records)
        if (r < slotOfRecord.size() && slotOfRecord[r] != None)
            out.push_back(slotOfRecord[r]);
    return out;
}

} // namespace tool
