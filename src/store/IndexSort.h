#pragma once

#include <cstdint>
#include <vector>

namespace store
{

class TableData;

namespace indexsort
{

struct Sorted {
    std::vector<std::uint32_t> order; // the live records in key order
    bool equalKeys = false;           // whether two of them have equal keys
};

// The live records of a table by the sort key of one field (Collation.h), equal keys in record
// order. With more than one thread the threads share the work; the order is the same for any
// number of them.
Sorted sortRecords(const TableData& table, int field, unsigned threads);

// Below this many records a sort is over before threads would have started.
inline constexpr std::int64_t ThreadsFrom = std::int64_t(1) << 15;

// The threads sortRecords is given for a table of that many records: one for a small table,
// else a few, no more than the machine runs at once.
unsigned threadsFor(std::int64_t records);

} // namespace indexsort
} // namespace store
