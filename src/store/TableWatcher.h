#pragma once

#include <cstdint>

namespace store
{

// Told when a table was read again from its file, so that it can find its records again.
class TableWatcher
{
public:
    virtual void tableReloaded() = 0;

protected:
    ~TableWatcher() = default;
};

// Told just before this program changes the bytes of a record the table holds (a write, a
// delete, a rollback), so that it can keep what the record held.
class RecordKeeper
{
public:
    virtual void recordChanging(std::int64_t record) = 0;

protected:
    ~RecordKeeper() = default;
};

} // namespace store
