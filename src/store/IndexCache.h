#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace store
{

// The cache of one index's order, in a file beside its table ("BANDS.BANDSNAM.bix"), so that
// opening a large table does not sort it again. Only a shortcut, and a file in a folder that
// anyone who writes the folder can write: it is served only when it was saved for these very
// keys (a hash of every record's deletion flag and key bytes, taken again from the records read),
// the same field and code page, its seal is right and its numbers name each live record exactly
// once; anything else is sorted anew. Both hashes are keyed with this user's secret (userKey),
// so a cache another program or person made, or one saved for other keys, never passes. Written
// to a new file of its own and renamed into place (never through a link planted at the name); a
// failure to write one costs a sort next time. Index::build reads it and Index::saveCache writes
// it (IndexCache.cpp).
//
// Layout (the host's byte order): "BRELLONX", u32 format, u64 key hash, u32 key offset, u32 key
// width, u32 code page, u32 equal keys (0 or 1), u64 count, count u32 record numbers in key
// order, u64 seal of all of them but the magic and format.
namespace indexcache
{

inline constexpr char Magic[8] = {'B', 'R', 'E', 'L', 'L', 'O', 'N', 'X'};
// 3: keys in the order of Collation.h; files of the order before are never read for it.
// 4: the hashes keyed with the user's secret.
// 5: the key hash taken in slices of records.
inline constexpr std::uint32_t Format = 5;

// The cache file of the named index of the table at that path.
std::string pathOf(const std::string& tablePath, const std::string& indexName);

// The seal written after the order: of the key hash, the four fields after it (key offset,
// width, code page, equal keys) and the n record numbers, keyed with this user's secret.
std::uint64_t sealOf(std::uint64_t keys, const std::uint32_t (&fields)[4],
                     const std::uint32_t* order, std::size_t n);

} // namespace indexcache

} // namespace store
