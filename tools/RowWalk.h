#pragma once

#include "KeyDirectory.h"

#include "store/Value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace store
{
class Cursor;
}

namespace tool
{

// A row of COMPTRKS as the walk read it, its artist keys' look-ups begun.
struct WalkedRow {
    std::string compKey;
    std::array<std::string, 3> keys;
    std::array<bool, 3> named{};               // a key that is not blank
    std::array<KeyDirectory::Probe, 3> probes; // of the named keys
    std::array<std::string, 2> cols;
    store::Value tracks;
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

} // namespace tool
