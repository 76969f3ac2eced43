#pragma once

#include "FileSystem.h"
#include "Locks.h"

#include <memory>
#include <string>
#include <vector>

namespace store
{

// What check found in one file of a catalogue folder. Checking never changes a file.
struct CheckFinding {
    std::string file;    // table file name, or the journal's
    bool present = true; // false: a catalogue table that is not in the folder
    bool sound = true;
    std::vector<std::string> problems; // one line each; empty when sound
    std::vector<std::string> notes;    // worth knowing, but no damage (a .cpg file, memos)
    long long records = 0;             // live records (tables only)
};

struct CheckReport {
    std::vector<CheckFinding> findings;
    std::string
        journalState; // "none", "hot (a crashed write will be rolled back at next open)", ...
    bool sound() const;
};

// Waits up to lockTimeoutMs for a program that is writing to finish. mapTables: the tables are
// mapped from their files rather than read (TableData::mapRecords; the caller handles SIGBUS).
CheckReport checkCatalogue(const std::string& folder,
                           const std::shared_ptr<FileSystem>& fileSystem = nullptr,
                           int lockTimeoutMs = DefaultLockTimeoutMs, bool mapTables = false);

} // namespace store
