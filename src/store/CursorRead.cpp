// Reading fields: one value, a text into a buffer, a key's records without moving, a column.
#include "Cursor.h"

#include "CatalogueCore.h"
#include "ExactKey.h"
#include "FieldShares.h"
#include "StoreError.h"
#include "TextColumn.h"

#include <algorithm>

namespace store
{

// Reads fields as values or text for the current record, for records found by key and for a whole
// column. Reads of the current record turn a name or number into a layout slot and end in fieldAt
// or appendTextAt, while reads by record number go through appendTextOf, which looks at neither
// position nor edit state. Key searches refresh the table first and stamp the record numbers with
// its generation, and recordsNow must check or relocate those numbers before they are used again.
// Where the code page has to replace bytes, the record is decoded a second time so that the table
// can note the bad value.
Value Cursor::field(std::string_view name) const
{
    return fieldAt(fieldSlot(name), name);
}

Value Cursor::field(std::size_t field) const
{
    const TableData& t = table("read a field");
    // numberedField refuses a number past the last field before fieldAt runs, so fieldAt can index
    // the layout unchecked.
    return fieldAt(static_cast<int>(field), numberedField(t, field).name);
}

// Fields are numbered from 0 here but from 1 in the message: asking for 5 in a table of 5 fields
// reports field number 6.
const FieldLayout& Cursor::numberedField(const TableData& t, std::size_t field) const
{
    const auto& fields = t.layout().fields;
    if (field >= fields.size())
        fail("Cannot read field number " + std::to_string(field + 1) + " of table " + m_name +
             ": it has " + std::to_string(fields.size()) + " fields.");
    return fields[field];
}

// The slot must already be valid; the name serves only the error text of ensureCurrent. Outside an
// edit the value comes from the stored record, during one from m_buffer, except for a memo.
Value Cursor::fieldAt(int slot, std::string_view name) const
{
    TableData& t = table("read a field");
    ensureCurrent("read field", name);
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    noteRead(f);
    if (f.rawType == 'M') { // the text stands in the memo file; editing never changes it
        const auto text = t.memoText(t.fieldBytes(m_record, slot));
        return text ? Value(*text) : Value();
    }
    if (m_editMode != EditMode::None) {
        // The buffer is cut by the offset and width of the present layout, so it must have been
        // filled under that same layout. Otherwise this raises an error instead of returning bytes
        // from the wrong place.
        ensureSameLayout();
        return decodeField(f,
                           std::string_view(m_buffer).substr(static_cast<std::size_t>(f.offset),
                                                             static_cast<std::size_t>(f.width)),
                           t.codePage());
    }
    // A bad value does not stop the read: it comes back as null or with bytes replaced, and the
    // table is told which record and slot held it.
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

void Cursor::appendTextOn(std::size_t field, std::string& out) const
{
    const TableData& t = table("read a field");
    appendTextAt(static_cast<int>(field), numberedField(t, field).name, out);
}

// Callers must have gone through table() first, since m_table is used here without a check. Text
// is added to the end of out, whose earlier content stays.
void Cursor::appendTextAt(int slot, std::string_view name, std::string& out) const
{
    TableData& t = *m_table;
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    noteRead(f);
    // The short way needs stored bytes that are the text itself and no edit under way, because
    // during an edit the current value is in m_buffer, which only fieldAt reads.
    if (textIsItsBytes(f) && m_editMode == EditMode::None) {
        if (m_record < 0 || m_record >= t.physicalCount() || t.isDeleted(m_record))
            ensureCurrent("read field", name); // says why it cannot be read
        bool replaced = false;
        t.codePage().appendFieldText(t.fieldBytes(m_record, slot), out, &replaced);
        // The text, replacements included, is already in out. The value returned here is dropped,
        // and the call is made only for the note that fieldAt leaves with the table.
        if (replaced)
            fieldAt(slot, name); // notes the warning
        return;
    }
    out += fieldAt(slot, name).toText();
}

// Gives the stored text of record r wherever the cursor stands, even during an edit. Nothing
// checks r or slot here, so the caller must pass a record within the table and a valid slot.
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
        t.codePage().appendFieldText(t.fieldBytes(r, slot), out, &replaced);
        // With replaced bytes the text is already in out, yet the code goes on to decodeField to
        // learn what was wrong. The last test then keeps a usable character field from being added
        // twice.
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
    // False when the code page cannot hold the key. The padded form is then only an approximation,
    // and equal bytes do not prove equal text.
    bool encoded = false;
    std::size_t at = 0;      // in the keys asked for
    std::uint64_t chunk = 0; // the first bytes of its sort key
};

// Bytes from 0x80 up fail in either case: where char is signed they are negative and fail the
// first test, where it is unsigned they fail the second.
bool printableAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Trailing blanks go before encoding, so "AB" and "AB  " ask for the same key, and in a field 5
// wide both are padded to "AB" and three blanks.
WantedKey wantedKey(const TableData& t, int slot, std::string_view key)
{
    WantedKey w;
    w.wanted = std::string(trimmedRight(key));
    const auto encoded = t.codePage().encode(w.wanted);
    w.encoded = encoded.has_value();
    if (encoded) {
        w.padded = *encoded;
    } else {
        // The replacement goes byte by byte, so a character that takes two bytes in UTF-8 becomes
        // two question marks.
        for (char ch : w.wanted)
            w.padded += static_cast<unsigned char>(ch) < 0x80 ? ch : '?';
    }
    const std::size_t width = static_cast<std::size_t>(t.layout().fields[std::size_t(slot)].width);
    // A key longer than the field is left at its full length and not cut, as cutting it could make
    // it match a shorter stored text.
    if (w.padded.size() < width)
        w.padded.resize(width, ' ');
    return w;
}
} // namespace

// Walks the index from pos, which must be where keys equal to padded begin, and collects the
// records whose text is exactly wanted. Different texts can share one index key, so a mismatch
// alone does not end the walk; only a text with another key does.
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
        // For plain ASCII the comparison alone shows that the run of equal keys is over, without
        // decoding. Bytes that differ but compare equal go on to the text test below.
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

// Leaves the cursor where it is. The refresh comes before the search so that the record numbers
// and the generation stamped on them describe the same state of the table; no match gives an empty
// list.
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

// The answer at place i belongs to keys[i], whatever order the search runs in. A key asked for
// twice gets its full list both times.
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
        // The integer chunks settle most orderings cheaply, and the full comparison is needed only
        // when they are equal. Both must agree with the index's order, or the forward search below
        // would miss keys.
        if (a.chunk != b.chunk)
            return a.chunk < b.chunk;
        const int c = t.compareKey(a.padded, b.padded);
        return c != 0 ? c < 0 : a.at < b.at;
    });
    std::vector<RecordNumbers> found(keys.size(), RecordNumbers{t.generation(), {}});
    std::size_t from = 0;
    for (const WantedKey& w : wanted) {
        // Searching on from the previous start works only because the keys are sorted. appendExact
        // moves its own copy of the position, so from stays at the start of a run and a repeated
        // key finds the same records again.
        from = ix.lowerBoundFrom(t, w.padded, -1, from);
        appendExact(from, w.padded, w.wanted, w.encoded, found[w.at].records);
    }
    return found;
}

// Turns record numbers kept from an earlier search into today's numbers, in the same order. A
// single record that is gone fails the whole call, so the result is never shorter than the input.
std::vector<std::int64_t> Cursor::recordsNow(const RecordNumbers& records,
                                             const char* operation) const
{
    const TableData& t = *m_table;
    std::vector<std::int64_t> now;
    now.reserve(records.records.size());
    for (const std::uint32_t n : records.records) {
        std::int64_t r = n;
        if (records.generation != t.generation()) {
            // Numbers can be relocated only from an older generation. With the table at 5, those
            // stamped 3 are relocated, while those stamped 0 or 6 are refused.
            r = records.generation == 0 || records.generation > t.generation()
                    ? -1
                    : t.relocate(r, records.generation);
            if (r < 0)
                fail(std::string("Cannot ") + operation + " of table " + m_name + ": " +
                     ChangedElsewhere);
        }
        // Checked even when the generation is unchanged, since a record can be marked deleted
        // without its number moving.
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
        // Each text is built in place at the end of the list, so texts line up one for one with
        // the records asked for.
        out.emplace_back();
        appendTextOf(r, slot, out.back());
    }
    return out;
}

// A null result means that the column has to be read another way; a closed table or a bad field
// number is reported as an error by the calls above.
TableData* Cursor::tableForColumn(std::size_t field)
{
    TableData& t = table("read a column");
    m_core->refresh(&t);
    const FieldLayout& f = numberedField(t, field);
    // What appendText reads straight from the record's bytes, and nothing else.
    if (!textIsItsBytes(f) || m_editMode != EditMode::None)
        return nullptr;
    return &t;
}

// Returns the column in index order, or in record order when no index is set, and null when it
// cannot be built whole. The table keeps it per index and field, and it is used again until the
// table's version changes.
std::shared_ptr<const TextColumn> Cursor::textColumn(std::size_t field, bool letters)
{
    TableData* column = tableForColumn(field);
    if (!column)
        return nullptr;
    TableData& t = *column;
    const int slot = static_cast<int>(field);
    // The index first: records added in a batch join it now, and the version moves.
    const OrderList* order = m_index >= 0 ? &t.index(m_index).order() : nullptr;
    std::shared_ptr<const TextColumn>& kept = t.textColumn(m_index, slot);
    if (!kept || kept->version() != t.version()) {
        kept.reset(); // the old one's memory before the new one's
        // Room for the texts as long as those of a few records spread over the table.
        std::size_t sampled = 0, bytes = 0;
        // Steps through the table in about 64 strides: 6400 records are sampled every 100th, and a
        // table of fewer than 128 record by record. The step is at least 1, or a small table would
        // loop for ever.
        for (std::int64_t r = 0; r < t.physicalCount();
             r += std::max<std::int64_t>(1, t.physicalCount() / 64), ++sampled)
            bytes += characterBytes(t.fieldBytes(r, slot)).size();
        // An allowance of 4 bytes a row and then a quarter more: an average of 12 gives (12 + 4) *
        // 5 / 4 = 20. An empty table gives 0 and avoids a division by zero.
        const std::size_t rowBytes = sampled == 0 ? 0 : (bytes / sampled + 4) * 5 / 4;
        const unsigned threads = order ? shareThreadsFor(std::ssize(*order)) : 1;
        if (threads > 1) {
            kept = columnInShares(*order, slot, letters, threads, rowBytes);
            if (!kept)
                return nullptr;
        } else {
            auto made = std::make_shared<TextColumn>(t.version(), letters);
            std::string& texts = made->textBuffer();
            const auto each = [&](std::int64_t r) {
                appendTextOf(r, slot, texts);
                return made->endRow();
            };
            if (order) {
                made->reserve(order->size(), order->size() * rowBytes);
                for (std::size_t pos = 0; pos < order->size(); ++pos) {
                    if (pos + 8 < order->size()) // index order jumps about the records
                        __builtin_prefetch(t.fieldBytes((*order)[pos + 8], slot).data());
                    // A row that cannot be added abandons the column. Nothing partial is kept,
                    // because kept was emptied above and is filled only after the last row.
                    if (!each((*order)[pos]))
                        return nullptr;
                }
            } else {
                const auto rows = static_cast<std::size_t>(t.liveCount());
                made->reserve(rows, rows * rowBytes);
                for (std::int64_t r = 0; r < t.physicalCount(); ++r)
                    if (!t.isDeleted(r) && !each(r))
                        return nullptr;
            }
            kept = std::move(made);
        }
    }
    // Reached only when a column is returned; the null returns above skip this.
    m_noMatch = false;
    clearPosition(true);
    return kept;
}

bool Cursor::readsAsItsBytes(std::size_t field) const
{
    return textIsItsBytes(numberedField(table("read a field"), field));
}

// Unlike readsAsItsBytes this checks nothing: the table must be open and the slot valid.
bool Cursor::readsStraight(int slot) const
{
    return textIsItsBytes(m_table->layout().fields[static_cast<std::size_t>(slot)]);
}

// Each share fills its own part, and the parts are then joined into one column. The result is null
// if the reading was stopped or a join failed.
std::shared_ptr<TextColumn> Cursor::columnInShares(const OrderList& records, int slot, bool letters,
                                                   unsigned threads, std::size_t rowBytes) const
{
    const TableData& t = *m_table;
    const CodePage& codePage = t.codePage();
    const FieldLetters keys(codePage);
    auto made = std::make_shared<TextColumn>(t.version(), letters);
    made->reserve(records.size(), records.size() * rowBytes);
    bool whole = true; // cleared by a join whose rows would not fit
    std::vector<std::uint32_t> replaced;
    const bool notStopped = readFieldInShares(
        t, slot, records, threads, replaced,
        [&](std::size_t rows) {
            // The parts carry version 0 because they are only joined and dropped; the table's
            // version is on the column that receives them.
            TextColumn part(0, letters);
            part.reserve(rows, rows * rowBytes);
            return part;
        },
        [&codePage, &keys](TextColumn& part, std::string_view bytes, bool& notRead) {
            codePage.appendFieldText(bytes, part.textBuffer(), &notRead);
            return part.endRow(bytes, keys);
        },
        [&](TextColumn& part) { whole = made->appendRows(part) && whole; });
    whole = whole && notStopped;
    std::string text;
    // The column already has these texts. Each is read into a scratch string only so that
    // appendTextOf notes the bad value.
    for (const std::uint32_t r : replaced) { // read again here, where the table notes why
        text.clear();
        appendTextOf(r, slot, text);
    }
    return whole ? made : nullptr;
}

// rawType and unusable are left out, so a caller cannot tell a memo from a character field here.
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

} // namespace store
