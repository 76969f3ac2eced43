#include "Catalogue.h"

#include "CatalogueCore.h"
#include "Cursor.h"
#include "Journal.h"
#include "StoreError.h"

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <random>
#include <thread>

namespace store
{

namespace
{

std::uint64_t randomId()
{
    std::random_device rd;
    std::uint64_t id = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    id ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return id == 0 ? 1 : id;
}

std::string readWhole(File& file)
{
    std::string bytes(file.size(), '\0');
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

} // namespace

// The folder's lock for one scope: taken unless this program already holds it, and let go when
// the scope ends, whatever ends it, unless keep() hands it on to the transaction. Adopting takes
// over the one the transaction holds, to let it go at the end of the commit.
class CatalogueCore::LockScope
{
public:
    enum class Adopt { Held };
    LockScope(CatalogueCore& core, bool exclusive) : m_core(core), m_own(!core.m_folderLock.held())
    {
        if (m_own)
            m_core.acquireLock(exclusive);
    }
    LockScope(CatalogueCore& core, Adopt) : m_core(core), m_own(core.m_folderLock.held()) {}
    ~LockScope()
    {
        if (m_own)
            m_core.releaseLock();
    }
    void keep() { m_own = false; }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CatalogueCore& m_core;
    bool m_own;
};

// ---------------------------------------------------------------------------------------------
// CatalogueCore

CatalogueCore::CatalogueCore(std::string folder, Catalogue::Options options)
    : m_folder(std::move(folder)), m_fs(options.fileSystem ? options.fileSystem : realFileSystem()),
      m_options(std::move(options))
{
}

CatalogueCore::~CatalogueCore()
{
    if (m_depth > 0) {
        try {
            rollback();
        } catch (...) {
        }
    }
    // Indexes sorted in this run spare the next one the work.
    if (m_options.saveIndexCaches)
        for (const auto& t : m_tables)
            t->saveIndexCaches();
}

std::string CatalogueCore::findTableFile(const std::string& name)
{
    for (const auto& entry : m_fs->list(m_folder))
        if (sameName(entry, name + ".dbf"))
            return entry;
    return {};
}

std::shared_ptr<TableData> CatalogueCore::table(const std::string& name, TableRead read)
{
    for (const auto& t : m_tables)
        if (sameName(t->name(), name)) {
            if (t->loaded() || read == TableRead::AtOpen)
                readTable(*t);
            return t;
        }
    refresh();
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        throw StoreError("There is no table \"" + name + "\" in the catalogue \"" + m_folder +
                         "\".");
    const std::string file = findTableFile(name);
    if (file.empty())
        throw StoreError("There is no table \"" + name + "\" in the catalogue \"" + m_folder +
                         "\".");
    const auto* def = schema::findTable(name);
    auto t = std::make_shared<TableData>(def ? def->name : name, joinPath(m_folder, file));
    std::optional<LockScope> scope;
    lockForReading(scope);
    t->mapRecords(m_options.mapTables);
    if (read == TableRead::AtFirstUse)
        t->readHeader(*m_fs);
    else
        t->load(*m_fs);
    m_tables.push_back(t);
    return t;
}

void CatalogueCore::lockForReading(std::optional<LockScope>& scope)
{
    if (m_folderLock.held() || !openLockFile(false))
        return;
    // No writer may be half-way through the file while it is read; one that died half-way left
    // its journal, which is played back first.
    const bool hot = m_fs->exists(joinPath(m_folder, JournalFileName));
    scope.emplace(*this, hot);
    if (hot)
        recoverJournal();
}

void CatalogueCore::readTable(TableData& table)
{
    if (table.loaded())
        return refresh(&table);
    refresh(); // the tables read already catch up first, as before a table is opened
    std::optional<LockScope> scope;
    lockForReading(scope);
    table.load(*m_fs);
}

bool CatalogueCore::openLockFile(bool create)
{
    if (m_lock && (m_lockWritable || !create))
        return true;
    const std::string path = joinPath(m_folder, LockFileName);
    if (create) {
        // A writer needs it read-write; one opened for reading only is opened again.
        try {
            auto lock = m_fs->open(path, FileSystem::Access::OwnCreate);
            m_lock = std::move(lock);
        } catch (const StoreError& e) {
            throw StoreError("Cannot write to the catalogue \"" + m_folder + "\": " + e.what());
        }
        m_lockWritable = true;
        return true;
    }
    if (!m_fs->exists(path))
        return false;
    try {
        m_lock = m_fs->open(path, FileSystem::Access::OwnReadWrite);
        m_lockWritable = true;
    } catch (const StoreError&) {
        // Reading never needs write access: a read-only folder or a lock file of another user
        // is read under a shared lock taken through a read-only open.
        m_lock = m_fs->open(path, FileSystem::Access::OwnRead);
        m_lockWritable = false;
    }
    return true;
}

bool CatalogueCore::readLockHeader(std::uint64_t& id, std::uint64_t& counter)
{
    if (!m_lock)
        return false;
    const auto header = lockfile::readHeader(*m_lock);
    if (!header)
        return false;
    id = header->id;
    counter = header->counter;
    return true;
}

void CatalogueCore::acquireLock(bool exclusive)
{
    if (m_folderLock.held())
        return;
    openLockFile(exclusive);
    LockGuard lock;
    if (!lock.take(*m_lock, exclusive ? LockGuard::Kind::Exclusive : LockGuard::Kind::Shared,
                   m_options.lockTimeoutMs))
        throw StoreError("The catalogue \"" + m_folder +
                         "\" is busy: another program is writing to it. Please try again.");
    if (exclusive) {
        std::uint64_t id = 0, counter = 0;
        if (!readLockHeader(id, counter)) {
            const std::string b = lockfile::headerBytes({randomId(), 0});
            m_lock->writeAt(0, b.data(), b.size());
            flushFile(*m_lock); // journals carry this id: a power cut must not lose it
        }
    }
    m_folderLock = std::move(lock);
}

void CatalogueCore::releaseLock()
{
    m_folderLock.release();
}

void CatalogueCore::bumpCounter()
{
    std::uint64_t id = 0, counter = 0;
    readLockHeader(id, counter);
    const std::string b = lockfile::counterBytes(counter + 1);
    m_lock->writeAt(lockfile::CounterOffset, b.data(), b.size());
    m_seenCounter = counter + 1;
}

void CatalogueCore::flushFile(File& file)
{
    if (!m_options.flush)
        return;
    ++m_flushes;
    file.flush();
}

void CatalogueCore::flushFolder()
{
    if (!m_options.flush)
        return;
    ++m_flushes;
    m_fs->flushFolder(m_folder);
}

void CatalogueCore::recoverJournal()
{
    const std::string path = joinPath(m_folder, JournalFileName);
    if (!m_fs->exists(path))
        return;
    std::string bytes;
    {
        auto file = m_fs->open(path, FileSystem::Access::OwnRead);
        bytes = readWhole(*file);
    }
    const JournalVerdict verdict =
        Journal::classify(bytes, *m_fs, m_folder, [this]() -> std::optional<std::uint64_t> {
            std::uint64_t id = 0, counter = 0;
            if (readLockHeader(id, counter))
                return id;
            return std::nullopt;
        });
    switch (verdict.state) {
    case JournalState::Torn:
        m_fs->remove(path);
        flushFolder();
        return;
    case JournalState::Foreign:
        // Played back onto tables it was not written for, it would damage them.
        m_fs->rename(path, joinPath(m_folder, ForeignJournalFileName));
        flushFolder();
        m_warnings.push_back("A journal that belongs to another catalogue was found in \"" +
                             m_folder + "\" and set aside as " + ForeignJournalFileName + ".");
        return;
    case JournalState::Unfit:
        // Hostile or damaged: played back, it would write where no commit ever wrote.
        m_fs->rename(path, joinPath(m_folder, ForeignJournalFileName));
        flushFolder();
        m_warnings.push_back(
            "A journal in \"" + m_folder + "\" does not fit the tables it names (" + verdict.unfit +
            "); it was set aside as " + ForeignJournalFileName + " and no table was changed.");
        return;
    case JournalState::Hot:
        break;
    }
    const Journal& journal = verdict.journal;
    journal.playBack(*m_fs, m_folder, m_options.flush);
    if (m_options.flush)
        m_flushes += journal.tables.size();
    dropChangeLog(); // the commit it played back may have logged what it never committed
    m_fs->remove(path);
    flushFolder();
    const std::uint64_t seen = m_seenCounter;
    bumpCounter();
    m_seenCounter = seen; // the tables in memory may still miss what others committed before
}

void CatalogueCore::recoverAtOpen()
{
    if (!m_fs->exists(joinPath(m_folder, JournalFileName)))
        return;
    acquireLock(true);
    try {
        recoverJournal();
    } catch (...) {
        releaseLock();
        throw;
    }
    releaseLock();
}

// A table whose records were never read has nothing to catch up with: its first read reads the
// file as it is then.
void CatalogueCore::reloadAll()
{
    for (const auto& t : m_tables)
        if (t->loaded())
            t->load(*m_fs); // a table whose bytes are unchanged keeps its indexes and places
}

void CatalogueCore::reloadChanged()
{
    for (const auto& t : m_tables)
        if (t->loaded() && t->changedOnDisk())
            t->load(*m_fs);
}

void CatalogueCore::catchUp(std::uint64_t counter)
{
    ChangeLog log;
    std::optional<std::vector<const ChangeEntry*>> entries;
    try {
        if (readChangeLog(log))
            entries = log.since(m_seenCounter, counter);
    } catch (const StoreError&) {
        entries.reset(); // unreadable: read the tables again
    }
    if (!entries)
        return reloadAll();
    for (const auto& t : m_tables) {
        if (!t->loaded())
            continue; // read as it is when first used
        const std::string fileName = fileNameOf(t->path());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        FileStamp expected = t->stamp();
        bool chained = true, mentioned = false;
        for (const ChangeEntry* e : *entries)
            for (const ChangedTable& ct : e->tables) {
                if (ct.fileName != fileName)
                    continue;
                // Someone else wrote the file between these commits, or before the first.
                chained = chained && ct.before == expected;
                expected = ct.after;
                mentioned = true;
                ranges.insert(ranges.end(), ct.ranges.begin(), ct.ranges.end());
            }
        if (!mentioned) {
            if (t->changedOnDisk())
                t->load(*m_fs); // written by another dBASE tool
            continue;
        }
        if (!chained || !t->catchUp(ranges, expected))
            t->load(*m_fs);
    }
}

bool CatalogueCore::readChangeLog(ChangeLog& log)
{
    const std::string path = joinPath(m_folder, ChangeLogFileName);
    if (m_fs->kind(path) != FileSystem::Kind::File)
        return false; // missing, or something else at its name: the tables are read whole
    auto file = m_fs->open(path, FileSystem::Access::OwnRead);
    return file->size() <= (std::uint64_t(1) << 20) && ChangeLog::parse(readWhole(*file), log);
}

void CatalogueCore::logCommit(ChangeEntry entry)
{
    // A failure here fails the commit like any other write of it: the disk is not well.
    const std::string path = joinPath(m_folder, ChangeLogFileName);
    const std::string temp = path + ".tmp";
    // The log is only a shortcut: with a folder, a pipe or a link at one of its names, commits
    // go on without it (readers then find no entry for them and read the tables whole), and
    // check names it.
    for (const std::string& name : {path, temp}) {
        const FileSystem::Kind kind = m_fs->kind(name);
        if (kind != FileSystem::Kind::Missing && kind != FileSystem::Kind::File)
            return;
    }
    {
        ChangeLog log;
        if (!readChangeLog(log))
            log = {};
        log.add(std::move(entry));
        const std::string bytes = log.serialize();
        m_fs->remove(temp);
        {
            auto file = m_fs->open(temp, FileSystem::Access::CreateNew);
            file->writeAt(0, bytes.data(), bytes.size());
        }
        // Readers hold the shared lock while they read it, so a rename is all they can see.
        m_fs->rename(temp, path);
    }
}

void CatalogueCore::dropChangeLog()
{
    const std::string path = joinPath(m_folder, ChangeLogFileName);
    if (m_fs->kind(path) == FileSystem::Kind::File) // nothing else at its name is ever read
        m_fs->remove(path);
}

void CatalogueCore::refresh(TableData* table)
{
    if (m_depth > 0)
        return; // the write lock is held: nobody else can have changed anything
    // Other dBASE tools neither lock nor count their writes: only the file tells.
    const bool tableChanged = table && table->loaded() && table->changedOnDisk();
    std::uint64_t id = 0, counter = 0;
    const bool counted = openLockFile(false) && readLockHeader(id, counter);
    const bool committed = counted && counter != m_seenCounter;
    if (!committed && !tableChanged)
        return;
    if (!m_lock) {
        if (tableChanged)
            table->load(*m_fs);
        return;
    }
    const bool hot = m_fs->exists(joinPath(m_folder, JournalFileName));
    LockScope scope(*this, hot);
    if (hot)
        recoverJournal();
    readLockHeader(id, counter);
    if (hot)
        reloadAll();
    else if (committed)
        catchUp(counter);
    else if (tableChanged)
        table->load(*m_fs);
    if (committed || hot)
        m_seenCounter = counter;
}

void CatalogueCore::begin()
{
    if (m_depth > 0) {
        ++m_depth;
        return;
    }
    LockScope scope(*this, true);
    recoverJournal();
    std::uint64_t id = 0, counter = 0;
    readLockHeader(id, counter);
    if (counter != m_seenCounter)
        catchUp(counter);
    else
        reloadChanged(); // written by another dBASE tool
    m_seenCounter = counter;
    scope.keep(); // the transaction's until commit or rollback
    m_depth = 1;
}

void CatalogueCore::restoreMemory()
{
    for (const auto& t : m_tables)
        t->restoreUndo();
}

void CatalogueCore::failCommit(const std::string& cause, bool tablesTouched,
                               const std::string& journalBytes, TableData* reread,
                               const char* outcome)
{
    const std::string path = joinPath(m_folder, JournalFileName);
    std::string ending = outcome ? outcome : " Nothing was changed.";
    try {
        if (tablesTouched) {
            Journal journal;
            if (Journal::parse(journalBytes, journal))
                journal.playBack(*m_fs, m_folder, m_options.flush);
        }
        m_fs->remove(path);
        flushFolder();
    } catch (...) {
        // The journal stays; the next open or write plays it back.
        ending = " The changes will be undone when the catalogue is next used.";
    }
    restoreMemory();
    m_depth = 0;
    if (reread) {
        try {
            reread->load(*m_fs);
        } catch (...) {
            // Read again at the next look; the refusal is what matters now.
        }
    }
    releaseLock();
    throw StoreError("Cannot save the changes to the catalogue \"" + m_folder + "\": " + cause +
                     ending);
}

namespace
{

// What a failure that is not the file layer's says in the message.
std::string causeOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StoreError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "there is not enough memory.";
    } catch (const std::exception& e) {
        return std::string("an unexpected error (") + e.what() + ").";
    } catch (...) {
        return "an unexpected error.";
    }
}

constexpr const char* SaveAgain =
    " Nothing was saved; the table was read again, so the changes can simply be saved again.";

} // namespace

namespace
{

// The bytes a commit is about to overwrite in one table, for the journal. The records come from
// their undo copies, which hold what the file held when it was read: the commit has just seen,
// under the table's lock, that the file is still the one read. The rest (the header, what lies
// past the records) is read from the file.
JournalTable journalOf(const CommitPlan& plan)
{
    JournalTable jt;
    jt.fileName = fileNameOf(plan.table->path());
    jt.sizeBefore = plan.file->size();
    for (const auto& [offset, bytes] : plan.writes) {
        if (offset >= jt.sizeBefore)
            continue;
        if (offset + bytes.size() <= jt.sizeBefore) {
            if (auto before = plan.table->beforeImage(offset, bytes.size())) {
                jt.ranges.emplace_back(offset, std::move(*before));
                continue;
            }
        }
        std::string before(std::min<std::uint64_t>(bytes.size(), jt.sizeBefore - offset), '\0');
        before.resize(plan.file->readAt(offset, before.data(), before.size()));
        jt.ranges.emplace_back(offset, std::move(before));
    }
    return jt;
}

} // namespace

// Writes one table's records, then its header, and flushes it; `written` turns true with the
// first byte. Answers what the change log says of it.
ChangedTable CatalogueCore::writeTable(CommitPlan& plan, bool& written)
{
    ChangedTable ct;
    ct.fileName = fileNameOf(plan.table->path());
    ct.before = plan.file->stamp();
    const std::uint64_t base = plan.table->layout().headerLength;
    const std::uint64_t len = plan.table->layout().recordLength;
    for (const auto& [offset, bytes] : plan.writes) {
        if (offset < base)
            continue; // the header goes last
        written = true;
        // In pieces: a file layer that copies what it is given never holds much.
        constexpr std::size_t Piece = std::size_t(8) << 20;
        for (std::size_t at = 0; at < bytes.size(); at += Piece)
            plan.file->writeAt(offset + at, bytes.data() + at, std::min(Piece, bytes.size() - at));
        if (!bytes.empty())
            ct.ranges.emplace_back(
                static_cast<std::uint32_t>((offset - base) / len),
                static_cast<std::uint32_t>((offset - base + bytes.size() + len - 1) / len -
                                           (offset - base) / len));
    }
    // Last, as every dBASE program writes it: the count then covers whole records only, and
    // never fewer than the file holds (a tool's append that raced in).
    std::string header(plan.table->commitHeader(*plan.file));
    written = true;
    plan.file->writeAt(0, header.data(), header.size());
    // Looked at again: a tool that takes no lock may have appended between that look and this
    // write, and its count would then be lost under ours.
    for (int again = 0; again < 3; ++again) {
        const std::string_view now = plan.table->commitHeader(*plan.file);
        if (now == header)
            break;
        header.assign(now);
        plan.file->writeAt(0, header.data(), header.size());
    }
    flushFile(*plan.file);
    ct.after = plan.file->stamp();
    return ct;
}

void CatalogueCore::commit()
{
    if (m_depth == 0)
        throw StoreError("Commit without a transaction in the catalogue \"" + m_folder + "\".");
    if (--m_depth > 0)
        return;
    LockScope held(*this, LockScope::Adopt::Held); // let go however the commit ends

    using Plan = CommitPlan;
    std::vector<Plan> plans;
    Journal journal;
    std::string journalBytes;
    const std::string journalPath = joinPath(m_folder, JournalFileName);
    std::uint64_t counter = 0;
    std::string refusal; // another program's lock or write stands in the way
    TableData* changed = nullptr;
    try {
        std::uint64_t id = 0;
        readLockHeader(id, counter);
        journal.catalogueId = id;
        for (const auto& t : m_tables) {
            if (!t->touched())
                continue;
            Plan plan{t.get(), m_fs->open(t->path(), FileSystem::Access::ReadWrite), {}, {}};
            // LibreOffice's dBASE driver holds this lock while it has the table open, and
            // raises the header's count only when it closes it: until then, an append here
            // would land on its record.
            if (!plan.records.take(*plan.file, LockGuard::Kind::Records, m_options.lockTimeoutMs)) {
                refusal = "another program has the table \"" + printable(fileNameOf(t->path())) +
                          "\" open for writing (usually LibreOffice Base). Close it there and "
                          "try again.";
                break;
            }
            // A tool that takes no lock may have written since the transaction read the table:
            // then nothing is journalled or written.
            if (!t->unchangedSinceRead(*plan.file)) {
                changed = t.get();
                refusal = "another program changed the table \"" +
                          printable(fileNameOf(t->path())) + "\" meanwhile.";
                break;
            }
            plan.writes = t->pendingWrites();
            journal.tables.push_back(journalOf(plan));
            plans.push_back(std::move(plan));
        }
        if (refusal.empty() && !plans.empty()) {
            journalBytes = journal.serialize();
            auto jf = m_fs->open(journalPath, FileSystem::Access::CreateNew);
            jf->writeAt(0, journalBytes.data(), journalBytes.size());
            flushFile(*jf);
            flushFolder();
        }
    } catch (...) {
        failCommit(causeOf(std::current_exception()), false, journalBytes);
    }
    if (!refusal.empty() && changed)
        failCommit(refusal, false, journalBytes, changed, SaveAgain);
    if (!refusal.empty())
        failCommit(refusal, false, journalBytes, nullptr, " Nothing was saved.");
    if (plans.empty()) {
        m_depth = 0;
        return;
    }

    bool written = false;
    try {
        // The last look, under the tables' locks, just before the first byte is written: a tool
        // that takes no lock may have written since the transaction read the table.
        for (auto& plan : plans)
            if (!plan.table->unchangedSinceRead(*plan.file)) {
                changed = plan.table;
                refusal = "another program changed the table \"" +
                          printable(fileNameOf(plan.table->path())) + "\" meanwhile.";
                break;
            }
        if (refusal.empty()) {
            ChangeEntry change;
            for (auto& plan : plans)
                change.tables.push_back(writeTable(plan, written));
            // Before the counter: a reader that sees the new counter finds what it changed. The
            // counter read at the start still holds: the write lock was held since.
            change.counter = counter + 1;
            logCommit(std::move(change));
            // Before the commit point: a program that dies after it must still tell the others
            // to re-read, and the others cannot tell in-place changes by the files' sizes.
            bumpCounter();
            m_fs->remove(journalPath); // the commit point
            flushFolder();
        }
    } catch (...) {
        failCommit(causeOf(std::current_exception()), written, journalBytes);
    }
    if (!refusal.empty())
        failCommit(refusal, false, journalBytes, changed, SaveAgain);

    for (auto& plan : plans)
        plan.table->committed();
    m_depth = 0;
}

void CatalogueCore::rollback()
{
    if (m_depth == 0)
        return;
    restoreMemory();
    m_depth = 0;
    releaseLock();
}

std::vector<std::string> CatalogueCore::warnings() const
{
    std::vector<std::string> all = m_warnings;
    for (const auto& t : m_tables)
        all.insert(all.end(), t->warnings().begin(), t->warnings().end());
    return all;
}

// ---------------------------------------------------------------------------------------------
// Catalogue

Catalogue::Catalogue(std::shared_ptr<CatalogueCore> core) : m_core(std::move(core)) {}
Catalogue::~Catalogue() = default;

std::shared_ptr<Catalogue> Catalogue::open(const std::string& folder)
{
    return open(folder, Options{});
}

std::shared_ptr<Catalogue> Catalogue::open(const std::string& folder, Options options)
{
    auto fs = options.fileSystem ? options.fileSystem : realFileSystem();
    if (folder.empty())
        throw StoreError("Cannot open the catalogue: no folder is named.");
    if (!fs->exists(folder))
        throw StoreError("Cannot open the catalogue \"" + folder +
                         "\": the folder does not exist.");
    if (!fs->isDirectory(folder))
        throw StoreError("Cannot open the catalogue \"" + folder + "\": it is not a folder.");
    fs->list(folder); // unreadable folders fail here, with the system's reason
    completeCreation(*fs, folder, options.finishCreation);
    auto core = std::make_shared<CatalogueCore>(folder, std::move(options));
    core->recoverAtOpen();
    return std::shared_ptr<Catalogue>(new Catalogue(std::move(core)));
}

const std::string& Catalogue::folder() const
{
    return m_core->folder();
}

FileSystem& Catalogue::fileSystem() const
{
    return m_core->fs();
}

std::unique_ptr<Cursor> Catalogue::openTable(std::string_view name, OpenMode mode, TableRead read)
{
    return std::make_unique<Cursor>(m_core, m_core->table(std::string(name), read), mode);
}

bool Catalogue::hasTable(const std::string& name) const
{
    return !m_core->findTableFile(name).empty();
}

void Catalogue::begin()
{
    m_core->begin();
}
void Catalogue::commit()
{
    m_core->commit();
}
void Catalogue::rollback()
{
    m_core->rollback();
}
bool Catalogue::inTransaction() const
{
    return m_core->depth() > 0;
}
std::uint64_t Catalogue::flushCount() const
{
    return m_core->flushCount();
}
std::vector<std::string> Catalogue::warnings() const
{
    return m_core->warnings();
}

// ---------------------------------------------------------------------------------------------
// Creating tables

namespace
{

void writeEmptyTable(FileSystem& fs, const std::string& folder, const TableDef& def)
{
    for (const auto& entry : fs.list(folder))
        if (sameName(entry, def.name + ".dbf"))
            throw StoreError("Cannot create table \"" + def.name + "\": \"" + entry +
                             "\" already exists in \"" + folder + "\".");
    const std::string bytes = buildEmptyTable(def, CodePage::windows1252());
    // Lower-case extension: LibreOffice's dBASE driver lists only such files.
    auto file = fs.open(joinPath(folder, def.name + ".dbf"), FileSystem::Access::Create);
    file->writeAt(0, bytes.data(), bytes.size());
    file->flush();
}

// The folder, and those above it that are missing.
void makeFolders(FileSystem& fs, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || fs.isDirectory(folder))
        return;
    if (folder.find('/') != std::string::npos)
        makeFolders(fs, folderOf(folder));
    fs.makeFolder(folder);
}

// The staging folders are the engine's own: only a folder it made is looked into, never one a
// link leads to, so that no other folder's files are moved or removed.
bool stagingFolderAt(FileSystem& fs, const std::string& path)
{
    switch (fs.kind(path)) {
    case FileSystem::Kind::Missing:
        return false;
    case FileSystem::Kind::Folder:
        return true;
    case FileSystem::Kind::Link:
        throw StoreError("Cannot use \"" + path +
                         "\": it is a symbolic link where the catalogue keeps the tables of a "
                         "creation, and it is never followed. Remove the link.");
    default:
        throw StoreError("Cannot use \"" + path +
                         "\": it is not a folder, though the catalogue keeps the tables of a "
                         "creation under that name. Remove it.");
    }
}

void removeFolderWithFiles(FileSystem& fs, const std::string& folder)
{
    for (const auto& name : fs.list(folder))
        fs.remove(joinPath(folder, name));
    fs.removeFolder(folder);
}

} // namespace

void createTable(const std::string& folder, const TableDef& def,
                 const std::shared_ptr<FileSystem>& fileSystem)
{
    writeEmptyTable(fileSystem ? *fileSystem : *realFileSystem(), folder, def);
}

bool completeCreation(FileSystem& fs, const std::string& folder, bool finish)
{
    const std::string ready = joinPath(folder, CreationReadyFolder);
    if (!stagingFolderAt(fs, ready) || !finish)
        return false;
    const auto existing = fs.list(folder);
    for (const auto& name : fs.list(ready)) {
        const std::string from = joinPath(ready, name);
        // Only the files a creation makes are moved in; a link is removed, never followed.
        if (name == LockFileName || name == JournalFileName ||
            fs.kind(from) != FileSystem::Kind::File) {
            fs.remove(from);
            continue;
        }
        bool taken = false;
        for (const auto& e : existing)
            taken = taken || sameName(e, name);
        if (!taken) // never over a file someone put there meanwhile
            fs.rename(from, joinPath(folder, name));
    }
    fs.flushFolder(folder);
    removeFolderWithFiles(fs, ready);
    fs.flushFolder(folder);
    return true;
}

void createCatalogue(const std::string& folder)
{
    createCatalogue(folder, {}, nullptr);
}

void createCatalogue(const std::string& folder, const std::function<void(Catalogue&)>& fill,
                     const std::shared_ptr<FileSystem>& fileSystem)
{
    auto fs = fileSystem ? fileSystem : realFileSystem();
    makeFolders(*fs, folder);
    completeCreation(*fs, folder); // one that was killed after its tables were whole
    // Refuse before writing anything, so that a refusal leaves the folder as it was.
    const auto entries = fs->list(folder);
    for (const auto& def : schema::tables())
        for (const auto& entry : entries)
            if (sameName(entry, def.name + ".dbf"))
                throw StoreError("Cannot create a catalogue in \"" + folder + "\": \"" + entry +
                                 "\" already exists there.");
    // The tables are made whole beside the folder's own files, then moved in: a creation that
    // dies before the stage is renamed ready leaves no table in the folder, and one that dies
    // after it is finished by the next open.
    const std::string stage = joinPath(folder, CreationStageFolder);
    if (stagingFolderAt(*fs, stage))
        removeFolderWithFiles(*fs, stage); // left by a creation that was killed
    fs->makeFolder(stage);
    for (const auto& def : schema::tables())
        writeEmptyTable(*fs, stage, def);
    if (fill) {
        Catalogue::Options options;
        options.fileSystem = fs;
        auto db = Catalogue::open(stage, options);
        fill(*db);
    }
    fs->flushFolder(stage);
    fs->rename(stage, joinPath(folder, CreationReadyFolder)); // the commit point
    fs->flushFolder(folder);
    completeCreation(*fs, folder);
}

} // namespace store
