#pragma once

#include "CodePage.h"
#include "DbfFormat.h"
#include "FileSystem.h"
#include "TableWatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class TableData;

// A table's records in one block of address space reserved well beyond its size: an append
// writes into pages already reserved, so the first append after a load costs what any other
// does, and outgrowing the reservation moves page tables (mremap), never the bytes, so memory
// never holds two copies. Only pages written to take memory; huge pages where the system offers
// them, since a million records walked in index order would otherwise spend their time on page
// tables. New bytes are left as they are: records are read over them straight away.
class RecordBytes
{
public:
    RecordBytes() = default;
    explicit RecordBytes(std::size_t bytes) { resize(bytes); }
    RecordBytes(RecordBytes&& other) noexcept { swap(other); }
    RecordBytes& operator=(RecordBytes&& other) noexcept
    {
        RecordBytes(std::move(other)).swap(*this);
        return *this;
    }
    RecordBytes(const RecordBytes&) = delete;
    RecordBytes& operator=(const RecordBytes&) = delete;
    ~RecordBytes();

    char* data() { return m_p; }
    const char* data() const { return m_p; }
    std::size_t size() const { return m_size; }
    void resize(std::size_t bytes);
    void append(const char* p, std::size_t n);
    bool sameBytes(const RecordBytes& other) const;
    void swap(RecordBytes& other) noexcept;

private:
    void reserve(std::size_t bytes);
    char* m_p = nullptr;
    std::size_t m_size = 0;
    std::size_t m_reserved = 0;
};

// Record numbers in index order, kept in blocks so that an insert or an erase moves a few
// thousand entries rather than the whole list.
class OrderList
{
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t operator[](std::size_t pos) const
    {
        const std::size_t b = blockOf(pos);
        return m_blocks[b][pos - m_starts[b]];
    }
    void assign(const std::vector<std::uint32_t>& flat);
    std::vector<std::uint32_t> toVector() const;
    void insert(std::size_t pos, std::uint32_t record);
    void erase(std::size_t pos);
    void clear() { assign({}); }

private:
    std::size_t blockOf(std::size_t pos) const; // pos == size() gives the last block
    static constexpr std::size_t BlockSize = 2048;
    std::vector<std::vector<std::uint32_t>> m_blocks;
    std::vector<std::size_t> m_starts; // position of each block's first entry
    std::size_t m_size = 0;
    mutable std::size_t m_lastBlock = 0; // walks read one block after another
};

// An index kept in memory: record numbers of the live records in key order. Text keys compare
// by the order of Collation.h (accents beside their letters, letter case and trailing blanks
// ignored); equal keys keep record order, which is the order records were written.
class Index
{
public:
    Index(const IndexDef& def, int field) : m_def(&def), m_field(field) {}

    const IndexDef& def() const { return *m_def; }
    int field() const { return m_field; } // slot of the key field in the table's layout
    bool built() const { return m_built; }
    // False only when no two live records have equal keys; a delete never clears it.
    bool mayHoldEqualKeys() const { return m_equalKeys; }
    void invalidate();
    // From the cache file when it was saved for these very keys, else sorted anew.
    void build(TableData& table);
    void saveCache(TableData& table);

    const OrderList& order() const { return m_order; }
    // Position of the first entry not less than (key, record); record -1 puts it before all
    // records of that key.
    std::size_t lowerBound(const TableData& table, std::string_view key, std::int64_t record) const;
    void insert(const TableData& table, std::int64_t record);
    void erase(const TableData& table, std::int64_t record, std::string_view oldKey);

    std::string_view keyOf(const TableData& table, std::int64_t record) const;

private:
    void sort(const TableData& table);
    std::string cachePath(const TableData& table) const;
    bool loadCache(TableData& table);

    const IndexDef* m_def;
    int m_field;
    bool m_built = false;
    bool m_equalKeys = false;
    std::uint64_t keyHash(const TableData& table) const;
    std::uint64_t m_cachedHash = 0;    // what the cache file on disk was saved for
    std::uint64_t m_cachedVersion = 0; // table version the file matches; 0 none
    OrderList m_order;
};

// One table's records, shared by every cursor on it within a catalogue.
//
// Reading again. Another program may change the file at any time (other dBASE tools take no
// lock). The table keeps the stamp of the file it read (FileStamp plus the header's date and
// count); changedOnDisk() compares it, and load() reads the file again. A reload that finds
// other bytes starts a new generation of record numbers: each record of the previous one is
// matched to the record with the very same bytes now (a pack moves records down, an append
// leaves them), or to none when another program changed or removed it. Watchers (cursors) are
// told at once; bookmarks name their generation and are followed through the last few reloads.
class TableData
{
public:
    TableData(std::string name, std::string path);

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }
    const DbfLayout& layout() const { return m_layout; }
    const CodePage& codePage() const { return m_codePage; }
    const std::vector<std::string>& warnings() const { return m_warnings; }
    // The warnings that tell what another tool chose (a .cpg file, memo fields read from their
    // file), not damage.
    const std::vector<std::string>& notes() const { return m_notes; }

    // Why the table may be read but not written (its header and contents disagree, its fields
    // are not the catalogue's, or hold data the engine does not keep): every write is refused
    // with this text. Empty: writable.
    const std::string& writeRefusal() const { return m_writeRefusal; }
    // Changes whenever a load finds other fields than the load before.
    std::uint64_t layoutStamp() const { return m_layoutStamp; }
    // A field value that could not be read, noted once as a warning (a few per table).
    void noteBadValue(std::int64_t record, int field, const std::string& problem);
    // Reads every value that can be wrong (numbers, dates, UTF-8 text) and notes what is.
    void checkValues();

    // Reads the whole file; when its bytes differ from those in memory, bumps the version and
    // the generation and tells the watchers.
    void load(FileSystem& fs);
    // Catching up with a commit of another program of this kind, which wrote only the given
    // record ranges (and appended after the last record): those records are read again and the
    // indexes changed in place. False, with nothing changed, when that cannot be done (the file
    // is not of the stamp `after`, or holds what a commit of this kind does not write); the
    // caller then loads the table whole.
    bool catchUp(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                 const FileStamp& after);
    const FileStamp& stamp() const { return m_stamp; }
    // Whether the file is no longer the one read last: a stat, and an 8-byte read of the header
    // while the file's times are too recent to tell on their own.
    bool changedOnDisk();

    // Record numbers across reloads: where record r of `generation` stands now, -1 when it was
    // changed or removed by another program since (or the generation is too old to tell).
    std::uint64_t generation() const { return m_generation; }
    std::int64_t relocate(std::int64_t r, std::uint64_t generation) const;
    void watch(TableWatcher* watcher) { m_watchers.push_back(watcher); }
    void unwatch(TableWatcher* watcher);

    std::int64_t physicalCount() const { return m_count; }
    std::int64_t liveCount() const { return m_live; }
    std::uint64_t version() const { return m_version; }

    std::string_view record(std::int64_t r) const
    {
        return {m_data.data() + static_cast<std::size_t>(r) * m_layout.recordLength,
                m_layout.recordLength};
    }
    // Not live: deleted, or a hole of zero bytes (a sparse file).
    bool isDeleted(std::int64_t r) const { return record(r)[0] != dbf::LiveFlag; }
    std::string_view fieldBytes(std::int64_t r, int field) const
    {
        const auto& f = m_layout.fields[static_cast<std::size_t>(field)];
        return record(r).substr(static_cast<std::size_t>(f.offset),
                                static_cast<std::size_t>(f.width));
    }
    std::string blankRecord() const { return std::string(m_layout.recordLength, ' '); }

    int indexSlot(std::string_view name) const; // -1 unknown
    Index& index(int slot);                     // built on first use
    const std::string& indexName(int slot) const
    {
        return m_indexes[static_cast<std::size_t>(slot)].def().name;
    }

    // Table bytes of two keys by the order of Collation.h: negative, 0 or positive.
    int compareKey(std::string_view recordKey, std::string_view key) const;

    // Writes within the current transaction; the catalogue keeps the undo copies.
    void writeRecord(std::int64_t r, const std::string& bytes);
    std::int64_t appendRecord(const std::string& bytes);
    void deleteRecord(std::int64_t r);

    // Transaction support.
    bool touched() const { return m_undo.touched; }
    void beginUndo();
    void restoreUndo();
    // What commit writes: (offset, bytes) pairs, header first. The bytes are the table's own
    // (no copy is made of what may be most of the table): valid until the table next changes.
    std::vector<std::pair<std::uint64_t, std::string_view>> pendingWrites();
    // Whether the file, seen through the handle a commit writes with, is still the one the
    // transaction read: neither changed nor grown by another program.
    bool unchangedSinceRead(File& file);
    // The header a commit writes after the records: it never counts fewer records than the
    // file holds whole, or than its header counts, just before it is written.
    std::string_view commitHeader(File& file);
    void committed();

    FileSystem* fileSystem() const { return m_fs; }
    void saveIndexCaches();

    // The text of a memo field (type M) from the .dbt file beside the table; nullopt when there
    // is no memo file (or the block cannot be read).
    std::optional<std::string> memoText(std::string_view fieldBytes) const;

private:
    void touch(std::int64_t r);
    // Where each record of the generation before stands now.
    std::vector<std::uint32_t> matchRecords(const RecordBytes& old, std::int64_t oldCount,
                                            bool sameLayout) const;
    // A record changed or appended, by this program or read again from another's write: the
    // built indexes follow in place.
    void replaceLoaded(std::int64_t r, const char* bytes);
    void appendLoaded(const char* bytes);
    // A new generation of record numbers, each of the one before to its number now (or Gone);
    // the watchers are told. A catch-up leaves every record in place but the few it changed:
    // only those are kept, so that it costs what those records cost.
    void startGeneration(std::vector<std::uint32_t> map);
    void startGenerationInPlace(std::int64_t count, std::vector<std::uint32_t> changed);
    void openMemoFile(FileSystem& fs, std::vector<std::string>& warnings,
                      std::vector<std::string>& notes);
    void takeStamp(const FileStamp& stamp);

    std::string m_name;
    std::string m_path;
    DbfLayout m_layout;
    CodePage m_codePage = CodePage::windows1252();
    std::string m_header;        // the bytes before the first record
    std::string m_pendingHeader; // the header a commit is writing
    RecordBytes m_data;
    std::int64_t m_count = 0;
    std::int64_t m_live = 0;
    std::uint64_t m_version = 1;
    std::vector<Index> m_indexes;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_notes;
    std::string m_writeRefusal;
    std::string m_damageRefusal; // what the last load found, of m_writeRefusal's causes
    std::uint64_t m_layoutStamp = 0;
    int m_badValues = 0;
    std::vector<std::pair<std::int64_t, int>> m_badNoted;
    FileSystem* m_fs = nullptr;
    std::unique_ptr<File> m_file; // kept open for the cheap look at the header
    FileStamp m_stamp;
    bool m_stampRacy = true;         // taken so soon after a change that the header is read too
    bool m_staleAfterCommit = false; // the commit counted records memory lacks: read it again
    bool m_loaded = false;
    std::uint64_t m_generation = 1;
    // Per reload that changed the table, oldest first: each record of the generation before to
    // its number in the one after, Gone when changed or removed.
    static constexpr std::uint32_t Gone = 0xFFFFFFFF;
    static constexpr std::size_t HistoryDepth = 8;
    struct GenerationStep {
        std::vector<std::uint32_t> map; // each record's number; unused when in place
        bool inPlace = false;
        std::int64_t count = 0;                // in place: the records of the generation before
        std::vector<std::uint32_t> changed;    // in place: those that are Gone, ascending
        std::int64_t to(std::int64_t r) const; // -1: gone
    };
    std::vector<GenerationStep> m_history;
    std::vector<TableWatcher*> m_watchers;
    std::unique_ptr<File> m_memo; // the .dbt file, when the table has memo fields and one

    struct Undo {
        bool touched = false;
        std::int64_t count = 0;
        std::int64_t live = 0;
        std::map<std::int64_t, std::string> originals; // records that existed at begin
    } m_undo;
};

} // namespace store
