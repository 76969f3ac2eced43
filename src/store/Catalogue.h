#pragma once

#include "FileSystem.h"
#include "Locks.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class Cursor;
class CatalogueCore;

enum class OpenMode { ReadWrite, ReadOnly };
// When a cursor's table is read: at once, or at the cursor's first operation that needs its
// records (its header is read and checked at once either way). A window that opens a table for
// another window, or for a command the user may never give, waits until it is used.
enum class TableRead { AtOpen, AtFirstUse };

// A folder of dBASE III tables opened as one catalogue (never exclusive).
//
// Transactions. Every write belongs to a transaction; a write made outside begin/commit is its
// own one-write transaction. The states and what holds in each:
//
//   Idle       No folder lock is held. The tables in memory equal the files as of the last
//              refresh; no journal of this process exists.
//   Writing    Entered by begin() (or implicitly by a lone write). The folder's write lock is held
//              and the tables were brought up to date with what other programs committed before
//              the lock was taken. Changes live in memory only, visible to every cursor of this
//              process; the files are untouched, so a crash here loses the transaction and nothing
//              else. rollback() restores memory from the undo copies and returns to Idle.
//   Committing commit() writes a journal of every byte about to be overwritten, flushes it, then
//              writes the tables and flushes them, then deletes the journal: the deletion is the
//              commit point. A crash before it leaves a complete journal, which the next open (or
//              the next write by any program) plays back, restoring every table as it was at
//              begin. A failure reported by the file layer here is rolled back the same way before
//              the error reaches the caller, and the transaction is as if never begun.
//
// Nested begin() calls are counted; only the outermost commit() writes.
class Catalogue
{
public:
    struct Options {
        std::shared_ptr<FileSystem> fileSystem;   // nullptr: the real one
        bool flush = true;                        // false only for benchmarks that measure without
        int lockTimeoutMs = DefaultLockTimeoutMs; // how long a write waits for another program
        // false: a creation killed after its tables were whole is left for an open that may
        // write (a command that only reads never moves or removes a file)
        bool finishCreation = true;
        // true: tables are mapped from their files, not read (TableData::mapRecords), for a
        // command that only reads them once; it must handle SIGBUS.
        bool mapTables = false;
        // false: the indexes sorted in this run are not saved when it ends, for an open through
        // a file layer that refuses every write (the work would be thrown away)
        bool saveIndexCaches = true;
    };

    // Opens the folder; a missing or unreadable folder raises StoreError. A journal left by a
    // crashed writer is played back first.
    static std::shared_ptr<Catalogue> open(const std::string& folder);
    static std::shared_ptr<Catalogue> open(const std::string& folder, Options options);

    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    const std::string& folder() const;
    FileSystem& fileSystem() const; // the file layer every file of the folder goes through

    // A cursor on its table's first record in record order. Unknown table, or a file that is no
    // table of this kind: StoreError. AtFirstUse: the records are read, and the cursor placed,
    // at its first operation that needs them (Cursor.h, Unread); the table a cursor reads then
    // is the file as it is then.
    std::unique_ptr<Cursor> openTable(std::string_view name, OpenMode mode = OpenMode::ReadWrite,
                                      TableRead read = TableRead::AtOpen);
    bool hasTable(const std::string& name) const;

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // What the file layer was asked to flush since the catalogue was opened (for benchmarks).
    std::uint64_t flushCount() const;

    // Problems found while reading damaged tables, one line each; the tables stay usable with
    // their readable records.
    std::vector<std::string> warnings() const;

private:
    explicit Catalogue(std::shared_ptr<CatalogueCore> core);
    std::shared_ptr<CatalogueCore> m_core;
};

// Runs a block as one transaction: commits at the end, rolls back when an exception leaves it.
class Transaction
{
public:
    explicit Transaction(Catalogue& catalogue) : m_catalogue(catalogue) { m_catalogue.begin(); }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_catalogue.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_done = true;
        m_catalogue.commit();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Catalogue& m_catalogue;
    bool m_done = false;
};

// Creates a new table file from a definition (NAME.dbf); refuses to overwrite an existing one.
void createTable(const std::string& folder, const struct TableDef& def,
                 const std::shared_ptr<FileSystem>& fileSystem = nullptr);
// Creates the four catalogue tables in a new folder, or one that holds none of them, all or
// nothing: they are built in a hidden folder inside it (filled by `fill` when given, through a
// catalogue open on that folder) and moved into place only once whole. Killed at any moment, it
// leaves no table in the folder, or a whole catalogue once the folder is next opened.
void createCatalogue(const std::string& folder);
void createCatalogue(const std::string& folder, const std::function<void(Catalogue&)>& fill,
                     const std::shared_ptr<FileSystem>& fileSystem = nullptr);
// Moves in the tables of a creation that was killed after they were whole; false when none (or
// when `finish` is false). Something other than a folder at a staging folder's name (a link
// above all) is refused with StoreError, never followed.
bool completeCreation(FileSystem& fs, const std::string& folder, bool finish = true);
inline constexpr const char* CreationStageFolder = ".brellon-new";
inline constexpr const char* CreationReadyFolder = ".brellon-ready";

} // namespace store
