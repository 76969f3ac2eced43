#pragma once

#include "CodePage.h"
#include "DbfFormat.h"
#include "FileSystem.h"
#include "Index.h"
#include "MemoFile.h"
#include "RecordBytes.h"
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
class TextColumn;

// One table's records, shared by every cursor on it within a catalogue.
//
// The states and what holds in each (verify() checks it):
//
//   Unloaded  Before the first load() or readHeader(): no records, no indexes; version and
//             generation 1.
//   Opened    After readHeader() alone (a cursor opened to read the table at its first use,
//             TableRead::AtFirstUse): m_layout and m_codePage are the file's as the header gave
//             them then, the indexes are named (none built, each empty); still no records, no
//             undo, version and generation 1. Nothing here is compared with the file or caught
//             up: the first load() reads the file as it is by then, header and all.
//   Loaded    m_data holds m_count records of the layout's record length, as the file held them
//             when m_stamp was taken, and m_header that file's header; m_live counts the records
//             whose flag is the live flag. Every built index holds each live record once, in key
//             order (Collation.h), equal keys in record order; one not built holds nothing and is
//             sorted, or read from its cache, at first use.
//   Touched   Loaded, inside a transaction that has written: the records hold this process's
//             writes as well, and m_undo the count, live count and bytes at begin of every
//             record written since. restoreUndo() goes back to begin; committed() makes the
//             written state the new Loaded one.
//
// The counters, and when each moves:
//   m_version      Whenever a record's bytes, the record count or the indexes may have changed
//                  (a write, an undo, a load or catch-up that found other bytes). A cursor trusts
//                  the place it worked out in an index order only while the version stays.
//   m_generation   When records may have been renumbered or lost to another program (a load or
//                  catch-up that found other bytes): numbers of an older generation are followed
//                  through m_history (relocate()), at most HistoryDepth generations back.
//   m_layoutStamp  When a load finds other fields than the load before: an edit begun under one
//                  layout is refused under another.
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
    // Reads and checks the header and its fields alone (Unloaded to Opened): a file that is no
    // dBASE table, or a damaged header, is refused here as load() refuses it.
    void readHeader(FileSystem& fs);
    // Whether the records were read (Loaded or Touched); false while Unloaded or Opened.
    bool loaded() const { return m_loaded; }
    // Loads from now on map the file's records rather than read them (RecordBytes::mapped): for
    // a program that only reads, and handles the SIGBUS of a file another program cuts short.
    void mapRecords(bool map) { m_mapRecords = map; }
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
    void keep(RecordKeeper* keeper) { m_keepers.push_back(keeper); }
    void unkeep(RecordKeeper* keeper);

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
    std::size_t indexCount() const { return m_indexes.size(); }
    Index& index(int slot); // built on first use
    // The index as index() left it, with nothing let in or sorted: for a cursor that placed
    // itself through index() at the version the table still has, so nothing changed since.
    const Index& indexAsPlaced(int slot) const { return m_indexes[static_cast<std::size_t>(slot)]; }
    const std::string& indexName(int slot) const
    {
        return m_indexes[static_cast<std::size_t>(slot)].def().name;
    }

    // The text column of a field in an index's order made last (Cursor::textColumn), for
    // whatever version it was made at; slot -1 is record order.
    std::shared_ptr<const TextColumn>& textColumn(int slot, int field)
    {
        return m_columns[{slot, field}];
    }

    // Table bytes of two keys by the order of Collation.h: negative, 0 or positive.
    int compareKey(std::string_view recordKey, std::string_view key) const;

    // Writes within the current transaction; the catalogue keeps the undo copies.
    void writeRecord(std::int64_t r, const std::string& bytes);
    // One field of many records set to the same bytes (the field's width): the indexes on it
    // move each run of equal keys once rather than each record.
    void writeField(std::vector<std::int64_t> records, int field, std::string_view bytes);
    std::int64_t appendRecord(const std::string& bytes);
    // Between the two, appended records join the built indexes only at the end, all at once
    // (Index::insertMany); whatever uses an index or changes a record meanwhile lets them in
    // first. The calls nest.
    void deferIndexInserts() { ++m_deferring; }
    void endDeferredInserts();
    void deleteRecord(std::int64_t r);

    // Transaction support.
    bool touched() const { return m_undo.touched; }
    void beginUndo();
    void restoreUndo();
    // What commit writes: (offset, bytes) pairs, header first. The bytes are the table's own
    // (no copy is made of what may be most of the table): valid until the table next changes.
    std::vector<std::pair<std::uint64_t, std::string_view>> pendingWrites();
    // The bytes the range held at begin when it is whole records this transaction changed
    // (their undo copies: what the file held when it was read), else nullopt (the header, what
    // lies past the records).
    std::optional<std::string> beforeImage(std::uint64_t offset, std::size_t size) const;
    // Whether the file, seen through the handle a commit writes with, is still the one the
    // transaction read: neither changed nor grown by another program.
    bool unchangedSinceRead(File& file);
    // The header a commit writes after the records: it never counts fewer records than the
    // file holds whole, or than its header counts, just before it is written.
    std::string_view commitHeader(File& file);
    void committed();

    // Checks the invariants above, walking every record and index (for tests and debugging):
    // what is broken, or "" when everything holds.
    std::string verify() const;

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
    void insertDeferred();
    // A new generation of record numbers, each of the one before to its number now (or Gone);
    // the watchers are told. A catch-up leaves every record in place but the few it changed:
    // only those are kept, so that it costs what those records cost.
    void startGeneration(std::vector<std::uint32_t> map);
    void startGenerationInPlace(std::int64_t count, std::vector<std::uint32_t> changed);
    void takeStamp(const FileStamp& stamp);
    // The steps of load().
    struct Read;
    void readLayout(FileSystem& fs, Read& read) const;
    void readCodePage(FileSystem& fs, Read& read) const;
    static void countRecords(Read& read);
    void readRecordBytes(Read& read) const;
    std::string damageRefusal(const Read& read) const;
    void openFieldsNotKept(FileSystem& fs, Read& read);
    void nameIndexes(); // the layout's indexes, none built
    bool keepIndexes(Read& read, RecordBytes& old, std::int64_t oldCount,
                     const std::vector<std::uint32_t>& map, bool sameLayout, bool heldChanges);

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
    int m_deferring = 0;
    std::vector<std::uint32_t> m_deferred; // live records appended, not yet in the indexes
    std::map<std::pair<int, int>, std::shared_ptr<const TextColumn>> m_columns;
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
    bool m_headerRead = false; // Opened, or read since
    bool m_mapRecords = false;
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
    // Keeps the step in the history, moves the counters and tells the watchers.
    void pushGeneration(GenerationStep step);
    std::vector<GenerationStep> m_history;
    std::vector<TableWatcher*> m_watchers;
    std::vector<RecordKeeper*> m_keepers;
    void changing(std::int64_t r) const; // tells the keepers, when r is a record held
    std::unique_ptr<MemoFile> m_memo;    // when the table has memo fields and a .dbt file

    struct Undo {
        bool touched = false;
        std::int64_t count = 0;
        std::int64_t live = 0;
        // Records that existed at begin, each once, with where its bytes at begin stand in
        // `bytes`; in the order first written, sorted for the commit.
        std::vector<std::pair<std::int64_t, std::size_t>> originals;
        std::string bytes;
        std::vector<bool> kept; // per record at begin: among the originals
        bool sorted = true;
    } m_undo;
};

} // namespace store
