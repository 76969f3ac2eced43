#pragma once

#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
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

// Runs work(t) for t in [0, threads), each on a thread of its own where one can be had (the
// first on the calling thread), and rethrows the first failure once all have ended. The work of
// each writes only what is its own.
template <typename Work> void onThreads(unsigned threads, const Work& work)
{
    std::vector<std::exception_ptr> failed(threads);
    auto run = [&work, &failed](unsigned t) {
        try {
            work(t);
        } catch (...) {
            failed[t] = std::current_exception();
        }
    };
    std::vector<std::thread> started;
    started.reserve(threads);
    unsigned next = 1;
    try {
        for (; next < threads; ++next)
            started.emplace_back(run, next);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest run on this one.
    }
    run(0);
    for (unsigned t = next; t < threads; ++t)
        run(t);
    for (std::thread& t : started)
        t.join();
    for (const std::exception_ptr& f : failed)
        if (f)
            std::rethrow_exception(f);
}

} // namespace indexsort
} // namespace store
