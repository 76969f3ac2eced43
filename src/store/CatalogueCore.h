#pragma once

#include "Catalogue.h"
#include "Journal.h"
#include "Locks.h"
#include "Table.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store
{

// What a commit writes to one table, under other dBASE programs' write lock on it.
struct CommitPlan {
    TableData* table;
    std::unique_ptr<File> file;
    LockGuard records; // other dBASE programs' write lock on the table, while it is written
    std::vector<std::pair<std::uint64_t, std::string_view>> writes; // the table's bytes
};

// The catalogue's shared state; see Catalogue.h for the transaction states.
class CatalogueCore
{
public:
    CatalogueCore(std::string folder, Catalogue::Options options);
    ~CatalogueCore();

    const std::string& folder() const { return m_folder; }
    FileSystem& fs() { return *m_fs; }

    // The table, its records read at once or (AtFirstUse) only its header while no cursor has
    // needed the records yet.
    std::shared_ptr<TableData> table(const std::string& name, TableRead read = TableRead::AtOpen);
    // A table opened with its header alone has its records read, as an open reads them: the
    // other tables brought up to date first, under the folder's lock, a journal left hot played
    // back. A table read already is only brought up to date (refresh).
    void readTable(TableData& table);
    std::string findTableFile(const std::string& name); // "" when missing

    // Brings the tables up to date with what another program committed, and `table` (when
    // given) with what any other program wrote to its file; cheap when nothing did.
    void refresh(TableData* table = nullptr);

    void begin();
    void commit();
    void rollback();
    int depth() const { return m_depth; }

    std::uint64_t flushCount() const { return m_flushes; }
    std::vector<std::string> warnings() const;

    void recoverAtOpen();

private:
    class LockScope; // the folder's lock for one scope
    // The folder's lock taken for reading a table's file, unless held (no writer of this kind
    // may be half-way through it), after a journal left hot was played back.
    void lockForReading(std::optional<LockScope>& scope);
    void acquireLock(bool exclusive);
    void releaseLock();
    bool openLockFile(bool create);
    bool readLockHeader(std::uint64_t& id, std::uint64_t& counter);
    void bumpCounter();
    void recoverJournal(); // with the exclusive lock held
    void reloadAll();
    void reloadChanged(); // the tables whose files changed
    // Up to date with the commits after m_seenCounter up to `counter`: through the change log
    // where it reaches back that far, else by reading the tables again.
    void catchUp(std::uint64_t counter);
    // The change log as it stands; false when it is missing, too large or damaged.
    bool readChangeLog(ChangeLog& log);
    void logCommit(ChangeEntry entry); // StoreError fails the commit
    void dropChangeLog();
    void flushFile(File& file);
    ChangedTable writeTable(CommitPlan& plan, bool& written);
    void flushFolder();
    void restoreMemory();
    // Undoes what a failed commit wrote and raises the error; `reread`, when given, is the table
    // another program changed meanwhile, read again before the error is raised.
    [[noreturn]] void failCommit(const std::string& cause, bool tablesTouched,
                                 const std::string& journalBytes, TableData* reread = nullptr,
                                 const char* outcome = nullptr);

    std::string m_folder;
    std::shared_ptr<FileSystem> m_fs;
    Catalogue::Options m_options;
    std::vector<std::shared_ptr<TableData>> m_tables;
    std::unique_ptr<File> m_lock;
    LockGuard m_folderLock;
    bool m_lockWritable = false; // opened read-write (a read-only folder is read through a
                                 // read-only lock file)
    std::uint64_t m_id = 0;
    std::uint64_t m_seenCounter = 0;
    int m_depth = 0;
    std::uint64_t m_flushes = 0;
    std::vector<std::string> m_warnings;
};

// Runs one write as its own transaction unless one is already open.
class WriteScope
{
public:
    explicit WriteScope(CatalogueCore& core) : m_core(core), m_own(core.depth() == 0)
    {
        if (m_own)
            m_core.begin();
    }
    void done()
    {
        if (m_own) {
            m_own = false;
            m_core.commit();
        }
    }
    ~WriteScope()
    {
        if (m_own) {
            try {
                m_core.rollback();
            } catch (...) {
            }
        }
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    CatalogueCore& m_core;
    bool m_own;
};

} // namespace store
