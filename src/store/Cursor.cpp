// A cursor's state and its moves: record and index order, seeks, places, bookmarks.
#include "Cursor.h"

#include "CatalogueCore.h"
#include "StoreError.h"

#include <charconv>

namespace store
{

// m_table is declared before m_name, so it is already set when its name is read here. The name is
// a copy, which lets messages still name the table after close().
Cursor::Cursor(std::shared_ptr<CatalogueCore> core, std::shared_ptr<TableData> table, OpenMode mode)
    : m_core(std::move(core)), m_table(std::move(table)), m_name(m_table->name()), m_mode(mode)
{
    m_unread = !m_table->loaded();
    // While the table is unread m_eof stays false and means nothing yet; eof() goes through
    // table() first, which reads the table and sets it.
    m_eof = !m_unread && m_table->liveCount() == 0;
    if (!m_eof && !m_unread)
        moveToPosition(0);
    // From here on the table tells this cursor when it is read again, through tableReloaded().
    m_table->watch(this);
}

Cursor::~Cursor()
{
    detach();
}

// Both close() and the destructor come here. The table is shared and may outlive the cursor, so it
// must not keep a pointer to it; after close() m_table is null and the second call does nothing.
void Cursor::detach()
{
    if (m_table)
        m_table->unwatch(this);
}

// Starts in lower case because callers append it after a colon or after "the current one".
const char* const Cursor::ChangedElsewhere =
    "it was changed or deleted by another program since it was read. Press Refresh to see the "
    "table as it is now.";

// Carries the cursor over to the table's new generation. The index slot comes first, then the
// current record, the edited record and the last modified one, each followed from the previous
// generation on its own.
void Cursor::tableReloaded()
{
    TableData& t = *m_table;
    // The numbers held here were taken one generation ago, and relocate() must be told which
    // generation a number belongs to.
    const std::uint64_t previous = t.generation() - 1;
    if (m_index >= 0) {
        m_index = t.indexSlot(m_indexName);
        if (m_index < 0) { // the field it is keyed on is gone
            m_indexName.clear();
            // A cursor that stood on a record is marked lost, not silently put in record order at
            // the same place. With m_record at -1 the relocation below is skipped.
            m_lost = m_lost || m_record >= 0;
            m_record = -1;
        }
    }
    if (m_record >= 0) {
        m_record = t.relocate(m_record, previous);
        if (m_record < 0) {
            m_lost = true;
            // A lost record is not the end of the table: with m_eof false the next moveNext()
            // raises StoreError instead of letting a loop on eof() finish early.
            m_eof = false;
        }
    }
    m_version = 0;
    if (m_fieldCacheLayout != t.layoutStamp()) {
        m_fieldCache.clear();
        // Zero makes fetchAhead() fetch whole records until fields are read again under the new
        // layout.
        m_readSpan = 0;
    }
    if (m_editMode == EditMode::Editing) {
        m_editRecord = t.relocate(m_editRecord, previous);
        // Once set, the flag survives further reloads, so a later reload cannot make the edit look
        // intact again.
        m_editLost = m_editLost || m_editRecord < 0;
    }
    if (m_editMode != EditMode::None && (m_buffer.size() != t.layout().recordLength ||
                                         m_fieldsSet.size() != t.layout().fields.size()))
        m_editLost = true; // another layout: the pending values no longer fit it
    m_lastModified = t.relocate(m_lastModified, previous);
}

const std::string& Cursor::tableName() const
{
    return m_name;
}

void Cursor::fail(const std::string& what) const
{
    throw StoreError(what);
}

// The gate for operations that need the records: it refuses a closed cursor and reads the table on
// first use. The operation text completes "Cannot ...", so it must be a verb phrase. It does not
// look for newer data; callers that want that call refresh() afterwards.
TableData& Cursor::table(const char* operation) const
{
    if (!m_table)
        fail(std::string("Cannot ") + operation + ": the cursor on table " + m_name +
             " is closed.");
    if (m_unread) // as if it had been read and placed at the open: nothing it showed differs
        const_cast<Cursor*>(this)->readAndPlace();
    return *m_table;
}

void Cursor::readAndPlace()
{
    TableData& t = *m_table;
    m_core->readTable(t); // StoreError leaves the cursor Unread, to try again
    // Cleared only after a successful read, but before the index lookup: if that lookup throws,
    // the table still counts as read and the next operation does not read it again.
    m_unread = false;
    m_noMatch = false;
    m_version = 0;
    clearPosition(false);
    if (!m_indexName.empty()) {
        // The file read may name other fields than the header read at the open; when it lacks
        // the index's field, the StoreError leaves the cursor in record order, off any record.
        const std::string name = m_indexName;
        // Slot and name are cleared together because verify() requires them to agree, even when
        // the lookup below throws.
        m_index = -1;
        m_indexName.clear();
        m_index = indexSlotOf(t, name);
        m_indexName = t.indexName(m_index);
    }
    m_eof = t.liveCount() == 0;
    if (!m_eof)
        moveToPosition(0);
}

// Uses m_table without a test, so table() must have passed first. The deletion test matters
// because a deleted record stays current until the cursor moves.
bool Cursor::isCurrentReadable() const
{
    return m_record >= 0 && m_record < m_table->physicalCount() && !m_table->isDeleted(m_record);
}

void Cursor::ensureCurrent(const char* operation, std::string_view field) const
{
    table(operation);
    if (isCurrentReadable())
        return;
    const std::string what =
        field.empty() ? std::string(operation) : std::string(operation) + " " + std::string(field);
    // Tested before the plain "no current record" case, since a lost record also has m_record at
    // -1 and would otherwise get the less helpful message.
    if (m_lost && m_record < 0)
        fail("Cannot " + what + " of table " + m_name + ": " + ChangedElsewhere);
    if (m_record < 0 || m_record >= m_table->physicalCount())
        fail("Cannot " + what + ": there is no current record in table " + m_name + ".");
    fail("Cannot " + what + ": the current record of table " + m_name + " has been deleted.");
}

int Cursor::fieldSlot(std::string_view name) const
{
    const TableData& t = table("read a field");
    // Walks read the same few fields over and over. Another tool may have reordered the fields
    // since a slot was cached (BANDNAME and BANDDTLS swapped): the cache lasts one layout.
    if (m_fieldCacheLayout != t.layoutStamp()) {
        m_fieldCache.clear();
        m_fieldCacheLayout = t.layoutStamp();
    }
    // The comparison is exact, so a name spelled in another letter case misses here and is looked
    // up in the layout.
    for (const auto& [cached, slot] : m_fieldCache)
        if (cached == name)
            return slot;
    const int slot = t.layout().fieldIndex(name);
    if (slot < 0)
        fail("Table " + m_name + " has no field " + std::string(name) + ".");
    // The limit keeps the linear search above short; once 16 names are held, further ones are
    // looked up on each call.
    if (m_fieldCache.size() < 16)
        m_fieldCache.emplace_back(name, slot);
    return slot;
}

// The number of places in the current order. Record order counts deleted records too, as its
// places are record numbers.
std::size_t Cursor::orderSize() const
{
    if (m_index >= 0)
        return m_table->index(m_index).order().size();
    return static_cast<std::size_t>(m_table->physicalCount());
}

// Needs m_record to be 0 or more. The second value says whether the record still stands at that
// place. If the order was 4, 7, 9 and record 7 is deleted, it becomes 4, 9: the search gives place
// 1, which holds 9, so the result is 1 and false.
std::pair<std::size_t, bool> Cursor::currentPosition() const
{
    if (m_index < 0)
        return {static_cast<std::size_t>(m_record),
                m_record < m_table->physicalCount() && !m_table->isDeleted(m_record)};
    Index& ix = m_table->index(m_index);
    if (m_version != m_table->version()) {
        if (m_record >= m_table->physicalCount()) {
            // A record number past the table's end has no bytes to take a key from, so its place
            // is the end of the order.
            m_pos = ix.order().size();
        } else {
            // The record number takes part in the search, so among equal keys it finds this very
            // record and not just the first of them.
            m_pos = ix.lowerBound(*m_table, ix.keyOf(*m_table, m_record), m_record);
        }
        m_version = m_table->version();
    }
    const auto& order = ix.order();
    const bool on = m_pos < order.size() && static_cast<std::int64_t>(order[m_pos]) == m_record;
    return {m_pos, on};
}

// Places the cursor at a position, or at EOF when there is none. m_noMatch is left alone: callers
// set it themselves.
void Cursor::moveToPosition(std::size_t pos)
{
    if (m_index < 0) {
        std::int64_t r = static_cast<std::int64_t>(pos);
        // Only record order meets deleted records. With records 0 and 1 of three deleted, position
        // 0 leads to record 2.
        while (r < m_table->physicalCount() && m_table->isDeleted(r))
            ++r;
        if (r >= m_table->physicalCount())
            return clearPosition(true);
        m_record = r;
    } else {
        Index& ix = m_table->index(m_index);
        if (pos >= ix.order().size())
            return clearPosition(true);
        m_record = ix.order()[pos];
        m_pos = pos;
        // Place and version are stored together, which lets the next moveNext() step on without a
        // search.
        m_version = m_table->version();
    }
    m_eof = false;
    m_lost = false;
}

// m_pos and m_version keep their old values, which are not used while m_record is -1.
void Cursor::clearPosition(bool eof)
{
    m_record = -1;
    m_eof = eof;
    m_lost = false;
}

int Cursor::indexSlotOf(const TableData& t, std::string_view name) const
{
    const int slot = t.indexSlot(name);
    if (slot >= 0)
        return slot;
    // Reached only on failure: it tells an index the schema knows, but whose field this table
    // lacks, from a name that is no index at all.
    for (const IndexDef* def : schema::indexesOf(m_name))
        if (sameName(def->name, name))
            fail("Cannot use index " + std::string(name) + ": table " + m_name + " has no field " +
                 def->fields.front() + ".");
    fail("Table " + m_name + " has no index " + std::string(name) + ".");
}

void Cursor::setIndex(std::string_view name)
{
    // Chosen by the header's fields while the records wait for the first use, which orders them.
    const bool waiting = m_table && m_unread && !m_table->loaded();
    TableData& t = waiting ? *m_table : table("set the index");
    // Comes before the slot lookup, because a table read again may give its indexes other slots.
    if (!waiting)
        m_core->refresh(&t);
    if (name.empty()) {
        m_index = -1;
        m_indexName.clear();
    } else {
        // A lookup that throws leaves the previous index and position in use, as nothing has been
        // assigned yet.
        const int slot = indexSlotOf(t, name);
        m_index = slot;
        m_indexName = t.indexName(slot);
    }
    m_noMatch = false;
    m_version = 0;
    // While waiting, readAndPlace() does this move later. On an empty table this gives EOF, where
    // moveFirst() would raise StoreError.
    if (!waiting)
        moveToPosition(0);
}

std::string Cursor::index() const
{
    if (m_table && m_unread && !m_table->loaded())
        return m_indexName; // the name the table's definition gives it, as below
    table("read the index");
    return m_index < 0 ? std::string() : m_table->indexName(m_index);
}

void Cursor::seek(SeekOp op, const std::string& key)
{
    seekFrom(op, key, false);
}

void Cursor::seekOnward(SeekOp op, const std::string& key)
{
    seekFrom(op, key, true);
}

void Cursor::seekFrom(SeekOp op, const std::string& key, bool onward)
{
    TableData& t = table("seek");
    m_core->refresh(&t);
    if (m_index < 0)
        fail("Cannot seek in table " + m_name + ": no index is set.");
    Index& ix = t.index(m_index);
    auto encoded = t.codePage().encode(key);
    if (!encoded) {
        // A key the code page cannot hold equals no stored key, so the answer is known without a
        // search.
        if (op == SeekOp::Equal) {
            m_noMatch = true;
            return clearPosition(true);
        }
        std::string approx;
        // Every byte of 0x80 or above becomes its own '?', so a character of two such bytes gives
        // two. The result only marks an approximate place to start from.
        for (char ch : key)
            approx += static_cast<unsigned char>(ch) < 0x80 ? ch : '?';
        encoded = approx;
    }
    const auto& order = ix.order();
    const SeekHint& h = m_seekHint;
    // The last search's end can be reused only if the table version, index and order size are
    // unchanged and the key is not below the last one. Then every entry before h.pos also sorts
    // before the new key.
    onward = onward && h.version == t.version() && h.index == m_index && h.size == order.size() &&
             t.compareKey(*encoded, h.key) >= 0;
    // Record number -1 sorts before any real one, so the search stops at the first of several
    // equal keys. With keys A, B, B, C, seeking B gives place 1, and seeking C onward then starts
    // at place 1.
    const std::size_t pos =
        onward ? ix.lowerBoundFrom(t, *encoded, -1, h.pos) : ix.lowerBound(t, *encoded, -1);
    // The hint is kept after a miss as well, and after a plain seek(), so a following seekOnward()
    // can continue from either.
    m_seekHint.version = t.version();
    m_seekHint.index = m_index;
    m_seekHint.size = order.size();
    m_seekHint.pos = pos;
    m_seekHint.key.assign(*encoded); // its room kept from seek to seek
    bool found = pos < order.size();
    // GreaterOrEqual needs only an entry at pos; Equal must also compare, since the lower bound
    // may be a larger key.
    if (found && op == SeekOp::Equal)
        found = t.compareKey(ix.keyOf(t, order[pos]), *encoded) == 0;
    m_noMatch = !found;
    if (!found)
        return clearPosition(true);
    moveToPosition(pos);
}

void Cursor::moveFirst()
{
    TableData& t = table("move to the first record");
    m_core->refresh(&t);
    if (t.liveCount() == 0)
        fail("Cannot move to the first record: table " + m_name + " is empty.");
    m_noMatch = false;
    moveToPosition(0);
}

std::int64_t Cursor::absolutePosition() const
{
    table("read the position");
    if (m_index < 0)
        fail("Cannot read the position in table " + m_name + ": no index is set.");
    if (m_eof || m_record < 0)
        fail("Cannot read the position in table " + m_name + ": there is no current record.");
    // For a current record that was deleted, this is the place of the record that followed it.
    return static_cast<std::int64_t>(currentPosition().first);
}

bool Cursor::indexKeysDistinct() const
{
    table("look at the index");
    if (m_index < 0)
        fail("Cannot look at the index of table " + m_name + ": no index is set.");
    return !m_table->index(m_index).mayHoldEqualKeys();
}

void Cursor::setAbsolutePosition(std::int64_t position)
{
    table("move to a position");
    if (m_index < 0)
        fail("Cannot move to a position in table " + m_name + ": no index is set.");
    // Refused before the cast below, which would turn a negative number into a huge position and
    // so into EOF.
    if (position < 0)
        fail("Cannot move to position " + std::to_string(position) + " in table " + m_name + ".");
    m_noMatch = false;
    moveToPosition(static_cast<std::size_t>(position));
}

void Cursor::moveOn()
{
    // In record order, past deleted records to the next live one; in index order, the last few
    // entries (fetching nothing ahead).
    if (m_table && m_record >= 0 && !m_eof) {
        const TableData& t = *m_table;
        if (m_index < 0) {
            std::int64_t r = m_record + 1;
            while (r < t.physicalCount() && t.isDeleted(r))
                ++r;
            if (r >= t.physicalCount())
                return clearPosition(true);
            m_record = r;
            return;
        }
        // While the version matches, m_pos still holds and no search is needed.
        if (m_version == t.version())
            return stepInOrder(t.indexAsPlaced(m_index).order(), m_pos + 1);
    }
    table("move to the next record");
    if (m_lost && m_record < 0)
        fail("Cannot move to the next record of table " + m_name + ": the current one " +
             ChangedElsewhere);
    if (m_eof || m_record < 0)
        fail("Cannot move to the next record of table " + m_name + ": there is no current record.");
    // In record order this is reached only when table() has just read an unread table. The cursor
    // then stands on the first record, and this step takes it to the next.
    if (m_index < 0) {
        const auto [pos, on] = currentPosition();
        const std::size_t next = on ? pos + 1 : pos;
        if (next >= orderSize())
            return clearPosition(true);
        return moveToPosition(next);
    }
    const auto [pos, on] = currentPosition();
    // When the current record is no longer in the order, its successor has taken its place, so the
    // step goes to pos itself; adding 1 would skip a record.
    stepInOrder(m_table->index(m_index).order(), on ? pos + 1 : pos);
}

// Does not set m_version: the caller must have made sure it is current, by comparing it or through
// currentPosition().
void Cursor::stepInOrder(const OrderList& order, std::size_t next)
{
    if (next >= order.size())
        return clearPosition(true);
    m_record = order[next];
    m_pos = next;
    m_eof = false;
    m_lost = false;
    // fetchAhead() reads the entry 16 places on, so that entry must exist. With 100 entries the
    // last fetch happens at place 83, for entry 99.
    if (next + PrefetchAhead < order.size())
        fetchAhead(order, next);
}

std::int64_t Cursor::recordNumber() const
{
    ensureCurrent("read the record number");
    return m_record;
}

std::vector<std::uint32_t> Cursor::recordsInOrder() const
{
    TableData& t = table("read the order");
    m_core->refresh(&t);
    if (m_index >= 0)
        return t.index(m_index).order().toVector();
    // Sized by the live count, because deleted records are left out below.
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(t.liveCount()));
    for (std::int64_t r = 0; r < t.physicalCount(); ++r)
        if (!t.isDeleted(r))
            out.push_back(static_cast<std::uint32_t>(r));
    return out;
}

std::int64_t Cursor::recordCount() const
{
    TableData& t = table("count the records");
    m_core->refresh(&t);
    return t.liveCount();
}

namespace
{
// "R" and the record number, then "." and the table's generation once it was read again.
void appendBookmarkText(std::string& out, std::int64_t record, std::uint64_t generation)
{
    char digits[24]; // room for any 64-bit number
    out += 'R';
    // to_chars writes no terminating zero, so the end of the digits is taken from the pointer it
    // returns.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, record).ptr);
    // Record 12 gives "R12" in generation 1 and "R12.3" in generation 3; bookmarkedRecord() takes
    // a missing generation as 1.
    if (generation > 1) {
        out += '.';
        out.append(digits, std::to_chars(digits, digits + sizeof digits, generation).ptr);
    }
}

std::string bookmarkText(std::int64_t record, std::uint64_t generation)
{
    std::string text;
    appendBookmarkText(text, record, generation);
    return text;
}
} // namespace

std::string Cursor::bookmarkOf(std::int64_t record, std::uint64_t generation)
{
    return bookmarkText(record, generation);
}

std::string Cursor::bookmark() const
{
    ensureCurrent("take a bookmark");
    return bookmarkText(m_record, m_table->generation());
}

void Cursor::appendBookmark(std::string& out) const
{
    ensureCurrent("take a bookmark");
    appendBookmarkText(out, m_record, m_table->generation());
}

// Turns a bookmark into the record's present number. Callers pass table() first, since m_table is
// used untested. Deletion is left to them: setBookmark() refuses a deleted record, isAt() does not
// ask.
std::int64_t Cursor::bookmarkedRecord(const std::string& bookmark) const
{
    const TableData& t = *m_table;
    std::int64_t r = -1;
    std::uint64_t generation = 1;
    const char* end = bookmark.data() + bookmark.size();
    // A text without the leading R gives null, and one without a readable number leaves r at -1;
    // both are refused below.
    const char* p = bookmark.size() >= 2 && bookmark[0] == 'R'
                        ? std::from_chars(bookmark.data() + 1, end, r).ptr
                        : nullptr;
    // "R12." has nothing after the point, so p stays on the point and the text is refused for not
    // being read to its end.
    if (p && p != end && *p == '.' && p + 1 != end)
        p = std::from_chars(p + 1, end, generation).ptr;
    if (p != end || r < 0 || generation == 0 || generation > t.generation())
        fail("Table " + m_name + " has no record for the bookmark \"" + bookmark + "\".");
    r = t.relocate(r, generation);
    if (r < 0)
        fail("Cannot go back to the record of table " + m_name + ": " + ChangedElsewhere);
    // Compared after relocate(), as the count is that of the table as it stands now.
    if (r >= t.physicalCount())
        fail("Table " + m_name + " has no record for the bookmark \"" + bookmark + "\".");
    return r;
}

void Cursor::setBookmark(const std::string& bookmark)
{
    TableData& t = table("go to a bookmark");
    const std::int64_t r = bookmarkedRecord(bookmark);
    if (t.isDeleted(r))
        fail("The record of table " + m_name + " that the bookmark names has been deleted.");
    m_record = r;
    // The place in the index is worked out only when a move or a position needs it, so going to a
    // bookmark costs no search. The checks above come first, so a refused bookmark leaves the
    // cursor where it was.
    m_version = 0;
    m_eof = false;
    m_noMatch = false;
    m_lost = false;
}

bool Cursor::isAt(const std::string& bookmark) const
{
    table("compare a bookmark");
    if (m_record < 0)
        return false;
    try {
        // Compares records, not texts, because one record has different bookmark texts before and
        // after a reload.
        return bookmarkedRecord(bookmark) == m_record;
    } catch (const StoreError&) {
        return false; // a record changed or removed since is not this one
    }
}

std::string Cursor::lastModified() const
{
    table("read the last modified record");
    if (m_lastModified < 0)
        fail("No record of table " + m_name + " was added or changed through this cursor.");
    // tableReloaded() keeps this number in step, so it is paired with the current generation. If
    // the record was lost in a reload, the number is -1 and the error above is raised.
    return bookmarkText(m_lastModified, m_table->generation());
}

std::string Cursor::verify() const
{
    if (!m_table)
        return m_editMode == EditMode::None ? std::string() : "a closed cursor is editing";
    // The table is checked first, since the checks below rely on its counts, indexes and layout.
    if (std::string broken = m_table->verify(); !broken.empty())
        return "table " + m_name + ": " + broken;
    const TableData& t = *m_table;
    if (!m_unread && !t.loaded())
        return "the cursor was placed in a table never read";
    if (m_unread && (m_record != -1 || m_editMode != EditMode::None || m_lastModified != -1 ||
                     m_lost || m_noMatch))
        return "a cursor whose table was not read has moved";
    if (m_record < -1 || m_record >= t.physicalCount())
        return "the current record " + std::to_string(m_record) + " is not one of the table's";
    // An Unread cursor finds its index again by name once another cursor had the table read.
    const bool slotKept = !m_unread || !t.loaded();
    if (slotKept && (m_index >= static_cast<int>(t.indexCount()) ||
                     (m_index >= 0 && !sameName(t.indexName(m_index), m_indexName)) ||
                     (m_index < 0 && !m_indexName.empty())))
        return "the index slot " + std::to_string(m_index) + " is not index " + m_indexName;
    // The kept place is tested only where it would be trusted: an outdated version is searched
    // again, and a deleted record is rightly missing from the order.
    if (m_record >= 0 && m_index >= 0 && m_version != 0 && m_version == t.version() &&
        !t.isDeleted(m_record)) {
        const OrderList& order = m_table->index(m_index).order();
        if (m_pos >= order.size() || order[m_pos] != static_cast<std::uint32_t>(m_record))
            return "the place kept in index " + m_indexName + " is not the current record's";
    }
    if (m_editMode == EditMode::Adding && m_editRecord != -1)
        return "a record being added names record " + std::to_string(m_editRecord);
    // After a layout change the buffer keeps its old length, so the lengths are compared only
    // under the layout the edit began with.
    if (m_editMode != EditMode::None && m_editLayout == t.layoutStamp() &&
        m_buffer.size() != t.layout().recordLength)
        return "the record being edited is not a record's length";
    return {};
}

void Cursor::close()
{
    // Must come before the reset, as it needs m_table to unregister. Calling close() twice does no
    // harm.
    detach();
    m_table.reset();
    m_core.reset();
    m_editMode = EditMode::None;
}

// Holds its own share of the table, so the batch can end properly even if the cursor is closed or
// destroyed first.
AppendBatch::AppendBatch(Cursor& cursor) : m_table(cursor.m_table)
{
    // Raises StoreError for a closed cursor before the null m_table is used, and reads an unread
    // table. If it throws, the destructor does not run, so no batch is ended that was never begun.
    cursor.table("add records");
    m_table->deferIndexInserts();
}

AppendBatch::~AppendBatch()
{
    m_table->endDeferredInserts();
}

} // namespace store
