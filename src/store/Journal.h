#pragma once

#include "FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store
{

// The rollback journal: the bytes a commit is about to overwrite, and each table's size before
// it. Written and flushed before any table is touched; deleting it commits.
//
// Layout (little-endian): "BRELLONJ", u32 format, u64 catalogue id, u32 table count, then per
// table u32 name length, name, u64 size before, u32 range count, per range u64 offset, u32
// length, bytes; last a u64 FNV-1a checksum of everything before it.
struct JournalTable {
    std::string fileName;
    std::uint64_t sizeBefore = 0;
    std::vector<std::pair<std::uint64_t, std::string>> ranges; // offset, bytes before
};

struct JournalVerdict;

struct Journal {
    std::uint64_t catalogueId = 0;
    std::vector<JournalTable> tables;

    std::string serialize() const;
    // False when the bytes are torn, truncated or not a journal.
    static bool parse(const std::string& bytes, Journal& out);

    // Whether it may be played back in this folder: written for the catalogue whose id the lock
    // file holds (none: never), and naming only tables that are there.
    bool belongsTo(FileSystem& fs, const std::string& folder,
                   std::optional<std::uint64_t> lockId) const;

    // Empty when every size and range fits the table it names as a commit leaves it (a range
    // lies in the first 32 header bytes or among the records, within the size before, and that
    // size is no less than the header and no more than the file); else what does not fit.
    // Checked before anything is played back.
    std::string unfitReason(FileSystem& fs, const std::string& folder) const;

    // Puts every table back as it was before the commit and flushes it.
    void playBack(FileSystem& fs, const std::string& folder, bool flush) const;

    // What the journal file's bytes found in a folder are, and so what an open does with them.
    // The catalogue id the lock file holds (none: unknown) is asked only of a whole journal.
    static JournalVerdict classify(const std::string& bytes, FileSystem& fs,
                                   const std::string& folder,
                                   const std::function<std::optional<std::uint64_t>()>& lockId);
};

enum class JournalState {
    Torn,    // torn while it was written: no table was touched yet, so it only has to go
    Foreign, // written for another catalogue (or naming a table not here): set aside
    Unfit,   // it does not fit the tables it names: set aside
    Hot,     // a commit was interrupted: played back
};

struct JournalVerdict {
    JournalState state = JournalState::Torn;
    Journal journal;   // as parsed, unless torn
    std::string unfit; // for Unfit: what does not fit
};

// The change log beside the lock file: what the last commits changed, so that another program
// of this kind catches up by reading only those records. Only a shortcut: a reader that finds it
// missing, unreadable or not reaching back to the last commit it saw reads the tables whole.
// Each entry names the counter its commit set, and per table the file's stamp before and after
// the commit (a reader whose copy is not of the stamp before, or a file not of the last stamp
// after, was written by someone else too) and the record ranges written.
//
// Layout (little-endian): "BRELLONC", u32 format, u32 entry count, then per entry u64 counter,
// u32 table count, per table u32 name length, name, the two stamps (u64 device, inode, size,
// modified ns, changed ns, links each), u32 range count, per range u32 first record and u32
// count; last a u64 FNV-1a checksum of everything before it.
struct ChangedTable {
    std::string fileName;
    FileStamp before;
    FileStamp after;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // first record, count
};

struct ChangeEntry {
    std::uint64_t counter = 0;
    std::vector<ChangedTable> tables;
};

struct ChangeLog {
    std::vector<ChangeEntry> entries; // oldest first

    // Bounded: the oldest entries go first, and a commit that wrote more ranges than a log
    // should hold is not logged (readers then read the tables whole).
    static constexpr std::size_t MaxEntries = 32;
    static constexpr std::size_t MaxRanges = 4096;
    // Adds the entry of a commit, in place of any left by a commit that failed with its counter.
    void add(ChangeEntry entry);
    // The entries after `seen` up to `counter`, one for each counter; nullopt when some are not
    // here.
    std::optional<std::vector<const ChangeEntry*>> since(std::uint64_t seen,
                                                         std::uint64_t counter) const;

    std::string serialize() const;
    static bool parse(const std::string& bytes, ChangeLog& out);
};

inline constexpr const char* ChangeLogFileName = "brellon.chg";
inline constexpr const char* JournalFileName = "brellon.jnl";
inline constexpr const char* ForeignJournalFileName = "brellon-foreign.jnl";
inline constexpr const char* LockFileName = "brellon.lck";

// The lock file: taken exclusively by a writer. Layout: "BRELLONL", u64 catalogue id, u64
// commit counter (bumped by every commit so that other programs know to re-read).
namespace lockfile
{
inline constexpr int MagicOffset = 0;
inline constexpr int IdOffset = 8;
inline constexpr int CounterOffset = 16;
inline constexpr int Size = 24;

struct Header {
    std::uint64_t id = 0;
    std::uint64_t counter = 0;
};
// nullopt when the file is too short or not a lock file.
std::optional<Header> readHeader(File& lock);
std::string headerBytes(const Header& header);
std::string counterBytes(std::uint64_t counter); // written at CounterOffset
} // namespace lockfile

} // namespace store
