/*
 * Turns rollback journals, lock file headers and change logs into bytes and back, and restores
 * tables from a journal. A journal holds each table's earlier size and the old bytes of some
 * ranges. Journal::classify parses it, checks that it belongs to the folder, then that its ranges
 * fit the tables; playBack makes no such checks itself, so it must run only on a journal found
 * Hot. A change log keeps recent entries by rising counter, and since picks the unbroken run a
 * reader has missed. Journals and change logs share the same little-endian encoding and end in a
 * checksum of all that stands before it.
 */
#include "Journal.h"

#include "CodePage.h"
#include "DbfFormat.h"
#include "StoreError.h"

#include <cstring>

namespace store
{

namespace
{

constexpr char Magic[8] = {'B', 'R', 'E', 'L', 'L', 'O', 'N', 'J'};
constexpr std::uint32_t Format = 1;

// The checksum at the end of journals and change logs. Bytes are taken as unsigned, so the result
// is the same whether or not the host's char is signed. Changing either constant makes files
// already written unreadable.
std::uint64_t fnv1a(const char* data, std::size_t size)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Appends the low byte first whatever the host's byte order: a u32 of 0x0102 becomes 02 01 00 00.
// Negative values keep their two's complement bytes, and Reader::get casts them back.
template <typename T> void put(std::string& out, T v)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}

// Reads what put wrote, in the same order and widths. It keeps only a reference, so the string
// must outlive it. A failed read leaves the position and the target as they were.
class Reader
{
public:
    explicit Reader(const std::string& b) : m_b(b) {}
    template <typename T> bool get(T& v)
    {
        if (m_at + sizeof(T) > m_b.size())
            return false;
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            x |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_b[m_at + i])) << (8 * i);
        v = static_cast<T>(x);
        m_at += sizeof(T);
        return true;
    }
    bool bytes(std::size_t n, std::string& out)
    {
        // Compared by subtraction, as m_at never passes the size: a huge length from the file
        // cannot wrap the sum, and it is refused before any memory is taken for it.
        if (n > m_b.size() - m_at)
            return false;
        out.assign(m_b, m_at, n);
        m_at += n;
        return true;
    }
    std::size_t at() const { return m_at; }

private:
    const std::string& m_b;
    std::size_t m_at = 0;
};

} // namespace

std::string Journal::serialize() const
{
    std::string out(Magic, sizeof Magic);
    put<std::uint32_t>(out, Format);
    put<std::uint64_t>(out, catalogueId);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(tables.size()));
    for (const auto& t : tables) {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(t.fileName.size()));
        out += t.fileName;
        put<std::uint64_t>(out, t.sizeBefore);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(t.ranges.size()));
        for (const auto& [offset, bytes] : t.ranges) {
            put<std::uint64_t>(out, offset);
            put<std::uint32_t>(out, static_cast<std::uint32_t>(bytes.size()));
            out += bytes;
        }
    }
    // The sum is worked out before put appends anything, so it covers every byte but its own
    // eight.
    put<std::uint64_t>(out, fnv1a(out.data(), out.size()));
    return out;
}

// Leaves out untouched unless the whole journal is good. The checksum is compared before any count
// or length is used, so a half-written file is refused early.
bool Journal::parse(const std::string& b, Journal& out)
{
    if (b.size() < sizeof Magic + 8 || std::memcmp(b.data(), Magic, sizeof Magic) != 0)
        return false;
    const std::size_t body = b.size() - 8;
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[body + i])) << (8 * i);
    if (stored != fnv1a(b.data(), body))
        return false;
    Reader r(b);
    std::string skip;
    r.bytes(sizeof Magic, skip);
    std::uint32_t format = 0, tableCount = 0;
    Journal j;
    if (!r.get(format) || format != Format || !r.get(j.catalogueId) || !r.get(tableCount))
        return false;
    for (std::uint32_t t = 0; t < tableCount; ++t) {
        JournalTable jt;
        std::uint32_t nameLength = 0, rangeCount = 0;
        if (!r.get(nameLength) || !r.bytes(nameLength, jt.fileName) || !r.get(jt.sizeBefore) ||
            !r.get(rangeCount))
            return false;
        // The name must be a single plain component, because it is joined to the folder and the
        // result is later opened for writing.
        if (jt.fileName.empty() || jt.fileName.find('/') != std::string::npos ||
            jt.fileName == "." || jt.fileName == "..")
            return false;
        for (std::uint32_t k = 0; k < rangeCount; ++k) {
            std::uint64_t offset = 0;
            std::uint32_t length = 0;
            std::string bytes;
            if (!r.get(offset) || !r.get(length) || !r.bytes(length, bytes))
                return false;
            jt.ranges.emplace_back(offset, std::move(bytes));
        }
        j.tables.push_back(std::move(jt));
    }
    // The reader can also run on into the checksum's bytes, so the fields must end exactly where
    // the sum begins; a journal without tables has its body end at 8 + 4 + 8 + 4 = 24.
    if (r.at() != body)
        return false;
    out = std::move(j);
    return true;
}

// True only when the lock file's id is known and equal to the journal's, and each table named is
// still in the folder.
bool Journal::belongsTo(FileSystem& fs, const std::string& folder,
                        std::optional<std::uint64_t> lockId) const
{
    if (!lockId || *lockId != catalogueId)
        return false;
    for (const auto& t : tables)
        if (!fs.exists(joinPath(folder, t.fileName)))
            return false;
    return true;
}

// The checks run from cheap to costly: lockId is called only once the bytes have parsed, and the
// tables are opened only when the journal belongs here. Bytes that do not parse leave the verdict
// in its default state.
JournalVerdict Journal::classify(const std::string& bytes, FileSystem& fs,
                                 const std::string& folder,
                                 const std::function<std::optional<std::uint64_t>()>& lockId)
{
    JournalVerdict verdict;
    if (!parse(bytes, verdict.journal))
        return verdict;
    if (!verdict.journal.belongsTo(fs, folder, lockId())) {
        verdict.state = JournalState::Foreign;
        return verdict;
    }
    verdict.unfit = verdict.journal.unfitReason(fs, folder);
    verdict.state = verdict.unfit.empty() ? JournalState::Hot : JournalState::Unfit;
    return verdict;
}

// Gives the first reason why playing back would not restore the tables, or an empty string when it
// would fit. Nothing is written, and a StoreError from opening or reading becomes the reason.
std::string Journal::unfitReason(FileSystem& fs, const std::string& folder) const
{
    for (const auto& t : tables) {
        const std::string name = "table " + printable(t.fileName);
        std::uint64_t size = 0;
        std::uint16_t headerLength = 0;
        try {
            auto file = fs.open(joinPath(folder, t.fileName), FileSystem::Access::Read);
            size = file->size();
            char head[dbf::HeaderSize];
            if (file->readAt(0, head, sizeof head) < sizeof head)
                return name + " is too short to be a table";
            headerLength = readU16(std::string_view(head, sizeof head), dbf::HeaderLengthOffset);
        } catch (const StoreError& e) {
            return e.what();
        }
        if (headerLength <= dbf::HeaderSize)
            return name + " has no header to restore into";
        if (t.sizeBefore < headerLength)
            return "the size before, " + std::to_string(t.sizeBefore) + ", is smaller than the " +
                   name + "'s header";
        // Playing back can cut off what was appended, but a file already shorter than before has
        // lost bytes the journal does not hold.
        if (t.sizeBefore > size)
            return "the size before, " + std::to_string(t.sizeBefore) + ", is larger than " + name +
                   " (" + std::to_string(size) + " bytes)";
        for (const auto& [offset, bytes] : t.ranges) {
            // With a size before of 1000, 100 bytes at offset 900 fit and at 901 they do not. The
            // sum in the next line can wrap only for an offset that has already failed this test.
            const bool inFile = offset <= t.sizeBefore && bytes.size() <= t.sizeBefore - offset;
            const bool inHeader = offset + bytes.size() <= dbf::HeaderSize;
            // A range lies either wholly in the first HeaderSize bytes or starts at or after
            // headerLength; the part of the header between them is refused.
            if (!inFile || (!inHeader && offset < headerLength))
                return "a range at offset " + std::to_string(offset) + " of " +
                       std::to_string(bytes.size()) +
                       " bytes lies outside what a commit writes in " + name;
        }
    }
    return {};
}

namespace lockfile
{

namespace
{
constexpr char LockMagic[8] = {'B', 'R', 'E', 'L', 'L', 'O', 'N', 'L'};

std::uint64_t getU64(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
} // namespace

// Gives nothing when the file is shorter than Size or lacks the magic, so an empty lock file reads
// as one without an id.
std::optional<Header> readHeader(File& lock)
{
    char b[Size];
    if (lock.readAt(0, b, sizeof b) < sizeof b ||
        std::memcmp(b + MagicOffset, LockMagic, sizeof LockMagic) != 0)
        return std::nullopt;
    return Header{getU64(b + IdOffset), getU64(b + CounterOffset)};
}

// The order magic, id, counter must agree with the offsets readHeader uses.
std::string headerBytes(const Header& header)
{
    std::string b(LockMagic, sizeof LockMagic);
    put<std::uint64_t>(b, header.id);
    put<std::uint64_t>(b, header.counter);
    return b;
}

// The same eight bytes that headerBytes ends with, for writing the counter without the magic and
// id.
std::string counterBytes(std::uint64_t counter)
{
    std::string b;
    put<std::uint64_t>(b, counter);
    return b;
}

} // namespace lockfile

// Offsets and sizes are absolute, so playing the same journal again gives the same tables; a run
// that was cut short can be repeated from the start.
void Journal::playBack(FileSystem& fs, const std::string& folder, bool flush) const
{
    for (const auto& t : tables) {
        const std::string path = joinPath(folder, t.fileName);
        if (!fs.exists(path))
            continue; // removed by hand since; nothing to restore it into
        auto file = fs.open(path, FileSystem::Access::ReadWrite);
        for (const auto& [offset, bytes] : t.ranges)
            file->writeAt(offset, bytes.data(), bytes.size());
        // Drops what was appended after the size was recorded. The ranges of a fitting journal end
        // within that size, so none of the restored bytes are cut off.
        if (file->size() != t.sizeBefore)
            file->truncate(t.sizeBefore);
        if (flush)
            file->flush();
    }
}

// ---------------------------------------------------------------------------------------------
// ChangeLog

namespace
{
constexpr char ChangeMagic[8] = {'B', 'R', 'E', 'L', 'L', 'O', 'N', 'C'};
constexpr std::uint32_t ChangeFormat = 1;

void putStamp(std::string& out, const FileStamp& s)
{
    put<std::uint64_t>(out, s.device);
    put<std::uint64_t>(out, s.inode);
    put<std::uint64_t>(out, s.size);
    put<std::int64_t>(out, s.modifiedNs);
    put<std::int64_t>(out, s.changedNs);
    put<std::uint64_t>(out, s.links);
}

// Reads the fields in putStamp's order. The exists flag is not in the file, so a stamp read back
// counts as existing.
bool getStamp(Reader& r, FileStamp& s)
{
    s.exists = true;
    return r.get(s.device) && r.get(s.inode) && r.get(s.size) && r.get(s.modifiedNs) &&
           r.get(s.changedNs) && r.get(s.links);
}
} // namespace

// Keeps the counters strictly rising, which since relies on: adding 6 to 5, 6, 7 first drops the
// old 6 and 7 and leaves 5, 6.
void ChangeLog::add(ChangeEntry entry)
{
    std::erase_if(entries, [&](const ChangeEntry& e) { return e.counter >= entry.counter; });
    std::size_t ranges = 0;
    for (const auto& t : entry.tables)
        ranges += t.ranges.size();
    // Counted over all tables of the entry. One with too many ranges is left out, and the gap
    // makes since give nothing for a span that includes it.
    if (ranges <= MaxRanges)
        entries.push_back(std::move(entry));
    // The oldest entries go first, so the newest run stays whole.
    while (entries.size() > MaxEntries)
        entries.erase(entries.begin());
}

// Entries seen + 1 to counter, or nothing if one is missing. With 3, 4, 5, 6 held, since(4, 6)
// gives 5 and 6, while since(1, 6) stops at 3 because 2 is gone. Equal arguments give an empty
// list, which means no change. The pointers lead into entries and hold only until the log is next
// changed.
std::optional<std::vector<const ChangeEntry*>> ChangeLog::since(std::uint64_t seen,
                                                                std::uint64_t counter) const
{
    std::vector<const ChangeEntry*> out;
    std::uint64_t next = seen + 1;
    for (const auto& e : entries) {
        if (e.counter < next)
            continue;
        if (e.counter != next || next > counter)
            break;
        out.push_back(&e);
        ++next;
    }
    if (next != counter + 1)
        return std::nullopt;
    return out;
}

std::string ChangeLog::serialize() const
{
    std::string out(ChangeMagic, sizeof ChangeMagic);
    put<std::uint32_t>(out, ChangeFormat);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        put<std::uint64_t>(out, e.counter);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(e.tables.size()));
        for (const auto& t : e.tables) {
            put<std::uint32_t>(out, static_cast<std::uint32_t>(t.fileName.size()));
            out += t.fileName;
            putStamp(out, t.before);
            putStamp(out, t.after);
            put<std::uint32_t>(out, static_cast<std::uint32_t>(t.ranges.size()));
            for (const auto& [first, count] : t.ranges) {
                put<std::uint32_t>(out, first);
                put<std::uint32_t>(out, count);
            }
        }
    }
    put<std::uint64_t>(out, fnv1a(out.data(), out.size()));
    return out;
}

// Fills out as it reads, so after a false result it may hold the first few entries and must not be
// used.
bool ChangeLog::parse(const std::string& bytes, ChangeLog& out)
{
    out = {};
    if (bytes.size() < sizeof ChangeMagic + 8 ||
        std::memcmp(bytes.data(), ChangeMagic, sizeof ChangeMagic) != 0)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 8; ++i)
        sum |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[bytes.size() - 8 + i]))
               << (8 * i);
    if (sum != fnv1a(bytes.data(), bytes.size() - 8))
        return false;
    Reader r(bytes);
    std::string skip;
    std::uint32_t format = 0, entries = 0;
    // Counts and name lengths are capped as they are read, which bounds the loops even in a file
    // whose checksum matches.
    if (!r.bytes(sizeof ChangeMagic, skip) || !r.get(format) || format != ChangeFormat ||
        !r.get(entries) || entries > MaxEntries)
        return false;
    for (std::uint32_t i = 0; i < entries; ++i) {
        ChangeEntry e;
        std::uint32_t tables = 0;
        if (!r.get(e.counter) || !r.get(tables) || tables > 64)
            return false;
        for (std::uint32_t j = 0; j < tables; ++j) {
            ChangedTable t;
            std::uint32_t nameLength = 0, ranges = 0;
            if (!r.get(nameLength) || nameLength > 255 || !r.bytes(nameLength, t.fileName) ||
                !getStamp(r, t.before) || !getStamp(r, t.after) || !r.get(ranges) ||
                ranges > MaxRanges)
                return false;
            for (std::uint32_t k = 0; k < ranges; ++k) {
                std::uint32_t first = 0, count = 0;
                if (!r.get(first) || !r.get(count))
                    return false;
                t.ranges.emplace_back(first, count);
            }
            e.tables.push_back(std::move(t));
        }
        out.entries.push_back(std::move(e));
    }
    // As in Journal::parse, the entries must end exactly at the checksum, with nothing left over
    // and none of its bytes taken as data.
    return r.at() == bytes.size() - 8;
}

} // namespace store
