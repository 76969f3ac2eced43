#pragma once

#include "FaultyFileSystem.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the crash, fault and two-program tests share: operations to interrupt, the catalogues they
// start from, and the before and after states to hold the files against.
namespace durability
{

struct Scenario {
    std::string name;
    bool newCatalogue = false; // starts from empty tables never written to (no lock file yet)
    std::function<void(store::Catalogue&)> run;
};
const std::vector<Scenario>& scenarios();
const Scenario& scenario(const std::string& name);
std::vector<std::string> scenarioNames(bool multiTableOnly = false);

// Makes the starting catalogue of a scenario in a folder that does not exist yet.
void makeBase(const std::string& folder, const Scenario& s);
void copyFolder(const std::string& from, const std::string& to);

// Every file of a folder by name, bytes as they are.
std::map<std::string, std::string> allFiles(const std::string& folder);

// Each table file's bytes by upper-case name, without the update date in its header: the date is
// all that differs between two runs of one operation.
using TableBytes = std::map<std::string, std::string>;
TableBytes tableBytes(const std::string& folder);

// What cursors show of a table: its records in record order (every field), the keys in the
// order of its first index, and RecordCount.
struct TableView {
    std::vector<std::string> records;
    std::vector<std::string> byIndex;
    std::int64_t count = 0;
    bool operator==(const TableView&) const = default;
};
using CatalogueView = std::map<std::string, TableView>;
TableView viewThrough(store::Cursor& cursor);
CatalogueView viewOf(store::Catalogue& db); // through fresh cursors
std::string describe(const CatalogueView& view);

// A cursor on every table, opened before an operation to see how they fare.
std::map<std::string, std::unique_ptr<store::Cursor>> openAll(store::Catalogue& db);
CatalogueView viewThrough(std::map<std::string, std::unique_ptr<store::Cursor>>& cursors);

struct Expected {
    TableBytes beforeBytes, afterBytes;
    CatalogueView beforeView, afterView;
};
// Computed once per scenario with the real file system and no faults.
const Expected& expected(const Scenario& s);

enum class State { Before, After, Mixed, Torn };
const char* stateName(State state);
// Before or After when every table is as before or after the operation; Mixed when some tables
// are before and some after; Torn when a table is neither.
State classify(const TableBytes& now, const Expected& e, std::string* detail = nullptr);

// "" when each table file's header counts exactly the records the file holds, end marker after
// them; otherwise what disagrees.
std::string headerAgreement(const std::string& folder);

// Opens the folder with the real file system (playing back a journal) and checks that it is in
// an allowed state, through cursors and bytes, sound for check, journal gone. "" when so.
std::string verifyRecovered(const std::string& folder, const Expected& e, bool allowBefore,
                            bool allowAfter, State* found = nullptr);

// The changes a scenario makes to the disk, from a run without faults.
struct Changes {
    int total = 0;
    std::vector<faults::Op> sequence;
    std::vector<std::uint64_t> growths;
    int count(faults::Op op) const;
};
const Changes& changesOf(const Scenario& s);

// Runs the scenario in folder and stops it dead before its nth change, the files left as they
// are then, as when the program is killed. Answers whether the operation raised.
bool interrupt(const std::string& folder, const Scenario& s, int n);
// The first change before which an interruption leaves a hot journal and touched tables.
int firstHotPoint(const Scenario& s);
// The journal file's bytes, or "" when there is none.
std::string journalBytes(const std::string& folder);

} // namespace durability
