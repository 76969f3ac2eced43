#pragma once

#include "KeyDirectory.h"

#include "store/Value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace store
{
class Cursor;
}

namespace tool
{

// A row of COMPTRKS as the walk read it, its artist keys' look-ups begun.
struct WalkedRow {
    std::int64_t record = -1; // its number in the table
    std::string compKey;
    std::array<std::string, 3> keys;
    std::array<bool, 3> named{};               // a key that is not blank
    std::array<KeyDirectory::Probe, 3> probes; // of the named keys
    std::array<std::string, 2> cols;
    store::Value tracks;
};

// The fields of COMPTRKS a walk reads, numbered as Cursor::fields() lists them: looked up by
// name once, read by number on every row.
struct RowFieldNumbers {
    explicit RowFieldNumbers(const store::Cursor& rows);
    std::size_t compKey;
    std::array<std::size_t, 3> bandKeys;
    std::array<std::size_t, 2> cols;
};

// What a walk reads of each row besides its artist keys.
struct RowFields {
    bool compKey = false;
    bool cols = false;
    bool tracks = false;
};

// Walks the rows in record order, which streams through the table rather than jumping about
// it, and calls `each` on every row some rows after it was read: by then its artists' buckets
// and bytes have been asked for (KeyDirectory::probe, advance), so that the look-ups wait on
// memory together rather than one after another. Fields not asked for are left empty.
// `advanced`, when given, is called on each row once its probes have been advanced, some rows
// before `each`: the probes' slots are known then, and memory kept by slot can be asked for.
void walkRowsInRecordOrder(store::Cursor& rows, const KeyDirectory& artists, RowFields fields,
                           const std::function<void(const WalkedRow&)>& each,
                           const std::function<void(const WalkedRow&)>& advanced = {});

// Each row's number of tracks by its record number, as Cursor::field reads it.
class TracksByRecord
{
public:
    bool isNumber(std::int64_t record) const
    {
        return record < std::ssize(m_kinds) && m_kinds[static_cast<std::size_t>(record)] == Number;
    }
    double number(std::int64_t record) const { return m_numbers[static_cast<std::size_t>(record)]; }
    // What Value::toText gives for the row's value.
    std::string text(std::int64_t record) const;
    void add(std::int64_t record, const store::Value& value);

private:
    static constexpr std::uint8_t Null = 0, Number = 1, Other = 2;
    std::vector<std::uint8_t> m_kinds;
    std::vector<double> m_numbers;
    std::vector<std::pair<std::int64_t, std::string>> m_others; // in record order
};

// The same walk, a large table's rows in shares of record order, each share on a thread and a
// cursor of its own (RecordShares): `shares` is told how many shares there are before any is
// walked, then each(share, row) is called on the share's thread for its rows in record order.
// Joining what each share made in share order gives what one walk gives. A table that cannot be
// shared is walked as share 0 on the calling thread. The rows' tracks are not read into the rows:
// when `tracks` is given it receives every row's, read on one thread in record order beside the
// walk (that read notes a bad value in the table, as one walk would). `beside`, when given, is
// run on a thread of its own once the shares are placed (after the walk when it is not shared):
// work of the caller's that touches none of this.
void walkRowsInShares(store::Cursor& rows, const OpenCursor& open, const KeyDirectory& artists,
                      RowFields fields, const std::function<void(unsigned)>& shares,
                      const std::function<void(unsigned, const WalkedRow&)>& each,
                      TracksByRecord* tracks = nullptr, const std::function<void()>& beside = {});

} // namespace tool
