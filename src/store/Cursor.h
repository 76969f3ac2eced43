#pragma once

#include "Catalogue.h"
#include "CodePage.h"
#include "Table.h"
#include "TableWatcher.h"
#include "Value.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace store
{

class TableData;
class TextColumn;
class OrderList;
class CatalogueCore;
struct FieldDef;
struct FieldLayout;

enum class SeekOp { Equal, GreaterOrEqual };

// Record numbers of a table as one look at it found them, and the generation they belong to:
// numbers taken before the table was read again are followed to where their records stand now.
struct RecordNumbers {
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> records;
};

// A table cursor. Several cursors on one table share its records and indexes, so a write
// through one is seen at once by the others; each keeps its own index and position.
// Every operation on a closed cursor, and every write on a read-only one, raises StoreError.
//
// Other programs. A cursor standing on a record when its table is read again (another program
// wrote the file) stands on the same record afterwards, found by its bytes; when that record was
// changed or removed meanwhile it has no current record, and reading, editing or deleting raises
// StoreError saying so until the cursor is moved. A record opened for editing that another
// program changed before update() is not written: update() refuses and writes nothing.
//
// The states and what holds in each (verify() checks it):
//   Closed     m_table is null; every operation raises StoreError.
//   Unread     m_unread: opened on a table whose records were not read (TableRead::AtFirstUse)
//              and not used since. m_record is -1, nothing is being edited or was modified, and
//              m_index is -1 or the slot of m_indexName among the indexes the table names (the
//              index setIndex chose meanwhile), found again by name once the table is read. The
//              first operation that passes table() reads the table (CatalogueCore::readTable) and
//              puts the cursor on the first record in that index's order, as an open and setIndex
//              would have put it then; the inline steps (eof(), moveNext(), appendText()) go
//              through table() while m_unread.
//   Off        No current record (m_record -1): before the first record, past the last (m_eof),
//              after a seek that found nothing (m_noMatch), or after its record was lost.
//   On         m_record is a record of the table's current generation. m_index is -1 (record
//              order) or the slot of m_indexName among the table's indexes; m_pos is m_record's
//              place in that order, trusted only while m_version equals the table's version (0:
//              work it out again). After deleteRecord the record stays current, though no longer
//              in the order, so that moveNext reaches the one that followed it.
//   Lost       m_lost: another program changed or removed the record; reading it raises until
//              the cursor moves.
//   Editing    m_editMode is Adding or Editing: m_buffer holds the whole record to write, laid
//              out as the table was at m_editLayout; m_editRecord is the record edited (-1 when
//              adding) and m_editLost says another program changed it (or the fields) meanwhile.
class Cursor final : private TableWatcher
{
public:
    Cursor(std::shared_ptr<CatalogueCore> core, std::shared_ptr<TableData> table, OpenMode mode);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const std::string& tableName() const;
    bool isOpen() const { return m_table != nullptr; }
    bool isReadOnly() const { return m_mode == OpenMode::ReadOnly; }

    // Orders traversal and seeks by the named index (case ignored; "" is record order) and
    // moves to the first record in that order.
    void setIndex(std::string_view name);
    std::string index() const;

    // The first record whose key equals, or is at least, the value; the shorter side counts as
    // filled with blanks and letter case is ignored. No such record: noMatch() is true and there
    // is no current record.
    void seek(SeekOp op, const std::string& key);
    // The same, for keys sought in ascending order (a batch checked against the index): a key not
    // below the one this cursor sought last is searched for from where that search ended, so
    // that the walk reads only the stretch of the index it passes. Any other key is sought as
    // seek() seeks it; a seek far from the last costs a few looks more than seek().
    void seekOnward(SeekOp op, const std::string& key);
    bool noMatch() const { return m_noMatch; }
    bool eof() const
    {
        // Asked once a record, on every walk: the test here, the message (or the first read of
        // the table) out of line.
        if (!m_table || m_unread)
            table("read EOF");
        return m_eof;
    }

    void moveFirst(); // an empty table raises StoreError

    // The current record's place in the index order, counted from 0, and a move to a place
    // (past the last: EOF). Both need an index set.
    std::int64_t absolutePosition() const;
    void setAbsolutePosition(std::int64_t position);
    // True when no two records have equal keys in the current index (letter case ignored);
    // false when some may (after a delete it stays false until the table is read again).
    bool indexKeysDistinct() const;
    void moveNext(); // inline below: a walk's step
    // The current record's number in the table, counted from 0, for a walk that keeps something
    // per record; and the numbers of the live records in the order of the index (record order
    // without one), read without visiting the records.
    std::int64_t recordNumber() const;
    std::vector<std::uint32_t> recordsInOrder() const;

    // The live records whose key in the current index is exactly `key` (trailing blanks
    // ignored, letter case counted), in the index's order: the records forEachExactKey visits,
    // without moving the cursor.
    RecordNumbers recordsWithKey(std::string_view key) const;
    // The same for many keys, in the order given: looked up in the index's order, each from
    // where the one before it was found.
    std::vector<RecordNumbers> recordsWithKeys(const std::vector<std::string>& keys) const;
    // The field's text in each of the records, as text() reads it there.
    std::vector<std::string> texts(const RecordNumbers& records, std::string_view field) const;
    // Sets one field of every one of the records to the value, as edit(), setField() and
    // update() on each would, in one write (its own transaction unless one is open) that moves
    // the indexes once. Refuses, writing nothing, when one of them was deleted, or changed or
    // removed by another program, since the numbers were taken. The cursor stays where it is.
    void setFieldIn(const RecordNumbers& records, std::string_view field, const Value& value);

    // AddNew/Edit, setField..., update. cancelUpdate drops the pending values.
    void addNew();
    void edit();
    void setField(std::string_view name, const Value& value);
    void update();
    void cancelUpdate();
    bool editing() const { return m_editMode != EditMode::None; }

    // Marks the current record deleted; there is no current record until the next move, and
    // moveNext reaches the record that followed it.
    void deleteRecord();

    Value field(std::string_view name) const;
    // The field numbered as fields() lists them: a walk reads it on every record without
    // looking its name up.
    Value field(std::size_t field) const;
    // The number in the field numbered as fields() lists them, read straight from the current
    // record's bytes when they are a plain number (blanks, a sign, digits with at most one
    // point): true, with `out` what field(field).number() gives. False, `out` untouched, for
    // anything else (a blank or unreadable number, a field not numeric, no readable record,
    // editing): field(field) reads it then, and notes a bad value.
    bool number(std::size_t field, double& out) const;
    std::string text(std::string_view name) const; // null reads as ""
    // What field().toText() gives for the field numbered as fields() lists them, appended to
    // `out`: a walk over many records reads every value into one buffer, without an allocation
    // of each.
    void appendText(std::size_t field, std::string& out) const;     // inline below
    void appendText(std::string_view name, std::string& out) const; // as text(name) gives it
    std::vector<FieldDef> fields() const;
    // Whether the field (numbered as fields() lists them) reads as its bytes decoded, a text read
    // that looks at no other file and notes nothing: what cursors on several threads may read
    // of one table at once.
    bool readsAsItsBytes(std::size_t field) const;
    // Every text of a field (numbered as fields() lists them) as appendText reads it on a walk
    // from the first record in the current order to the end, and the cursor left past the last
    // record as that walk leaves it. The table keeps the column until it changes, so that a walk
    // of an unchanged table reads no record. `letters`: a search by base letters will follow,
    // so that a column made now makes the letter keys in the same pass. Null, with the cursor
    // not moved, for a field not read straight from the record's bytes (a memo, a number) or
    // while editing: walk it then.
    std::shared_ptr<const TextColumn> textColumn(std::size_t field, bool letters = false);
    // The character set the table's text is stored in: what encode() refuses, a field refuses.
    const CodePage& codePage() const;

    std::int64_t recordCount() const;

    // An opaque text that setBookmark turns back into this record.
    std::string bookmark() const;
    void appendBookmark(std::string& out) const; // the same, appended: a walk takes many
    // A bookmark taken before another program changed that record no longer leads to it.
    void setBookmark(const std::string& bookmark);
    // Whether the bookmark names the current record (texts of one record differ once the table
    // was read again).
    bool isAt(const std::string& bookmark) const;
    // The record last added or changed through this cursor, as a bookmark.
    std::string lastModified() const;
    // The bookmark of a record by its number, of the table's generation given (RecordNumbers).
    static std::string bookmarkOf(std::int64_t record, std::uint64_t generation);

    void close();

    // Checks the invariants above and those of its table (for tests and debugging): what is
    // broken, or "" when everything holds.
    std::string verify() const;

private:
    friend class AppendBatch;
    friend class IndexRows;
    friend class LetterWalk;
    friend class QuerySource;
    enum class EditMode { None, Adding, Editing };
    // How many records ahead a walk in index order fetches the record it will read.
    static constexpr std::size_t PrefetchAhead = 16;
    void moveOn(); // moveNext's other cases: record order past deleted records, the end, errors
    void appendTextOn(std::size_t field, std::string& out) const; // appendText's other cases
    // Whether a field's text is its bytes decoded, without the trailing blanks: not a memo, not
    // a number.
    static bool textIsItsBytes(const FieldLayout& f)
    {
        return f.type == FieldType::Character && f.rawType != 'M' && f.unusable.empty();
    }
    static const char* const ChangedElsewhere; // why a record another program changed is lost
    void seekFrom(SeekOp op, const std::string& key, bool onward);
    // The open table, read and the cursor placed when it was Unread; or StoreError.
    TableData& table(const char* operation) const;
    void readAndPlace(); // Unread to On or Off
    // The slot of an index by its name, or StoreError saying why there is none.
    int indexSlotOf(const TableData& t, std::string_view name) const;
    void ensureWritable(const char* operation) const;
    void refreshRefusal(const char* operation);
    void ensureCurrent(const char* operation, std::string_view field = {}) const;
    bool isCurrentReadable() const;
    int fieldSlot(std::string_view name) const;
    Value fieldAt(int slot, std::string_view name) const; // name: as the caller gave it
    void appendTextAt(int slot, std::string_view name, std::string& out) const;
    // Appends the records exactly of the key, walking the index from pos (recordsWithKey).
    void appendExact(std::size_t pos, const std::string& padded, const std::string& wanted,
                     bool encoded, std::vector<std::uint32_t>& out) const;
    // What text() reads in record r, however the cursor stands.
    void appendTextOf(std::int64_t r, int slot, std::string& out) const;
    // Whether the field's text is its bytes decoded (not a memo, not a number): what threads
    // may read at once (FieldShares.h).
    bool readsStraight(int slot) const;
    // The field numbered as fields() lists them, or StoreError saying the table has fewer.
    const FieldLayout& numberedField(const TableData& t, std::size_t field) const;
    // textColumn's column of those records (an index's order), made by a few threads; rowBytes
    // is the room to make for each row's text. Null when the texts outgrow a column.
    // The table brought up to date for a read of the field over many records at once, when its
    // text is its bytes and no edit is under way; else null. StoreError when it has fewer fields.
    TableData* tableForColumn(std::size_t field);
    std::shared_ptr<TextColumn> columnInShares(const OrderList& records, int slot, bool letters,
                                               unsigned threads, std::size_t rowBytes) const;
    std::size_t orderSize() const;
    // Where the current record stands in the order, and whether it is still in it (a deleted
    // record is not, and the next move goes to the record that took its place).
    std::pair<std::size_t, bool> currentPosition() const;
    void moveToPosition(std::size_t pos);
    void stepInOrder(const OrderList& order, std::size_t next); // to that place of the index order
    void clearPosition(bool eof);
    [[noreturn]] void fail(const std::string& what) const;
    void tableReloaded() override;
    std::int64_t bookmarkedRecord(const std::string& bookmark) const; // or StoreError
    // The records now, each live (else StoreError saying why `operation` cannot be done).
    std::vector<std::int64_t> recordsNow(const RecordNumbers& records, const char* operation) const;
    void detach();

    std::shared_ptr<CatalogueCore> m_core;
    std::shared_ptr<TableData> m_table;
    std::string m_name;
    OpenMode m_mode;
    int m_index = -1;           // slot in the table's indexes; -1 is record order
    std::string m_indexName;    // to find the slot again after a reload
    std::int64_t m_record = -1; // current record number; -1 none
    mutable std::size_t m_pos = 0;
    mutable std::uint64_t m_version = 0; // table version m_pos was computed at
    bool m_noMatch = false;
    bool m_eof = true;
    bool m_unread = false; // the table's records not read yet when the cursor was opened
    EditMode m_editMode = EditMode::None;
    std::int64_t m_editRecord = -1;
    std::string m_buffer;           // the record being added or edited
    std::vector<bool> m_fieldsSet;  // fields given a value since addNew/edit
    std::uint64_t m_editLayout = 0; // the table's layout stamp when the edit began
    int m_editCodePage = 0;         // and its code page
    void ensureSameLayout() const;  // the buffer still fits the table's fields
    std::int64_t m_lastModified = -1;
    bool m_lost = false;     // the current record was changed or removed by another program
    bool m_editLost = false; // so was the record being edited, or the table's layout
    // Where the last seek's search ended: every entry before `pos` sorts before `key`.
    struct SeekHint {
        std::uint64_t version = 0; // the table's; 0 none
        int index = -1;
        std::size_t size = 0;
        std::size_t pos = 0;
        std::string key;
    };
    SeekHint m_seekHint;
    // How far into a record the fields read on this cursor reach: what a walk fetches ahead.
    mutable std::size_t m_readSpan = 0;
    void noteRead(const FieldLayout& f) const
    {
        m_readSpan = std::max(m_readSpan, static_cast<std::size_t>(f.offset + f.width));
    }
    void fetchAhead(const OrderList& order, std::size_t next) const;
    mutable std::vector<std::pair<std::string, int>> m_fieldCache;
    mutable std::uint64_t m_fieldCacheLayout = 0; // the layout stamp the cache is of
};

// A walk's step and read, on the common path: the next live record in record order, or the next
// entry of the index while the table's version says the place still holds; the text of a live
// record not being edited. Anything else goes out of line.
inline void Cursor::moveNext()
{
    if (m_table && m_record >= 0 && !m_eof) {
        const TableData& t = *m_table;
        if (m_index < 0) {
            const std::int64_t r = m_record + 1;
            if (r < t.physicalCount() && !t.isDeleted(r)) {
                m_record = r;
                return;
            }
        } else if (m_version == t.version()) {
            const OrderList& order = t.indexAsPlaced(m_index).order();
            const std::size_t next = m_pos + 1;
            if (next + PrefetchAhead < order.size()) {
                m_record = order[next];
                m_pos = next;
                m_lost = false;
                fetchAhead(order, next);
                return;
            }
        }
    }
    moveOn();
}

// Index order jumps about the records: fetch ahead of the walk what it reads of a record (the
// deletion flag and the fields read so far), every cache line of it.
inline void Cursor::fetchAhead(const OrderList& order, std::size_t next) const
{
    const std::string_view ahead = m_table->record(order[next + PrefetchAhead]);
    const std::size_t span = m_readSpan != 0 ? m_readSpan : ahead.size();
    const char* line = ahead.data() - (reinterpret_cast<std::uintptr_t>(ahead.data()) & 63);
    for (; line < ahead.data() + span; line += 64)
        __builtin_prefetch(line);
}

inline void Cursor::appendText(std::size_t field, std::string& out) const
{
    if (m_table && m_editMode == EditMode::None && m_record >= 0) {
        const TableData& t = *m_table;
        const auto& fields = t.layout().fields;
        if (m_record < t.physicalCount() && !t.isDeleted(m_record) && field < fields.size() &&
            textIsItsBytes(fields[field])) {
            noteRead(fields[field]);
            const std::size_t at = out.size();
            bool replaced = false;
            t.codePage().appendFieldText(t.fieldBytes(m_record, static_cast<int>(field)), out,
                                         &replaced);
            if (!replaced)
                return;
            out.resize(at); // read again out of line, which notes the warning
        }
    }
    appendTextOn(field, out);
}

// While one lives, the records added to the cursor's table (through any cursor) join its
// indexes only when it ends, all at once in each index's order: a batch of adds then passes
// through each index once, from its start to its end, instead of searching all of it for each
// record. A seek, a move or a change of a record meanwhile lets them in first.
class AppendBatch
{
public:
    explicit AppendBatch(Cursor& cursor);
    ~AppendBatch();
    AppendBatch(const AppendBatch&) = delete;
    AppendBatch& operator=(const AppendBatch&) = delete;

private:
    std::shared_ptr<TableData> m_table;
};

} // namespace store
