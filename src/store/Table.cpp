/*
 * Holds a dBASE table's records in memory, in step with its file, and answers reads, edits, undo
 * and index look-ups from there. A load gathers all it learns of the file in a local Read and then
 * either keeps memory as it is, lets the indexes follow a few changed records, or names the
 * indexes anew for sorting on first use. Edits go through the same in-memory steps, with undo
 * copies taken before bytes are overwritten. Each reload or catch-up also leaves a step in a short
 * history, by which a record number from an earlier generation is carried to the present one.
 * Damage, and fields that cannot be kept, do not stop reading but leave a text that says why
 * writes are refused.
 */
#include "Table.h"

#include "Collation.h"
#include "IndexSort.h"
#include "RecordMatch.h"
#include "StoreError.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace store
{

namespace
{

// The file of the table's name with another ending ("BANDS.cpg" beside "BANDS.dbf"), found
// without regard to case: its name in the folder.
std::optional<std::string> fileBeside(FileSystem& fs, const std::string& path,
                                      const std::string& ending)
{
    // Only the last ending is cut, so "A.B.dbf" gives "A.B"; a name without a dot is used whole.
    std::string base = fileNameOf(path);
    if (const auto dot = base.find_last_of('.'); dot != std::string::npos)
        base = base.substr(0, dot);
    // The folder is listed rather than the name opened directly, because on a file system that
    // tells case apart "bands.CPG" would otherwise be missed. The first match in listing order
    // wins.
    for (const auto& name : fs.list(folderOf(path)))
        if (sameName(name, base + ending))
            return name;
    return std::nullopt;
}

// The .cpg file beside a table, found without regard to case.
std::optional<CodePage> codePageFromCpg(FileSystem& fs, const std::string& path)
{
    const auto name = fileBeside(fs, path, ".cpg");
    if (!name)
        return std::nullopt;
    auto file = fs.open(joinPath(folderOf(path), *name), FileSystem::Access::Read);
    // At most 64 bytes are looked at, however large the file is, and the text is then cut to what
    // was really read so that no padding zeros reach the parser.
    std::string text(std::min<std::uint64_t>(file->size(), 64), '\0');
    text.resize(file->readAt(0, text.data(), text.size()));
    return CodePage::byCpgText(text);
}

// The catalogue's tables must have the fields the windows read and write, each once, of the
// type and width they expect; otherwise a write could put blanks over what could not be read.
void checkFields(const std::string& table, const DbfLayout& layout, const std::string& fileName,
                 std::vector<std::string>& warnings, std::vector<std::string>& refusals)
{
    // Each field is compared with those before it and the search stops at the first match, so a
    // name standing three times gives two warnings, one for the second and one for the third.
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        for (std::size_t j = 0; j < i; ++j)
            if (sameName(layout.fields[j].name, f.name)) {
                warnings.push_back(fileName + ": the field name " + f.name +
                                   " stands twice; the first is used.");
                refusals.push_back("the field name " + f.name + " stands twice");
                break;
            }
        if (!f.unusable.empty())
            refusals.push_back(f.unusable);
    }
    // A table the schema does not know has passed all its checks here: there is nothing to compare
    // its fields with.
    const TableDef* def = schema::findTable(table);
    if (!def)
        return;
    for (const FieldDef& want : def->fields) {
        const int slot = layout.fieldIndex(want.name);
        const std::string expected = std::string(1, static_cast<char>(want.type)) + ", " +
                                     std::to_string(want.width) + " wide";
        // A missing field both warns and refuses writes; the loop goes on, so that one message can
        // list all that is wrong rather than the first thing only.
        if (slot < 0) {
            warnings.push_back(fileName + ": the field " + want.name +
                               " is missing (the catalogue needs it: " + expected + ").");
            refusals.push_back("the field " + want.name + " is missing");
            continue;
        }
        // Type and width must match exactly; a different number of decimals is let through.
        const FieldLayout& f = layout.fields[static_cast<std::size_t>(slot)];
        if (f.type != want.type || f.width != want.width) {
            // The raw type byte comes from the file and may be unprintable, hence the detour
            // before it goes into a message.
            const std::string found =
                printable(std::string(1, f.rawType)) + ", " + std::to_string(f.width) + " wide";
            warnings.push_back(fileName + ": the field " + want.name + " is " + found +
                               " where the catalogue needs " + expected + ".");
            refusals.push_back("the field " + want.name + " is " + found + ", not " + expected);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TableData

TableData::TableData(std::string name, std::string path)
    : m_name(std::move(name)), m_path(std::move(path))
{
}

namespace
{

// With sameHeaderLength false, two headers that differ only in their length still count as equal:
// the fields then lie at the same offsets within a record, though the records start elsewhere in
// the file. Names are compared exactly here, letter case included.
bool sameFields(const DbfLayout& a, const DbfLayout& b, bool sameHeaderLength = true)
{
    if (a.recordLength != b.recordLength ||
        (sameHeaderLength && a.headerLength != b.headerLength) ||
        a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const auto& x = a.fields[i];
        const auto& y = b.fields[i];
        if (x.name != y.name || x.rawType != y.rawType || x.offset != y.offset ||
            x.width != y.width || x.decimals != y.decimals)
            return false;
    }
    return true;
}

// The header's update date and record count: what a writer changes even when the file's size
// and times would not tell.
constexpr int StampedHeaderBytes = dbf::RecordCountOffset + 4 - dbf::UpdateYearOffset;

std::string cpgName(const CodePage& cp)
{
    // 65001 is the Windows number for UTF-8; any other page is named by its number, as 1252 gives
    // "Windows-1252".
    return cp.number() == 65001 ? std::string("UTF-8") : "Windows-" + std::to_string(cp.number());
}

} // namespace

// What one read of the file found, before anything in memory changes.
struct TableData::Read {
    // The open file is kept and handed to the table after a load, so the bytes read and the later
    // stamps come from one and the same file, even if the path is replaced meanwhile.
    std::unique_ptr<File> file;
    FileStamp stamp;
    std::uint64_t size = 0;
    std::string fileName; // printable, for messages
    std::string header;
    DbfLayout layout;
    CodePage codePage = CodePage::windows1252();
    RecordBytes data;
    std::int64_t available = 0; // whole records the file holds
    // Starts as the header's count and is lowered when the file holds fewer records or an end
    // marker comes sooner; available stays as the file's size gave it.
    std::int64_t count = 0;
    std::int64_t live = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> notes; // of those, what another tool chose rather than damage
    // One entry is enough to refuse writes; the entries are joined into one sentence by
    // damageRefusal.
    std::vector<std::string> refusals;
};

void TableData::readLayout(FileSystem& fs, Read& read) const
{
    // Fills the file, stamp, header and layout parts of Read, which the later steps rely on.
    // Nothing in the table itself changes, so an exception leaves memory as it was.
    read.file = fs.open(m_path, FileSystem::Access::Read);
    read.stamp = read.file->stamp(); // before the read: a write during it shows later
    read.size = read.file->size();
    read.fileName = printable(fileNameOf(m_path));
    std::string head(std::min<std::uint64_t>(read.size, dbf::HeaderSize), '\0');
    read.file->readAt(0, head.data(), head.size());
    if (head.size() < dbf::HeaderSize)
        throw StoreError("Cannot open table \"" + read.fileName +
                         "\": the file is too short to be a dBASE table.");
    const std::uint16_t headerLength = readU16(head, dbf::HeaderLengthOffset);
    // One byte more than stated, to notice a header length that is one short.
    read.header.assign(std::min<std::uint64_t>(
                           read.size, std::max<std::uint64_t>(headerLength, dbf::HeaderSize) + 1),
                       '\0');
    // Cut to the bytes really read, so that the parser does not take padding for header data if
    // the file shrank since its size was asked.
    read.header.resize(read.file->readAt(0, read.header.data(), read.header.size()));
    read.layout = parseHeader(read.header, read.size, read.fileName, read.warnings);
}

// The GIS convention: a .cpg file beside the table names its code page and wins over the
// language byte (GDAL writes by the .cpg); a disagreement is worth a warning.
void TableData::readCodePage(FileSystem& fs, Read& read) const
{
    // The order of choice is the .cpg file, then the language byte, then the Windows-1252 that
    // Read starts with. A language byte of zero with no .cpg file falls to that last choice
    // without a warning, as it states nothing.
    const auto byByte = CodePage::byLanguageByte(read.layout.language);
    if (auto byCpg = codePageFromCpg(fs, m_path)) {
        read.codePage = *byCpg;
        if (byByte && byByte->number() != byCpg->number()) {
            read.warnings.push_back(read.fileName + ": the language byte says " + cpgName(*byByte) +
                                    " but the .cpg file beside it says " + cpgName(*byCpg) +
                                    "; the text is read as " + cpgName(*byCpg) + ".");
            // Every note is also a warning with the same text, so a reader of the notes can tell
            // which warnings are a matter of choice.
            read.notes.push_back(read.warnings.back());
        }
    } else if (byByte) {
        read.codePage = *byByte;
    } else if (read.layout.language != 0) {
        read.warnings.push_back(read.fileName + ": unknown language byte " +
                                std::to_string(read.layout.language) + ", read as Windows-1252.");
    }
}

// How many records to read, and what the header and the file's size disagree on.
void TableData::countRecords(Read& read)
{
    const DbfLayout& layout = read.layout;
    // The subtraction is unsigned and the next step divides, so the header length must not exceed
    // the file's size and the record length must not be zero.
    const std::uint64_t dataBytes = read.size - layout.headerLength;
    read.available = static_cast<std::int64_t>(dataBytes / layout.recordLength);
    read.count = layout.statedRecords;
    // With a header that counts 10 records of 50 bytes and 430 bytes of data, 8 whole records are
    // available: the count drops to 8, with a warning here and a refusal of writes below.
    if (read.count > read.available) {
        read.warnings.push_back(read.fileName + ": the header counts " +
                                std::to_string(read.count) + " records but the file holds " +
                                std::to_string(read.available) + "; the readable ones are used.");
        read.count = read.available;
    } else if (read.count < read.available) {
        // The header is the commit point: data beyond its count was never completed.
        const std::uint64_t extra =
            dataBytes - static_cast<std::uint64_t>(read.count) * layout.recordLength;
        // A single byte beyond the records is normal, since dBASE files usually end with an
        // end-of-file marker. With 10 counted records of 50 bytes, 501 bytes of data pass quietly
        // and 502 give a warning.
        if (extra > 1)
            read.warnings.push_back(read.fileName + ": the file holds data beyond the " +
                                    std::to_string(read.count) +
                                    " records its header counts; it is ignored.");
    }
    // The header's own number is compared, since the count in Read may just have been lowered to
    // what is available and would no longer show the difference.
    if (layout.statedRecords > read.available)
        read.refusals.push_back("its header counts " + std::to_string(layout.statedRecords) +
                                " records but the file holds only " +
                                std::to_string(read.available));
    if (!layout.knownVersion)
        read.refusals.push_back("its version byte is not one this program knows");
    // Another program's appends it has not counted yet (LibreOffice's driver counts them when
    // it closes the table): an append here would land on them.
    if (read.available > static_cast<std::int64_t>(layout.statedRecords))
        read.refusals.push_back(
            "the file holds " +
            (read.available - layout.statedRecords == 1
                 ? std::string("a whole record")
                 : std::to_string(read.available - layout.statedRecords) + " whole records") +
            " beyond the " + std::to_string(layout.statedRecords) +
            " its header counts (another program, such as LibreOffice Base, may "
            "still be adding them: close the table there)");
}

// The records, their deletion flags looked at (an end marker, holes, unknown flags), and the
// fields the catalogue needs.
void TableData::readRecordBytes(Read& read) const
{
    const DbfLayout& layout = read.layout;
    const std::size_t len = layout.recordLength;
    const std::size_t bytes = static_cast<std::size_t>(read.count) * len; // the file holds them
    // Mapping is a wish, not a promise: when it yields no mapped bytes, a buffer of the full size
    // is made and filled below instead.
    if (m_mapRecords)
        read.data = RecordBytes::mapped(*read.file, layout.headerLength, bytes);
    if (!read.data.isMapped())
        read.data = RecordBytes(bytes);
    // Mapped bytes only need their flags looked at; for a buffer, reading the records and looking
    // at their flags is one pass. Either way the work may be split among threads, in numbers
    // chosen from the amount.
    const RecordFlags flags =
        read.data.isMapped()
            ? readFlags(read.data.data(), read.count, len, indexsort::threadsFor(read.count))
            : readRecordsAndFlags(*read.file, layout.headerLength, read.data, len,
                                  readThreadsFor(read.count, bytes));
    // The file can shrink between the size query and this read. The count and buffer are cut
    // together, because later code finds record r at r times the record length and relies on both
    // agreeing.
    if (!flags.endMarker && flags.count < read.count) { // the file ended sooner
        read.count = flags.count;
        read.data.resize(static_cast<std::size_t>(read.count) * len);
    }
    if (flags.endMarker) {
        // The flags' count is the number of records before the marker, and people count from one:
        // 5 good records put the marker where record 6 should begin.
        const std::string at = std::to_string(flags.count + 1);
        read.warnings.push_back(read.fileName + ": an end-of-file marker stands where record " +
                                at + " should begin; the records before it are used.");
        read.refusals.push_back("its header counts " + std::to_string(layout.statedRecords) +
                                " records, but an end-of-file marker stands where record " + at +
                                " should begin");
        read.count = flags.count;
        read.data.resize(static_cast<std::size_t>(read.count) * len);
    }
    read.live = flags.live;
    if (flags.oddFlags)
        read.warnings.push_back(read.fileName +
                                ": some records have an unknown deletion flag; read as live.");
    if (flags.holes > 0) {
        read.warnings.push_back(read.fileName + ": " + std::to_string(flags.holes) +
                                " records hold nothing but zero bytes; they are skipped.");
        read.refusals.push_back(std::to_string(flags.holes) +
                                " of its records hold nothing but zero bytes");
    }
    // Comes last, so that the fields' problems follow the file's own in both lists.
    checkFields(m_name, layout, read.fileName, read.warnings, read.refusals);
}

std::string TableData::damageRefusal(const Read& read) const
{
    // An empty text means that writes are not refused; load compares this text with the earlier
    // one to see whether the damage is still the same.
    if (read.refusals.empty())
        return {};
    std::string text = "Cannot write to table \"" + read.fileName + "\": ";
    for (std::size_t i = 0; i < read.refusals.size(); ++i)
        text += (i ? "; " : "") + read.refusals[i];
    text += ". Nothing was written; the table can still be read. Run "
            "\"brellon-catalogue check " +
            printable(folderOf(m_path)) +
            "\" to see its problems, and repair it with a dBASE tool before "
            "writing to it.";
    return text;
}

// Fields of a kind the engine does not keep (memo fields, other types) refuse every write; a
// memo file beside the table gives the memo fields' texts.
void TableData::openFieldsNotKept(FileSystem& fs, Read& read)
{
    // Works on the table's own layout, not the one in Read, so load must have moved the new layout
    // in first. An earlier memo file is let go before anything else, since the new layout may have
    // no memo fields.
    m_memo.reset();
    std::vector<std::string> memoFields, otherFields;
    for (const auto& f : m_layout.fields) {
        if (f.rawType == 'M')
            memoFields.push_back(f.name);
        else if (f.rawType != 'C' && f.rawType != 'N' && f.rawType != 'F' && f.rawType != 'D' &&
                 f.rawType != 'L')
            otherFields.push_back(f.name + " (type '" + std::string(1, f.rawType) + "')");
    }
    if (!memoFields.empty())
        m_memo = MemoFile::open(fs, m_path, fileBeside(fs, m_path, ".dbt"), m_layout, read.warnings,
                                read.notes);
    if (memoFields.empty() && otherFields.empty())
        return;
    std::string list;
    for (const auto& n : memoFields)
        list += (list.empty() ? "" : ", ") + n + " (a memo field)";
    for (const auto& n : otherFields)
        list += (list.empty() ? "" : ", ") + n;
    // The plural follows the number of fields of both kinds together: a memo field NOTES and a
    // field PIC of type G give "its fields NOTES (a memo field), PIC (type 'G') hold".
    m_writeRefusal = "Cannot change table " + m_name + ": its field" +
                     (memoFields.size() + otherFields.size() > 1 ? "s " : " ") + list +
                     (memoFields.size() + otherFields.size() > 1 ? " hold" : " holds") +
                     " data this program does not keep, and a write would damage it. "
                     "The table can be read but not changed here.";
}

// After a load that found other bytes: when every record stayed in place and only a few changed
// or were appended (another dBASE tool's edits), the indexes follow those records rather than
// being sorted again. False when they must be sorted anew. `read` holds the file's records.
bool TableData::keepIndexes(Read& read, RecordBytes& old, std::int64_t oldCount,
                            const std::vector<std::uint32_t>& map, bool sameLayout,
                            bool heldChanges)
{
    // Each such record costs a few searches of each index: many of them cost more than a sort.
    const std::size_t limit = static_cast<std::size_t>(oldCount / 256) + 64;
    const std::int64_t count = m_count;
    // The limit covers changed and appended records together: 10000 old records give 39 + 64 =
    // 103, so 100 changed and 3 appended pass and one more does not. Fewer records than before
    // always fail, and that test must stand before the cast, where a negative difference would
    // become huge.
    bool inPlace = sameLayout && !heldChanges && count >= oldCount &&
                   static_cast<std::size_t>(count - oldCount) <= limit;
    std::vector<std::int64_t> changed;
    for (std::size_t i = 0; inPlace && i < map.size(); ++i) {
        // A record with no match counts as changed in place. Had one been dropped instead, the
        // records after it would map to lower numbers, and the test below would end the attempt at
        // the first of them.
        if (map[i] == Gone)
            changed.push_back(static_cast<std::int64_t>(i));
        inPlace = (map[i] == i || map[i] == Gone) &&
                  changed.size() + static_cast<std::size_t>(count - oldCount) <= limit;
    }
    // Up to here nothing has been altered, so the caller can go on to name the indexes anew.
    if (!inPlace)
        return false;
    const std::size_t len = m_layout.recordLength;
    // The indexes still describe the old bytes, and replaceLoaded needs the old key to find an
    // entry it must remove. Memory therefore goes back to the old records and is brought forward
    // one record at a time.
    std::swap(m_data, old); // memory as it was; `old` now holds the file's records
    m_count = oldCount;
    for (const std::int64_t r : changed)
        replaceLoaded(r, old.data() + static_cast<std::size_t>(r) * len);
    // In ascending order, so each appended record gets the number it has in the file.
    for (std::int64_t r = oldCount; r < count; ++r)
        appendLoaded(old.data() + static_cast<std::size_t>(r) * len);
    // The caller had already set the new live count and the steps above have counted the same
    // changes on top of it, so it is set once more.
    m_live = read.live;
    return true;
}

void TableData::load(FileSystem& fs)
{
    // Records waiting for the indexes go in first, since both short ways below keep the indexes
    // and would otherwise keep them incomplete.
    insertDeferred();
    Read read;
    readLayout(fs, read);
    readCodePage(fs, read);
    countRecords(read);
    readRecordBytes(read);

    // Only the fields themselves: a tool that writes the table anew (ogr2ogr -overwrite) may
    // fill the descriptors' spare bytes otherwise, and an edit still fits the records.
    if (!m_loaded || !sameFields(m_layout, read.layout, false))
        ++m_layoutStamp;
    // Taken while Read is still whole; its parts are moved into the table further down.
    std::string refusal = damageRefusal(read);
    // Stricter than the test above: the header length counts here too, because a different one
    // means that the records start elsewhere in the file.
    const bool sameLayout = m_loaded && sameFields(m_layout, read.layout);
    // Mapped records show what the file holds now, not what was read: none can be matched.
    const bool oldKnown = !m_data.isMapped();
    // All that a reader could notice must be equal: fields, count, code page, refusal, fixed
    // header and the records' bytes. Cheap tests stand first and the comparison of all bytes last.
    // On this way neither version nor generation moves and no watcher is called.
    if (oldKnown && sameLayout && read.count == m_count &&
        read.codePage.number() == m_codePage.number() && refusal == m_damageRefusal &&
        std::string_view(read.header).substr(0, dbf::HeaderSize) ==
            std::string_view(m_header).substr(0, dbf::HeaderSize) &&
        read.data.sameBytes(m_data)) {
        // Nothing changed (another table's commit, or a touch): keep the indexes and places.
        m_file = std::move(read.file);
        // The file may be another one at the same path, so its handle and stamp replace the old
        // ones though the bytes are equal; without the new stamp the next look would report a
        // change again.
        takeStamp(read.stamp);
        m_fs = &fs;
        return;
    }

    const bool heldChanges = m_undo.touched; // memory is not the file's even where it matches
    RecordBytes old = std::move(m_data);
    const std::int64_t oldCount = m_count;
    // Remembered before the flag is set below: a first load has no earlier records to match and
    // starts no generation.
    const bool wasLoaded = m_loaded;
    m_layout = std::move(read.layout);
    m_codePage = read.codePage;
    m_header = std::move(read.header);
    m_data = std::move(read.data);
    m_count = read.count;
    m_badValues = 0;
    m_badNoted.clear();
    ++m_version;
    // The undo copies belong to the bytes just replaced; putting them back over the new records
    // would mix two states of the file.
    m_undo = {};
    m_fs = &fs;
    m_file = std::move(read.file);
    takeStamp(read.stamp);
    m_loaded = true;

    // The order matters: the old refusal is cleared, openFieldsNotKept may set a new one and add
    // to the warnings, and only then are the warnings moved out of Read.
    m_writeRefusal.clear();
    openFieldsNotKept(fs, read);
    // Fields of a kind the engine does not keep say most about why; else what the load found.
    m_damageRefusal = refusal;
    // The damage text is also kept apart from the refusal shown, because the unchanged test of the
    // next load must compare like with like even where the fields' text won.
    if (m_writeRefusal.empty())
        m_writeRefusal = std::move(refusal);
    m_warnings = std::move(read.warnings);
    m_notes = std::move(read.notes);

    m_live = read.live;
    std::vector<std::uint32_t> map;
    // When the old records were mapped, each of them is marked as gone: anyone holding a record
    // number has to find the record again.
    if (wasLoaded)
        map = oldKnown ? matchRecords(old, oldCount, sameLayout)
                       : std::vector<std::uint32_t>(static_cast<std::size_t>(oldCount), Gone);
    if (wasLoaded && oldKnown && keepIndexes(read, old, oldCount, map, sameLayout, heldChanges)) {
        startGeneration(std::move(map));
        return;
    }
    // The slow way: the old sorted orders are dropped and each index is sorted when it is first
    // asked for.
    nameIndexes();
    if (wasLoaded)
        startGeneration(std::move(map));
}

void TableData::nameIndexes()
{
    m_indexes.clear();
    for (const IndexDef* def : schema::indexesOf(m_name)) {
        // Only the first key field is used as the key. An index whose field the file lacks is left
        // out, so indexSlot returns -1 for its name.
        const int field = m_layout.fieldIndex(def->fields.front());
        // A memo key holds a block number, not the text a seek is given: no such index.
        if (field >= 0 && m_layout.fields[static_cast<std::size_t>(field)].rawType != 'M')
            m_indexes.emplace_back(*def, field);
    }
}

void TableData::readHeader(FileSystem& fs)
{
    // Takes over layout, code page and index names without reading a record; the table stays not
    // loaded, so changedOnDisk still answers true. The warnings found here go away with Read, and
    // a full load finds them again.
    Read read;
    readLayout(fs, read);
    readCodePage(fs, read);
    m_layout = std::move(read.layout);
    m_codePage = read.codePage;
    m_fs = &fs;
    m_headerRead = true;
    nameIndexes();
}

void TableData::replaceLoaded(std::int64_t r, const char* bytes)
{
    const std::size_t len = m_layout.recordLength;
    // A copy, because the record is overwritten in place below while its old key is still needed
    // for the indexes.
    const std::string old(record(r));
    const bool wasDeleted = old[0] != dbf::LiveFlag;
    const bool nowDeleted = bytes[0] != dbf::LiveFlag;
    // Must come before the bytes change: a waiting record is then put in under its present key,
    // which is the key the erase below looks for.
    insertDeferred();
    std::memcpy(m_data.data() + static_cast<std::size_t>(r) * len, bytes, len);
    for (auto& ix : m_indexes) {
        // An index not yet built has nothing to correct; it will be sorted from the bytes as they
        // are then.
        if (!ix.built())
            continue;
        const auto& f = m_layout.fields[static_cast<std::size_t>(ix.field())];
        const std::string_view oldKey = std::string_view(old).substr(f.offset, f.width);
        // The record's new bytes are in memory by now, so keyOf gives the new key and the copy
        // gives the old one.
        const bool keyChanged = oldKey != ix.keyOf(*this, r);
        // A live record with a new key is taken out and put in again, one that becomes deleted is
        // only taken out, and one that becomes live is only put in. A change outside the key field
        // of a live record leaves the index alone.
        if (!wasDeleted && (nowDeleted || keyChanged))
            ix.erase(*this, r, oldKey);
        if (!nowDeleted && (wasDeleted || keyChanged))
            ix.insert(*this, r);
    }
    // A deleted record that becomes live adds 1 - 0, a live one that becomes deleted adds 0 - 1,
    // and the other two cases add nothing.
    m_live += (wasDeleted ? 1 : 0) - (nowDeleted ? 1 : 0);
}

void TableData::insertDeferred()
{
    if (m_deferred.empty())
        return;
    // Taken off the list before the work starts, so that records whose insertion failed are not
    // put in a second time later.
    const std::vector<std::uint32_t> records = std::move(m_deferred);
    m_deferred.clear();
    try {
        for (auto& ix : m_indexes)
            ix.insertMany(*this, records);
    } catch (...) {
        // A failure may leave some indexes with the new records and others without, so all of them
        // are given up rather than the one that failed.
        for (auto& ix : m_indexes)
            ix.invalidate(); // sorted anew when next used
        throw;
    }
    ++m_version;
}

void TableData::endDeferredInserts()
{
    // Deferring can be nested and only the outermost end inserts: at depth 2 the first call lowers
    // it to 1 and returns, the second reaches 0 and goes on.
    if (m_deferring > 0 && --m_deferring > 0)
        return;
    try {
        insertDeferred();
    } catch (...) { // out of memory: the indexes are sorted anew when next used
    }
}

void TableData::appendLoaded(const char* bytes)
{
    m_data.append(bytes, m_layout.recordLength);
    // The count is raised before the insertion, so that the new record already lies within the
    // table when an index reads its key.
    const std::int64_t r = m_count++;
    // A record appended as deleted takes a number and its bytes but stands in no index.
    if (bytes[0] == dbf::LiveFlag) {
        ++m_live;
        for (auto& ix : m_indexes)
            ix.insert(*this, r);
    }
}

void TableData::startGeneration(std::vector<std::uint32_t> map)
{
    GenerationStep step;
    // The map has one entry for each record of the generation that ends, so its size is that
    // generation's count.
    step.count = static_cast<std::int64_t>(map.size());
    step.map = std::move(map);
    pushGeneration(std::move(step));
}

void TableData::startGenerationInPlace(std::int64_t count, std::vector<std::uint32_t> changed)
{
    GenerationStep step;
    step.inPlace = true;
    step.count = count;
    // GenerationStep::to looks numbers up by binary search, which needs them in ascending order.
    std::sort(changed.begin(), changed.end());
    step.changed = std::move(changed);
    pushGeneration(std::move(step));
}

void TableData::pushGeneration(GenerationStep step)
{
    m_history.push_back(std::move(step));
    // Only the newest steps are kept. A record number older than the history reaches can no longer
    // be followed, and relocate answers -1 for it.
    if (m_history.size() > HistoryDepth)
        m_history.erase(m_history.begin());
    ++m_version;
    ++m_generation;
    // Walks over a copy of the list, because a watcher may call unwatch from within the call and
    // so change the list itself.
    for (TableWatcher* w : std::vector<TableWatcher*>(m_watchers))
        w->tableReloaded();
}

bool TableData::catchUp(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                        const FileStamp& after)
{
    // Mapped records already show the new bytes: the indexes cannot tell what they replace.
    if (!m_loaded || !m_file || m_undo.touched || !m_writeRefusal.empty() || m_data.isMapped())
        return false;
    const FileStamp now = m_file->stamp(); // before the reads, as a load takes it
    // A stamp other than the expected one means that something else was written too, which the
    // ranges do not tell of.
    if (!(now == after))
        return false;
    // The header: only the record count and the date may differ from what memory holds.
    std::string head(dbf::HeaderSize, '\0');
    if (m_file->readAt(0, head.data(), head.size()) != head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if ((i < static_cast<std::size_t>(dbf::UpdateYearOffset) ||
             i >= static_cast<std::size_t>(dbf::RecordCountOffset) + 4) &&
            head[i] != m_header[i])
            return false;
    const std::int64_t count = readU32(head, dbf::RecordCountOffset);
    const std::uint64_t len = m_layout.recordLength;
    // Fewer records than before, or more than the file has room for, is no plain set of changes
    // and appends, so it is left to a full load.
    if (count < m_count ||
        m_layout.headerLength + static_cast<std::uint64_t>(count) * len > now.size)
        return false;
    // Everything is read and looked at before anything in memory changes.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans; // first record, end
    for (const auto& [first, n] : ranges) {
        // Ranges are cut at the old count and the appended records come as one span of their own,
        // so none of those is read twice. With 100 records in memory, 103 in the file and the
        // range (98, 5), the spans are 98 to 100 and 100 to 103. The sum is made in 64 bits, where
        // it cannot wrap.
        const std::int64_t end = std::min<std::int64_t>(std::int64_t(first) + n, m_count);
        if (first < end)
            spans.emplace_back(first, end);
    }
    if (count > m_count)
        spans.emplace_back(m_count, count);
    std::size_t records = 0;
    for (const auto& [first, end] : spans)
        records += static_cast<std::size_t>(end - first);
    // For 25600 records the limit is 100 + 4096 = 4196.
    if (records > static_cast<std::size_t>(m_count / 256) + 4096)
        return false; // as dear as reading it whole and sorting again
    std::string bytes(records * len, '\0');
    std::size_t at = 0;
    for (const auto& [first, end] : spans) {
        const std::size_t n = static_cast<std::size_t>(end - first) * len;
        if (m_file->readAt(m_layout.headerLength + static_cast<std::uint64_t>(first) * len,
                           bytes.data() + at, n) != n)
            return false;
        at += n;
    }
    for (std::size_t i = 0; i < records; ++i) {
        const char flag = bytes[i * len];
        // Holes, end markers and odd flags need the warnings and refusals that only a load
        // produces.
        if (flag != dbf::LiveFlag && flag != dbf::DeletedFlag)
            return false;
    }
    // Kept aside because each appended record raises m_count during the loop.
    const std::int64_t oldCount = m_count;
    std::vector<std::uint32_t> changed;
    at = 0;
    // The span of appended records is the last one, so appendLoaded gives each the number r it has
    // in the file. A record that stands in two ranges is found equal the second time and so is not
    // listed twice.
    for (const auto& [first, end] : spans) {
        for (std::int64_t r = first; r < end; ++r, at += len) {
            const char* p = bytes.data() + at;
            if (r >= oldCount)
                appendLoaded(p);
            else if (std::memcmp(p, record(r).data(), len) != 0) {
                replaceLoaded(r, p);
                changed.push_back(static_cast<std::uint32_t>(r));
            }
        }
    }
    // Later checks compare the file with this header, so without the new date and count they would
    // report a change that memory already holds.
    m_header.replace(0, dbf::HeaderSize, head);
    takeStamp(now);
    ++m_version;
    startGenerationInPlace(oldCount, std::move(changed));
    return true;
}

// Each old record to the new one with the same bytes (RecordMatch.h).
std::vector<std::uint32_t> TableData::matchRecords(const RecordBytes& old, std::int64_t oldCount,
                                                   bool sameLayout) const
{
    // With other fields or offsets, equal bytes would not mean equal values, so no record is
    // matched. Otherwise m_data must already hold the new records.
    if (!sameLayout)
        return std::vector<std::uint32_t>(static_cast<std::size_t>(oldCount), Gone);
    return store::matchRecords(old.data(), static_cast<std::size_t>(oldCount), m_data.data(),
                               static_cast<std::size_t>(m_count), m_layout.recordLength);
}

std::int64_t TableData::relocate(std::int64_t r, std::uint64_t generation) const
{
    // A generation from the future or from before the history cannot be followed. The present one
    // passes, and the loop below then has no steps to take.
    if (r < 0 || generation > m_generation || m_generation - generation > m_history.size())
        return -1;
    // One step stands for each generation passed. At generation 5 with 3 steps kept, a number from
    // generation 3 starts at place 3 - 2 = 1 and goes through the last two steps.
    for (std::size_t h = m_history.size() - (m_generation - generation); h < m_history.size();
         ++h) {
        r = m_history[h].to(r);
        if (r < 0)
            return -1;
    }
    return r;
}

std::int64_t TableData::GenerationStep::to(std::int64_t r) const
{
    if (r < 0 || r >= count)
        return -1;
    // Where nothing moved, only the changed records are listed instead of a map of the whole
    // table: a listed one is lost and any other keeps its number.
    if (inPlace)
        return std::binary_search(changed.begin(), changed.end(), static_cast<std::uint32_t>(r))
                   ? -1
                   : r;
    const std::uint32_t to = map[static_cast<std::size_t>(r)];
    return to == Gone ? std::int64_t(-1) : std::int64_t(to);
}

void TableData::unwatch(TableWatcher* watcher)
{
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

void TableData::unkeep(RecordKeeper* keeper)
{
    m_keepers.erase(std::remove(m_keepers.begin(), m_keepers.end(), keeper), m_keepers.end());
}

void TableData::changing(std::int64_t r) const
{
    if (m_keepers.empty() || r >= m_count)
        return; // a record past the count is none a keeper holds
    // Callers must call this before they overwrite a record, while its old bytes can still be
    // read.
    for (RecordKeeper* k : m_keepers)
        k->recordChanging(r);
}

namespace
{
// Some file systems keep times coarsely (whole seconds, two on FAT): a stamp taken this soon
// after the file's last change may miss a write made just after it, so the header is looked at
// too until the file's times are older than that.
constexpr std::int64_t CoarseTimesNs = 2'000'000'000;

bool isRacy(const FileStamp& stamp)
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // The later of the two times counts. A file last changed 1.5 seconds ago is still in doubt and
    // one changed 3 seconds ago is not; a time ahead of this clock gives a negative age and stays
    // in doubt.
    return now - std::max(stamp.modifiedNs, stamp.changedNs) < CoarseTimesNs;
}
} // namespace

void TableData::takeStamp(const FileStamp& stamp)
{
    m_stamp = stamp;
    m_stampRacy = isRacy(stamp);
}

bool TableData::changedOnDisk()
{
    if (!m_loaded || !m_file)
        return true;
    if (!(m_file->stamp() == m_stamp))
        return true;
    if (!m_stampRacy)
        return false; // the cost of a look before each seek is this one fstat
    char now[StampedHeaderBytes];
    // Equal times do not settle it yet, so the date and record count are read from the file; a
    // short read counts as a change.
    if (m_file->readAt(dbf::UpdateYearOffset, now, sizeof now) != sizeof now)
        return true;
    if (std::string_view(now, sizeof now) !=
        std::string_view(m_header).substr(dbf::UpdateYearOffset, StampedHeaderBytes))
        return true;
    // Judged again after each look that found no change, so that the extra read stops once the
    // file's times are old enough.
    m_stampRacy = isRacy(m_stamp);
    return false;
}

std::optional<std::string> TableData::memoText(std::string_view fieldBytes) const
{
    if (!m_memo)
        return std::nullopt;
    return m_memo->text(fieldBytes, m_codePage);
}

void TableData::noteBadValue(std::int64_t record, int field, const std::string& problem)
{
    constexpr int Listed = 20;
    const std::pair<std::int64_t, int> at{record, field};
    // The same value is noted once, however often it is read. The first 20 values are listed, the
    // next gives the closing line and raises the counter to 21, and from then on this returns at
    // once.
    if (m_badValues > Listed ||
        std::find(m_badNoted.begin(), m_badNoted.end(), at) != m_badNoted.end())
        return;
    const std::string fileName = printable(fileNameOf(m_path));
    if (m_badValues++ == Listed) {
        m_warnings.push_back(fileName + ": more values cannot be read; they are not listed.");
        return;
    }
    m_badNoted.push_back(at);
    m_warnings.push_back(
        fileName + ": record " + std::to_string(record + 1) + ", field " +
        m_layout.fields[static_cast<std::size_t>(field)].name + ": " + problem +
        (m_layout.fields[static_cast<std::size_t>(field)].type == FieldType::Character
             ? "; each such byte is read as U+FFFD."
             : "; read as null."));
}

void TableData::checkValues()
{
    const bool utf8 = m_codePage.number() == 65001;
    // The decoded values are thrown away; only the problem texts are wanted. Deleted records are
    // passed over, and character fields are looked at only in UTF-8.
    for (std::int64_t r = 0; r < m_count; ++r) {
        if (isDeleted(r))
            continue;
        for (std::size_t f = 0; f < m_layout.fields.size(); ++f) {
            const FieldLayout& field = m_layout.fields[f];
            if (field.type == FieldType::Character && !utf8)
                continue;
            std::string problem;
            decodeField(field, fieldBytes(r, static_cast<int>(f)), m_codePage, &problem);
            if (!problem.empty())
                noteBadValue(r, static_cast<int>(f), problem);
        }
    }
}

int TableData::indexSlot(std::string_view name) const
{
    for (std::size_t i = 0; i < m_indexes.size(); ++i)
        if (sameName(m_indexes[i].def().name, name))
            return static_cast<int>(i);
    return -1;
}

Index& TableData::index(int slot)
{
    // Waiting records go in before anyone sees the order. The slot must be one that indexSlot
    // found, not -1, and the reference lasts only until a load or readHeader names the indexes
    // anew.
    insertDeferred();
    Index& ix = m_indexes[static_cast<std::size_t>(slot)];
    if (!ix.built())
        ix.build(*this);
    return ix;
}

int TableData::compareKey(std::string_view a, std::string_view b) const
{
    return collation::compare(m_codePage, a, b);
}

void TableData::beginUndo()
{
    // Only the first change since the last undo state was cleared records the counts; later ones
    // must not replace them with numbers already changed.
    if (m_undo.touched)
        return;
    m_undo.touched = true;
    m_undo.count = m_count;
    m_undo.live = m_live;
}

void TableData::touch(std::int64_t r)
{
    beginUndo();
    // A record added since then needs no copy, because restoreUndo cuts it off again.
    if (r >= m_undo.count)
        return;
    m_undo.kept.resize(static_cast<std::size_t>(m_undo.count));
    // Only the first touch keeps a copy; a later one would save bytes already changed.
    if (m_undo.kept[static_cast<std::size_t>(r)])
        return;
    m_undo.kept[static_cast<std::size_t>(r)] = true;
    // Each entry pairs the record with the place of its copy in one common buffer. With records of
    // 50 bytes, touching 7 and then 3 gives (7, 0) and (3, 50).
    m_undo.originals.emplace_back(r, m_undo.bytes.size());
    m_undo.bytes += record(r);
    // Stays true while records are touched in ascending order; the entry before the last is the
    // previous one, as the new one has just been added. Touching 7 and then 3 makes it false for
    // good.
    m_undo.sorted =
        m_undo.originals.size() < 2 || (m_undo.sorted && m_undo.originals.end()[-2].first < r);
}

void TableData::writeRecord(std::int64_t r, const std::string& bytes)
{
    // Keepers and the undo copy come first, as both need the old bytes that replaceLoaded
    // overwrites. The given bytes must be a whole record, flag included.
    changing(r);
    touch(r);
    replaceLoaded(r, bytes.data());
    ++m_version;
}

void TableData::writeField(std::vector<std::int64_t> records, int field, std::string_view bytes)
{
    const auto& f = m_layout.fields[static_cast<std::size_t>(field)];
    if (bytes.size() != static_cast<std::size_t>(f.width))
        throw StoreError("Cannot write field " + f.name + " of table " + m_name +
                         ": the value is not as wide as the field.");
    // Sorted and without repeats, so that a record named twice is not taken out of an index or put
    // into it twice, and the undo copies are made in ascending order.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    // Only the records whose bytes change are written, and only the live ones stand in the
    // indexes.
    std::erase_if(records, [&](std::int64_t r) { return fieldBytes(r, field) == bytes; });
    if (records.empty())
        return;
    insertDeferred(); // the runs it moves are those of every live record
    std::vector<std::int64_t> live;
    for (const std::int64_t r : records) {
        touch(r);
        if (!isDeleted(r))
            live.push_back(r);
    }
    // The entries are taken out while memory still holds the old keys, and put back only after all
    // records have the new one. Indexes on other fields are not affected, since the flag and the
    // other fields stay the same.
    for (auto& ix : m_indexes)
        if (ix.field() == field)
            ix.eraseRecords(*this, live);
    for (const std::int64_t r : records)
        changing(r);
    for (const std::int64_t r : records)
        std::memcpy(m_data.data() + static_cast<std::size_t>(r) * m_layout.recordLength +
                        static_cast<std::size_t>(f.offset),
                    bytes.data(), static_cast<std::size_t>(f.width));
    for (auto& ix : m_indexes)
        if (ix.field() == field)
            ix.insertRecords(*this, live);
    ++m_version;
}

std::int64_t TableData::appendRecord(const std::string& bytes)
{
    beginUndo();
    // Record numbers have 32 bits and 0xFFFFFFFF stands for no record in the maps, so the last
    // usable number is 0xFFFFFFFE.
    if (m_count >= 0xFFFFFFFFLL)
        throw StoreError("Table \"" + fileNameOf(m_path) + "\" is full.");
    // While inserts are deferred, a live record is stored and counted at once but waits for the
    // indexes, which take many records together later. A deleted one stands in no index and has
    // nothing to wait for.
    if (m_deferring > 0 && bytes[0] == dbf::LiveFlag) {
        m_data.append(bytes.data(), m_layout.recordLength);
        ++m_live;
        m_deferred.push_back(static_cast<std::uint32_t>(m_count++));
    } else {
        appendLoaded(bytes.data());
    }
    ++m_version;
    return m_count - 1;
}

void TableData::deleteRecord(std::int64_t r)
{
    std::string bytes(record(r));
    // Only the flag changes: the record keeps its other bytes and its number, and the number of
    // records stays the same.
    bytes[0] = dbf::DeletedFlag;
    writeRecord(r, bytes);
}

void TableData::restoreUndo()
{
    if (!m_undo.touched)
        return;
    for (const auto& [r, at] : m_undo.originals)
        changing(r);
    // Must run before m_count is lowered, because changing passes over any record at or past the
    // count.
    for (std::int64_t r = m_undo.count; r < m_count; ++r)
        changing(r); // added since begin: gone again
    for (const auto& [r, at] : m_undo.originals)
        std::memcpy(m_data.data() + static_cast<std::size_t>(r) * m_layout.recordLength,
                    m_undo.bytes.data() + at, m_layout.recordLength);
    m_count = m_undo.count;
    m_live = m_undo.live;
    m_data.resize(static_cast<std::size_t>(m_count) * m_layout.recordLength);
    // Records still waiting were appended and may lie past the restored count. Dropping them loses
    // nothing, as each index is given up below and sorted again from the restored records.
    m_deferred.clear();
    for (auto& ix : m_indexes)
        ix.invalidate();
    ++m_version;
    m_undo = {};
}

void TableData::saveIndexCaches()
{
    if (m_undo.touched)
        return; // memory holds changes the file does not
    for (auto& ix : m_indexes)
        if (ix.built())
            ix.saveCache(*this);
}

std::string TableData::verify() const
{
    // The result is empty when the table's parts agree, and otherwise describes the first
    // disagreement found.
    const auto number = [](auto n) { return std::to_string(n); };
    if (!m_loaded) {
        if (m_count != 0 || m_live != 0 || m_data.size() != 0)
            return "an unloaded table holds records";
        if (!m_headerRead && !m_indexes.empty())
            return "an unloaded table names indexes";
        for (const Index& ix : m_indexes)
            if (ix.built() || !ix.order().empty())
                return "index " + ix.def().name + " of a table not read is built";
        // Version and generation both begin at 1, and reading the header alone raises neither.
        if (m_undo.touched || m_version != 1 || m_generation != 1 || !m_history.empty())
            return "a table not read has changed";
        return {};
    }
    const std::size_t len = m_layout.recordLength;
    if (m_count < 0 || m_data.size() < static_cast<std::size_t>(m_count) * len)
        return "the " + number(m_count) + " records do not fit their " + number(m_data.size()) +
               " bytes";
    std::int64_t live = 0;
    for (std::int64_t r = 0; r < m_count; ++r)
        live += isDeleted(r) ? 0 : 1;
    if (live != m_live)
        return "the live count is " + number(m_live) + " but " + number(live) + " records are live";
    for (const Index& ix : m_indexes) {
        const OrderList& order = ix.order();
        const std::string name = "index " + ix.def().name;
        if (!ix.built()) {
            if (!order.empty())
                return name + " is not built but holds records";
            continue;
        }
        // A record held back by deferred inserts is already in the live count but not yet in the
        // order, so this expects that none are waiting.
        if (static_cast<std::int64_t>(order.size()) != m_live)
            return name + " holds " + number(order.size()) + " records of " + number(m_live) +
                   " live ones";
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t r = order[i];
            if (r >= m_count || isDeleted(r))
                return name + " holds record " + number(r) + ", which is not live";
            if (i == 0)
                continue;
            const int c = compareKey(ix.keyOf(*this, order[i - 1]), ix.keyOf(*this, r));
            // Equal keys must stand in ascending record order. Asking for strictly ascending
            // numbers also catches a record that stands twice in a row.
            if (c > 0 || (c == 0 && order[i - 1] >= r))
                return name + " is out of order at place " + number(i);
        }
    }
    if (!m_undo.touched && !m_undo.originals.empty())
        return "undo copies are kept outside a transaction";
    for (const auto& [r, at] : m_undo.originals)
        if (r < 0 || r >= m_undo.count || at + len > m_undo.bytes.size())
            return "the undo copy of record " + number(r) + " is not one of a record at begin";
    // The generation starts at 1 and rises with each step added, so the history is always shorter
    // than the generation number.
    if (m_history.size() > HistoryDepth || m_history.size() >= m_generation)
        return "the table remembers more generations than it has had";
    return {};
}

} // namespace store
