#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace store
{

inline constexpr std::uint32_t RecordGone = 0xFFFFFFFF;

// Each record of a table as it was read before to the record with the very same bytes in the
// table as read now, or RecordGone when another program changed or removed it. Over the whole
// table: any number of records removed (a pack) or put in between, and a deleted record that
// became live again keeps its place. Records with equal bytes are matched in their order.
std::vector<std::uint32_t> matchRecords(const char* before, std::size_t beforeCount,
                                        const char* now, std::size_t nowCount,
                                        std::size_t recordLength);

} // namespace store
