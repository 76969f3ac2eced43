#pragma once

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

} // namespace store
