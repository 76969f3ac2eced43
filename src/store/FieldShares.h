#pragma once

#include "Index.h"
#include "IndexSort.h"
#include "Table.h"
#include "TextColumn.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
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

// The threads that read one field of that many rows in shares: one for each processor, up to
// eight (and no fewer than the sort's few). The rows' records lie all over the table, so each
// thread mostly waits on memory, and more of them keep more of those reads under way at once.
inline unsigned shareThreadsFor(std::int64_t rows)
{
    if (rows < indexsort::ThreadsFrom)
        return 1;
    return std::clamp(std::thread::hardware_concurrency(), indexsort::threadsFor(rows), 8U);
}

// One character field of many records, in the order given, read by `threads` threads in shares of
// consecutive rows: each share made into a part of its own, makePart(rows) with the share's rows
// each handed over in order as each(part, the field's bytes, replaced), which decodes them
// (CodePage::appendFieldText, which sets `replaced`) and answers false to stop. join(part) takes
// the parts in row order (and may move what they hold away), on the calling thread alone, while
// the others read on. Each thread touches its own part alone; the records whose bytes the code
// page could not read come back in row order in `replaced`, for the caller to note on its own
// thread (TableData::noteBadValue is not to be called at once). False when a share was stopped.
template <typename Records, typename MakePart, typename Each, typename Join>
bool readFieldInShares(const TableData& t, int slot, const Records& records, unsigned threads,
                       std::vector<std::uint32_t>& replaced, const MakePart& makePart,
                       const Each& each, const Join& join)
{
    using Part = decltype(makePart(std::size_t{}));
    const std::size_t n = records.size();
    const std::size_t shares = std::max<std::size_t>(1, (n + ShareRows - 1) / ShareRows);
    std::vector<std::optional<Part>> parts(shares);
    std::vector<std::vector<std::uint32_t>> replacedIn(shares);
    const auto done = std::make_unique<std::atomic<bool>[]>(shares);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::size_t joined = 0;
    const auto joinDone = [&] {
        for (; joined < shares && done[joined].load(std::memory_order_acquire); ++joined) {
            join(*parts[joined]);
            parts[joined].reset(); // its memory taken again for a share read later
        }
    };
    indexsort::onThreads(threads, [&](unsigned thread) {
        std::vector<std::uint32_t> copy;
        for (std::size_t k; !stopped.load() && (k = next.fetch_add(1)) < shares;) {
            const std::size_t begin = k * ShareRows, end = std::min(n, begin + ShareRows);
            const std::span<const std::uint32_t> share = shareOf(records, begin, end, copy);
            Part& part = parts[k].emplace(makePart(share.size()));
            for (std::size_t row = 0; row < share.size(); ++row) {
                if (row + 8 < share.size()) // an index's order jumps about the records
                    __builtin_prefetch(t.fieldBytes(share[row + 8], slot).data());
                bool notRead = false;
                const bool goOn = each(part, t.fieldBytes(share[row], slot), notRead);
                if (notRead)
                    replacedIn[k].push_back(share[row]);
                if (!goOn) {
                    stopped.store(true);
                    return;
                }
            }
            done[k].store(true, std::memory_order_release);
            if (thread == 0)
                joinDone();
        }
    });
    if (!stopped.load())
        joinDone();
    for (const std::vector<std::uint32_t>& r : replacedIn)
        replaced.insert(replaced.end(), r.begin(), r.end());
    return !stopped.load();
}

} // namespace store
