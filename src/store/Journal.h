#pragma once

#include "FileSystem.h"

#include <cstdint>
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

struct Journal {
    std::uint64_t catalogueId = 0;
    std::vector<JournalTable> tables;

    std::string serialize() const;
    // nullopt-like: false when the bytes are torn, truncated or not a journal.
    static bool parse(const std::string& bytes, Journal& out);

    // Puts every table back as it was before the commit and flushes it.
    void playBack(FileSystem& fs, const std::string& folder, bool flush) const;
};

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
} // namespace lockfile

} // namespace store
