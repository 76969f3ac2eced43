#include "Cursor.h"

#include "CatalogueCore.h"
#include "ExactKey.h"
#include "StoreError.h"
#include "TextColumn.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace store
{

Cursor::Cursor(std::shared_ptr<CatalogueCore> core, std::shared_ptr<TableData> table, OpenMode mode)
    : m_core(std::move(core)), m_table(std::move(table)), m_name(m_table->name()), m_mode(mode)
{
    m_eof = m_table->liveCount() == 0;
    if (!m_eof)
        moveToPosition(0);
    m_table->watch(this);
}

Cursor::~Cursor()
{
    detach();
}

void Cursor::detach()
{
    if (m_table)
        m_table->unwatch(this);
}

namespace
{
const char* const ChangedElsewhere =
    "it was changed or deleted by another program since it was read. Press Refresh to see the "
    "table as it is now.";
// How many records ahead a walk in index order fetches the record it will read.
constexpr std::size_t PrefetchAhead = 8;
} // namespace

void Cursor::tableReloaded()
{
    TableData& t = *m_table;
    const std::uint64_t previous = t.generation() - 1;
    if (m_index >= 0) {
        m_index = t.indexSlot(m_indexName);
        if (m_index < 0) { // the field it is keyed on is gone
            m_indexName.clear();
            m_lost = m_lost || m_record >= 0;
            m_record = -1;
        }
    }
    if (m_record >= 0) {
        m_record = t.relocate(m_record, previous);
        if (m_record < 0) {
            m_lost = true;
            m_eof = false;
        }
    }
    m_version = 0;
    if (m_fieldCacheLayout != t.layoutStamp())
        m_fieldCache.clear();
    if (m_editMode == EditMode::Editing) {
        m_editRecord = t.relocate(m_editRecord, previous);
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

TableData& Cursor::table(const char* operation) const
{
    if (!m_table)
        fail(std::string("Cannot ") + operation + ": the cursor on table " + m_name +
             " is closed.");
    return *m_table;
}

bool Cursor::isCurrentReadable() const
{
    return m_record >= 0 && m_record < m_table->physicalCount() && !m_table->isDeleted(m_record);
}

void Cursor::ensureWritable(const char* operation) const
{
    const TableData& t = table(operation);
    if (m_mode == OpenMode::ReadOnly)
        fail(std::string("Cannot ") + operation + ": table " + m_name + " is open read-only.");
    if (!t.writeRefusal().empty())
        fail(t.writeRefusal());
}

namespace
{
std::string codePageName(int number)
{
    return number == 65001 ? std::string("UTF-8") : "Windows-" + std::to_string(number);
}
} // namespace

void Cursor::refreshRefusal(const char* operation)
{
    // What made the last read refuse writes (another program's uncounted records) may be over.
    TableData& t = table(operation);
    if (!t.writeRefusal().empty())
        m_core->refresh(&t);
}

void Cursor::ensureSameLayout() const
{
    if (m_editMode == EditMode::None ||
        (m_table->layoutStamp() == m_editLayout && m_table->codePage().number() == m_editCodePage))
        return;
    auto& self = const_cast<Cursor&>(*this);
    self.m_editMode = EditMode::None;
    if (m_table->layoutStamp() == m_editLayout) // the values set were written for the old one
        fail("Cannot save the record of table " + m_name +
             ": another program changed the table's code page (from " +
             codePageName(m_editCodePage) + " to " + codePageName(m_table->codePage().number()) +
             ") while the record was being edited. Nothing was saved; open the record again.");
    fail("Cannot save the record of table " + m_name +
         ": another program changed the table's fields while the record was being edited. "
         "Nothing was saved; open the record again.");
}

void Cursor::ensureCurrent(const char* operation, std::string_view field) const
{
    table(operation);
    if (isCurrentReadable())
        return;
    const std::string what =
        field.empty() ? std::string(operation) : std::string(operation) + " " + std::string(field);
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
    for (const auto& [cached, slot] : m_fieldCache)
        if (cached == name)
            return slot;
    const int slot = t.layout().fieldIndex(name);
    if (slot < 0)
        fail("Table " + m_name + " has no field " + std::string(name) + ".");
    if (m_fieldCache.size() < 16)
        m_fieldCache.emplace_back(name, slot);
    return slot;
}

std::size_t Cursor::orderSize() const
{
    if (m_index >= 0)
        return m_table->index(m_index).order().size();
    return static_cast<std::size_t>(m_table->physicalCount());
}

std::pair<std::size_t, bool> Cursor::currentPosition() const
{
    if (m_index < 0)
        return {static_cast<std::size_t>(m_record),
                m_record < m_table->physicalCount() && !m_table->isDeleted(m_record)};
    Index& ix = m_table->index(m_index);
    if (m_version != m_table->version()) {
        if (m_record >= m_table->physicalCount()) {
            m_pos = ix.order().size();
        } else {
            m_pos = ix.lowerBound(*m_table, ix.keyOf(*m_table, m_record), m_record);
        }
        m_version = m_table->version();
    }
    const auto& order = ix.order();
    const bool on = m_pos < order.size() && static_cast<std::int64_t>(order[m_pos]) == m_record;
    return {m_pos, on};
}

void Cursor::moveToPosition(std::size_t pos)
{
    if (m_index < 0) {
        std::int64_t r = static_cast<std::int64_t>(pos);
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
        m_version = m_table->version();
    }
    m_eof = false;
    m_lost = false;
}

void Cursor::clearPosition(bool eof)
{
    m_record = -1;
    m_eof = eof;
    m_lost = false;
}

void Cursor::setIndex(std::string_view name)
{
    TableData& t = table("set the index");
    m_core->refresh(&t);
    if (name.empty()) {
        m_index = -1;
        m_indexName.clear();
    } else {
        const int slot = t.indexSlot(name);
        if (slot < 0) {
            for (const IndexDef* def : schema::indexesOf(m_name))
                if (sameName(def->name, name))
                    fail("Cannot use index " + std::string(name) + ": table " + m_name +
                         " has no field " + def->fields.front() + ".");
            fail("Table " + m_name + " has no index " + std::string(name) + ".");
        }
        m_index = slot;
        m_indexName = t.indexName(slot);
    }
    m_noMatch = false;
    m_version = 0;
    moveToPosition(0);
}

std::string Cursor::index() const
{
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
        if (op == SeekOp::Equal) {
            m_noMatch = true;
            return clearPosition(true);
        }
        std::string approx;
        for (char ch : key)
            approx += static_cast<unsigned char>(ch) < 0x80 ? ch : '?';
        encoded = approx;
    }
    const auto& order = ix.order();
    const SeekHint& h = m_seekHint;
    onward = onward && h.version == t.version() && h.index == m_index && h.size == order.size() &&
             t.compareKey(*encoded, h.key) >= 0;
    const std::size_t pos =
        onward ? ix.lowerBoundFrom(t, *encoded, -1, h.pos) : ix.lowerBound(t, *encoded, -1);
    m_seekHint.version = t.version();
    m_seekHint.index = m_index;
    m_seekHint.size = order.size();
    m_seekHint.pos = pos;
    m_seekHint.key.assign(*encoded); // its room kept from seek to seek
    bool found = pos < order.size();
    if (found && op == SeekOp::Equal)
        found = t.compareKey(ix.keyOf(t, order[pos]), *encoded) == 0;
    m_noMatch = !found;
    if (!found)
        return clearPosition(true);
    moveToPosition(pos);
}

bool Cursor::eof() const
{
    table("read EOF");
    return m_eof;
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
    if (position < 0)
        fail("Cannot move to position " + std::to_string(position) + " in table " + m_name + ".");
    m_noMatch = false;
    moveToPosition(static_cast<std::size_t>(position));
}

void Cursor::moveNext()
{
    table("move to the next record");
    if (m_lost && m_record < 0)
        fail("Cannot move to the next record of table " + m_name + ": the current one " +
             ChangedElsewhere);
    if (m_eof || m_record < 0)
        fail("Cannot move to the next record of table " + m_name + ": there is no current record.");
    if (m_index < 0) {
        const auto [pos, on] = currentPosition();
        const std::size_t next = on ? pos + 1 : pos;
        if (next >= orderSize())
            return clearPosition(true);
        return moveToPosition(next);
    }
    const auto [pos, on] = currentPosition();
    const OrderList& order = m_table->index(m_index).order();
    const std::size_t next = on ? pos + 1 : pos;
    if (next >= order.size())
        return clearPosition(true);
    m_record = order[next];
    m_pos = next;
    m_eof = false;
    m_lost = false;
    // Index order jumps about the records: fetch ahead of the walk.
    if (next + PrefetchAhead < order.size()) {
        const std::string_view ahead = m_table->record(order[next + PrefetchAhead]);
        const char* line = ahead.data();
        for (; line < ahead.data() + ahead.size(); line += 64)
            __builtin_prefetch(line);
    }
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
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(t.liveCount()));
    for (std::int64_t r = 0; r < t.physicalCount(); ++r)
        if (!t.isDeleted(r))
            out.push_back(static_cast<std::uint32_t>(r));
    return out;
}

void Cursor::addNew()
{
    refreshRefusal("add a record");
    ensureWritable("add a record");
    m_buffer = m_table->blankRecord();
    m_fieldsSet.assign(m_table->layout().fields.size(), false);
    m_editLayout = m_table->layoutStamp();
    m_editCodePage = m_table->codePage().number();
    m_editMode = EditMode::Adding;
    m_editRecord = -1;
    m_editLost = false;
}

void Cursor::edit()
{
    refreshRefusal("edit the record");
    ensureWritable("edit the record");
    ensureCurrent("edit the record");
    m_buffer = std::string(m_table->record(m_record));
    m_fieldsSet.assign(m_table->layout().fields.size(), false);
    m_editLayout = m_table->layoutStamp();
    m_editCodePage = m_table->codePage().number();
    m_editMode = EditMode::Editing;
    m_editRecord = m_record;
    m_editLost = false;
}

void Cursor::setField(std::string_view name, const Value& value)
{
    ensureWritable("set a field");
    ensureSameLayout();
    const int slot = fieldSlot(name);
    if (m_editMode == EditMode::None)
        fail("Cannot set field " + std::string(name) + " of table " + m_name +
             ": no record is being added or edited.");
    const FieldLayout& f = m_table->layout().fields[static_cast<std::size_t>(slot)];
    const std::string bytes = encodeField(f, value, m_table->codePage(), m_name);
    m_buffer.replace(static_cast<std::size_t>(f.offset), bytes.size(), bytes);
    m_fieldsSet[static_cast<std::size_t>(slot)] = true;
}

void Cursor::update()
{
    ensureWritable("save the record");
    if (m_editMode == EditMode::None)
        fail("Cannot save a record of table " + m_name + ": no record is being added or edited.");
    WriteScope scope(*m_core); // brings the table up to date with other programs first
    TableData& t = *m_table;
    ensureSameLayout();
    if (!t.writeRefusal().empty())
        fail(t.writeRefusal());
    if (m_editLost)
        fail("Cannot save the record of table " + m_name +
             (m_editMode == EditMode::Adding
                  ? ": another program changed the table's fields since the record was begun. "
                    "Nothing was saved."
                  : ": it was changed or deleted by another program since it was opened for "
                    "editing, so nothing was saved. Press Refresh to see it as it is now."));
    if (m_editMode == EditMode::Adding) {
        m_lastModified = t.appendRecord(m_buffer);
    } else {
        if (m_editRecord >= t.physicalCount() || t.isDeleted(m_editRecord))
            fail("Cannot save the record of table " + m_name +
                 ": it has been deleted since it was opened for editing.");
        // Only the fields set here change, so a write by someone else to other fields stays.
        std::string bytes(t.record(m_editRecord));
        const auto& fields = t.layout().fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (m_fieldsSet[i])
                bytes.replace(static_cast<std::size_t>(fields[i].offset),
                              static_cast<std::size_t>(fields[i].width), m_buffer,
                              static_cast<std::size_t>(fields[i].offset),
                              static_cast<std::size_t>(fields[i].width));
        t.writeRecord(m_editRecord, bytes);
        m_lastModified = m_editRecord;
    }
    scope.done();
    m_editMode = EditMode::None;
}

void Cursor::cancelUpdate()
{
    table("cancel the update");
    m_editMode = EditMode::None;
}

void Cursor::deleteRecord()
{
    ensureWritable("delete the record");
    ensureCurrent("delete the record");
    m_editMode = EditMode::None;
    WriteScope scope(*m_core);
    ensureWritable("delete the record");
    ensureCurrent("delete the record"); // another program may have changed it meanwhile
    m_table->deleteRecord(m_record);
    scope.done();
    // m_record stays: the next move finds the record that followed it.
}

Value Cursor::field(std::string_view name) const
{
    return fieldAt(fieldSlot(name), name);
}

Value Cursor::fieldAt(int slot, std::string_view name) const
{
    TableData& t = table("read a field");
    ensureCurrent("read field", name);
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    if (f.rawType == 'M') { // the text stands in the memo file; editing never changes it
        const auto text = t.memoText(t.fieldBytes(m_record, slot));
        return text ? Value(*text) : Value();
    }
    if (m_editMode != EditMode::None) {
        ensureSameLayout();
        return decodeField(f,
                           std::string_view(m_buffer).substr(static_cast<std::size_t>(f.offset),
                                                             static_cast<std::size_t>(f.width)),
                           t.codePage());
    }
    std::string problem;
    Value v = decodeField(f, t.fieldBytes(m_record, slot), t.codePage(), &problem);
    if (!problem.empty())
        t.noteBadValue(m_record, slot, problem);
    return v;
}

std::string Cursor::text(std::string_view name) const
{
    table("read a field");
    std::string out;
    appendTextAt(fieldSlot(name), name, out);
    return out;
}

void Cursor::appendText(std::string_view name, std::string& out) const
{
    table("read a field");
    appendTextAt(fieldSlot(name), name, out);
}

void Cursor::appendText(std::size_t field, std::string& out) const
{
    const auto& fields = table("read a field").layout().fields;
    if (field >= fields.size())
        fail("Cannot read field number " + std::to_string(field + 1) + " of table " + m_name +
             ": it has " + std::to_string(fields.size()) + " fields.");
    appendTextAt(static_cast<int>(field), fields[field].name, out);
}

void Cursor::appendTextAt(int slot, std::string_view name, std::string& out) const
{
    TableData& t = *m_table;
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    if (f.type == FieldType::Character && f.rawType != 'M' && f.unusable.empty() &&
        m_editMode == EditMode::None) {
        ensureCurrent("read field", name);
        bool replaced = false;
        t.codePage().appendDecoded(characterBytes(t.fieldBytes(m_record, slot)), out, &replaced);
        if (replaced)
            fieldAt(slot, name); // notes the warning
        return;
    }
    out += fieldAt(slot, name).toText();
}

void Cursor::appendTextOf(std::int64_t r, int slot, std::string& out) const
{
    TableData& t = *m_table;
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    if (f.rawType == 'M') {
        if (const auto text = t.memoText(t.fieldBytes(r, slot)))
            out += *text;
        return;
    }
    if (f.type == FieldType::Character && f.unusable.empty()) {
        bool replaced = false;
        t.codePage().appendDecoded(characterBytes(t.fieldBytes(r, slot)), out, &replaced);
        if (!replaced)
            return;
    }
    std::string problem;
    const Value v = decodeField(f, t.fieldBytes(r, slot), t.codePage(), &problem);
    if (!problem.empty())
        t.noteBadValue(r, slot, problem);
    if (f.type != FieldType::Character || !f.unusable.empty())
        out += v.toText();
}

namespace
{
// A key as an index holds it: in the table's code page (else as seek() approximates it), filled
// with blanks to the field's width.
struct WantedKey {
    std::string wanted; // trailing blanks dropped
    std::string padded;
    bool encoded = false;
    std::size_t at = 0;      // in the keys asked for
    std::uint64_t chunk = 0; // the first bytes of its sort key
};

bool printableAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

WantedKey wantedKey(const TableData& t, int slot, std::string_view key)
{
    WantedKey w;
    w.wanted = std::string(trimmedRight(key));
    const auto encoded = t.codePage().encode(w.wanted);
    w.encoded = encoded.has_value();
    if (encoded) {
        w.padded = *encoded;
    } else {
        for (char ch : w.wanted)
            w.padded += static_cast<unsigned char>(ch) < 0x80 ? ch : '?';
    }
    const std::size_t width = static_cast<std::size_t>(t.layout().fields[std::size_t(slot)].width);
    if (w.padded.size() < width)
        w.padded.resize(width, ' ');
    return w;
}
} // namespace

void Cursor::appendExact(std::size_t pos, const std::string& padded, const std::string& wanted,
                         bool encoded, std::vector<std::uint32_t>& out) const
{
    TableData& t = *m_table;
    const Index& ix = t.index(m_index);
    const int slot = ix.field();
    const OrderList& order = ix.order();
    std::string text;
    for (; pos < order.size(); ++pos) {
        const std::uint32_t r = order[pos];
        if (pos + 16 < order.size()) // index order jumps about the records
            __builtin_prefetch(t.fieldBytes(order[pos + 16], slot).data());
        // The same bytes are the same text, and plain ASCII is its own text; anything else is
        // read as text() reads it.
        const std::string_view bytes = t.fieldBytes(r, slot);
        if (encoded && bytes == padded) {
            out.push_back(r);
            continue;
        }
        if (encoded && printableAscii(bytes) && t.compareKey(bytes, padded) != 0)
            break;
        text.clear();
        appendTextOf(r, slot, text);
        if (text == wanted)
            out.push_back(r);
        else if (!sameIndexKey(text, wanted))
            break;
    }
}

RecordNumbers Cursor::recordsWithKey(std::string_view key) const
{
    TableData& t = table("find records by key");
    m_core->refresh(&t);
    if (m_index < 0)
        fail("Cannot find records by key in table " + m_name + ": no index is set.");
    const Index& ix = t.index(m_index);
    const WantedKey w = wantedKey(t, ix.field(), key);
    RecordNumbers found{t.generation(), {}};
    appendExact(ix.lowerBound(t, w.padded, -1), w.padded, w.wanted, w.encoded, found.records);
    return found;
}

std::vector<RecordNumbers> Cursor::recordsWithKeys(const std::vector<std::string>& keys) const
{
    TableData& t = table("find records by key");
    m_core->refresh(&t);
    if (m_index < 0)
        fail("Cannot find records by key in table " + m_name + ": no index is set.");
    const Index& ix = t.index(m_index);
    std::vector<WantedKey> wanted;
    wanted.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wanted.push_back(wantedKey(t, ix.field(), keys[i]));
        wanted.back().at = i;
        wanted.back().chunk = collation::keyChunk(t.codePage(), wanted.back().padded, 0);
    }
    // In the index's order, each found by galloping from where the one before it stands.
    std::sort(wanted.begin(), wanted.end(), [&](const WantedKey& a, const WantedKey& b) {
        if (a.chunk != b.chunk)
            return a.chunk < b.chunk;
        const int c = t.compareKey(a.padded, b.padded);
        return c != 0 ? c < 0 : a.at < b.at;
    });
    std::vector<RecordNumbers> found(keys.size(), RecordNumbers{t.generation(), {}});
    std::size_t from = 0;
    for (const WantedKey& w : wanted) {
        from = ix.lowerBoundFrom(t, w.padded, -1, from);
        appendExact(from, w.padded, w.wanted, w.encoded, found[w.at].records);
    }
    return found;
}

std::vector<std::int64_t> Cursor::recordsNow(const RecordNumbers& records,
                                             const char* operation) const
{
    const TableData& t = *m_table;
    std::vector<std::int64_t> now;
    now.reserve(records.records.size());
    for (const std::uint32_t n : records.records) {
        std::int64_t r = n;
        if (records.generation != t.generation()) {
            r = records.generation == 0 || records.generation > t.generation()
                    ? -1
                    : t.relocate(r, records.generation);
            if (r < 0)
                fail(std::string("Cannot ") + operation + " of table " + m_name + ": " +
                     ChangedElsewhere);
        }
        if (r >= t.physicalCount() || t.isDeleted(r))
            fail(std::string("Cannot ") + operation + " of table " + m_name +
                 ": one of them has been deleted.");
        now.push_back(r);
    }
    return now;
}

std::vector<std::string> Cursor::texts(const RecordNumbers& records, std::string_view field) const
{
    table("read a field");
    const int slot = fieldSlot(field);
    std::vector<std::string> out;
    out.reserve(records.records.size());
    for (const std::int64_t r : recordsNow(records, "read the records")) {
        out.emplace_back();
        appendTextOf(r, slot, out.back());
    }
    return out;
}

void Cursor::setFieldIn(const RecordNumbers& records, std::string_view field, const Value& value)
{
    refreshRefusal("save the records");
    ensureWritable("save the records");
    WriteScope scope(*m_core); // brings the table up to date with other programs first
    TableData& t = *m_table;
    ensureWritable("save the records");
    const int slot = fieldSlot(field);
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    const std::string bytes = encodeField(f, value, t.codePage(), m_name);
    t.writeField(recordsNow(records, "save the records"), slot, bytes);
    scope.done();
}

std::shared_ptr<const TextColumn> Cursor::textColumn(std::size_t field, bool letters)
{
    TableData& t = table("read a column");
    m_core->refresh(&t);
    const auto& fields = t.layout().fields;
    if (field >= fields.size())
        fail("Cannot read field number " + std::to_string(field + 1) + " of table " + m_name +
             ": it has " + std::to_string(fields.size()) + " fields.");
    const FieldLayout& f = fields[field];
    // What appendText reads straight from the record's bytes, and nothing else.
    if (f.type != FieldType::Character || f.rawType == 'M' || !f.unusable.empty() ||
        m_editMode != EditMode::None)
        return nullptr;
    const int slot = static_cast<int>(field);
    // The index first: records added in a batch join it now, and the version moves.
    const OrderList* order = m_index >= 0 ? &t.index(m_index).order() : nullptr;
    std::shared_ptr<const TextColumn>& kept = t.textColumn(m_index, slot);
    if (!kept || kept->version() != t.version()) {
        kept.reset(); // the old one's memory before the new one's
        auto made = std::make_shared<TextColumn>(t.version(), letters);
        std::string& texts = made->textBuffer();
        const auto each = [&](std::int64_t r) {
            appendTextOf(r, slot, texts);
            return made->endRow();
        };
        // Room for the texts as long as those of a few records spread over the table.
        const auto reserve = [&](std::size_t rows) {
            std::size_t sampled = 0, bytes = 0;
            for (std::int64_t r = 0; r < t.physicalCount();
                 r += std::max<std::int64_t>(1, t.physicalCount() / 64), ++sampled)
                bytes += characterBytes(t.fieldBytes(r, slot)).size();
            made->reserve(rows, sampled == 0 ? 0 : rows * (bytes / sampled + 4) * 5 / 4);
        };
        if (order) {
            reserve(order->size());
            for (std::size_t pos = 0; pos < order->size(); ++pos) {
                if (pos + 8 < order->size()) // index order jumps about the records
                    __builtin_prefetch(t.fieldBytes((*order)[pos + 8], slot).data());
                if (!each((*order)[pos]))
                    return nullptr;
            }
        } else {
            reserve(static_cast<std::size_t>(t.liveCount()));
            for (std::int64_t r = 0; r < t.physicalCount(); ++r)
                if (!t.isDeleted(r) && !each(r))
                    return nullptr;
        }
        kept = std::move(made);
    }
    m_noMatch = false;
    clearPosition(true);
    return kept;
}

std::vector<FieldDef> Cursor::fields() const
{
    std::vector<FieldDef> out;
    for (const auto& f : table("list the fields").layout().fields)
        out.push_back({f.name, f.type, f.width, f.decimals});
    return out;
}

const CodePage& Cursor::codePage() const
{
    return table("read the code page").codePage();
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
    out.append(digits, std::to_chars(digits, digits + sizeof digits, record).ptr);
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

std::int64_t Cursor::bookmarkedRecord(const std::string& bookmark) const
{
    const TableData& t = *m_table;
    std::int64_t r = -1;
    std::uint64_t generation = 1;
    const char* end = bookmark.data() + bookmark.size();
    const char* p = bookmark.size() >= 2 && bookmark[0] == 'R'
                        ? std::from_chars(bookmark.data() + 1, end, r).ptr
                        : nullptr;
    if (p && p != end && *p == '.' && p + 1 != end)
        p = std::from_chars(p + 1, end, generation).ptr;
    if (p != end || r < 0 || generation == 0 || generation > t.generation())
        fail("Table " + m_name + " has no record for the bookmark \"" + bookmark + "\".");
    r = t.relocate(r, generation);
    if (r < 0)
        fail("Cannot go back to the record of table " + m_name + ": " + ChangedElsewhere);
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
    return bookmarkText(m_lastModified, m_table->generation());
}

std::string Cursor::verify() const
{
    if (!m_table)
        return m_editMode == EditMode::None ? std::string() : "a closed cursor is editing";
    if (std::string broken = m_table->verify(); !broken.empty())
        return "table " + m_name + ": " + broken;
    const TableData& t = *m_table;
    if (m_record < -1 || m_record >= t.physicalCount())
        return "the current record " + std::to_string(m_record) + " is not one of the table's";
    if (m_index >= static_cast<int>(t.indexCount()) ||
        (m_index >= 0 && !sameName(t.indexName(m_index), m_indexName)) ||
        (m_index < 0 && !m_indexName.empty()))
        return "the index slot " + std::to_string(m_index) + " is not index " + m_indexName;
    if (m_record >= 0 && m_index >= 0 && m_version != 0 && m_version == t.version() &&
        !t.isDeleted(m_record)) {
        const OrderList& order = m_table->index(m_index).order();
        if (m_pos >= order.size() || order[m_pos] != static_cast<std::uint32_t>(m_record))
            return "the place kept in index " + m_indexName + " is not the current record's";
    }
    if (m_editMode == EditMode::Adding && m_editRecord != -1)
        return "a record being added names record " + std::to_string(m_editRecord);
    if (m_editMode != EditMode::None && m_editLayout == t.layoutStamp() &&
        m_buffer.size() != t.layout().recordLength)
        return "the record being edited is not a record's length";
    return {};
}

void Cursor::close()
{
    detach();
    m_table.reset();
    m_core.reset();
    m_editMode = EditMode::None;
}

AppendBatch::AppendBatch(Cursor& cursor) : m_table(cursor.m_table)
{
    cursor.table("add records");
    m_table->deferIndexInserts();
}

AppendBatch::~AppendBatch()
{
    m_table->endDeferredInserts();
}

} // namespace store
