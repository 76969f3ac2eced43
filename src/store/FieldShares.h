#pragma once

#include "Index.h"
#include "IndexSort.h"
#include "Table.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace store
{

// A share of the records to read: of a list as it stands, or copied out of an index's order.
inline std::span<const std::uint32_t> shareOf(std::span<const std::uint32_t> records,
                                              std::size_t begin, std::size_t end,
                                              std::vector<std::uint32_t>&)
{
    return records.subspan(begin, end - begin);
}
inline std::span<const std::uint32_t> shareOf(const OrderList& order, std::size_t begin,
                                              std::size_t end, std::vector<std::uint32_t>& copy)
{
    order.copyRange(begin, end, copy);
    return copy;
}

// One character field of many records, in the order given, read by as many threads as there are
// parts: part s gets the rows [n * s / parts, n * (s + 1) / parts) in order, each as
// each(part, the field's bytes, replaced), which decodes them (CodePage::appendFieldText, which
// sets `replaced`) and answers false to stop that share. Each thread touches its part alone; the
// records whose bytes the code page could not read come back in row order in `replaced`, for the
// caller to note on its own thread (TableData::noteBadValue is not to be called at once). False
// when a share was stopped.
template <typename Records, typename Part, typename Each>
bool readFieldInShares(const TableData& t, int slot, const Records& records,
                       std::vector<Part>& parts, std::vector<std::uint32_t>& replaced,
                       const Each& each)
{
    const auto shares = static_cast<unsigned>(parts.size());
    const std::size_t n = records.size();
    std::vector<std::vector<std::uint32_t>> replacedIn(shares);
    std::vector<char> whole(shares, 0);
    indexsort::onThreads(shares, [&](unsigned s) {
        std::vector<std::uint32_t> copy;
        const std::span<const std::uint32_t> share =
            shareOf(records, n * s / shares, n * (s + 1) / shares, copy);
        Part& part = parts[s];
        for (std::size_t row = 0; row < share.size(); ++row) {
            if (row + 8 < share.size()) // an index's order jumps about the records
                __builtin_prefetch(t.fieldBytes(share[row + 8], slot).data());
            bool notRead = false;
            const bool goOn = each(part, t.fieldBytes(share[row], slot), notRead);
            if (notRead)
                replacedIn[s].push_back(share[row]);
            if (!goOn)
                return;
        }
        whole[s] = 1;
    });
    for (const std::vector<std::uint32_t>& r : replacedIn)
        replaced.insert(replaced.end(), r.begin(), r.end());
    return std::find(whole.begin(), whole.end(), 0) == whole.end();
}

} // namespace store
