#include "QuerySource.h"

#include "Collation.h"
#include "Cursor.h"
#include "FieldShares.h"
#include "Schema.h"
#include "StoreError.h"
#include "Table.h"
#include "TextColumn.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <numeric>

namespace store
{

namespace
{

bool sameFolder(FileSystem& fs, const std::string& a, const std::string& b)
{
    try {
        return fs.identity(a) == fs.identity(b);
    } catch (const StoreError&) {
        return std::filesystem::path(a).lexically_normal() ==
               std::filesystem::path(b).lexically_normal();
    }
}

} // namespace

// --- The query source -------------------------------------------------------------------------

QuerySource::QuerySource(const std::string& connection, const std::string& recordSource,
                         std::shared_ptr<Catalogue> opened)
    : m_connection(ConnectionSettings::parse(connection)),
      m_query(RecordSourceQuery::parse(recordSource))
{
    if (opened && sameFolder(opened->fileSystem(), opened->folder(), m_connection.folder))
        m_db = std::move(opened);
    else
        m_db = Catalogue::open(m_connection.folder);
    m_read = m_db->openTable(m_query.table, OpenMode::ReadOnly);
    if (!m_connection.readOnly)
        m_write = m_db->openTable(m_query.table, OpenMode::ReadWrite);
    m_foldedField = m_query.orderBy;
    run();
}

QuerySource::~QuerySource() = default;

void QuerySource::fail(const std::string& what) const
{
    throw StoreError(what);
}

std::string QuerySource::bookmarkOf(std::uint32_t row) const
{
    if (row < m_records.size())
        return Cursor::bookmarkOf(m_records[row], m_generation);
    return m_added[row - m_records.size()];
}

std::string_view QuerySource::foldedOf(std::uint32_t row) const
{
    return m_folded[row / ShareRows].key(row % ShareRows);
}

QuerySource::KeyShare& QuerySource::shareForNewRow()
{
    if (m_folded.empty() || m_folded.back().ends.size() == ShareRows)
        m_folded.emplace_back();
    return m_folded.back();
}

void QuerySource::run()
{
    if (m_pending != Pending::None)
        cancelUpdate();
    Cursor& walk = *m_read;
    walk.setIndex(m_query.index); // brings the table up to date and goes to the first record
    m_records = walk.recordsInOrder();
    m_generation = walk.m_table->generation();
    m_added.clear();
    m_folded.clear();
    if (!m_foldedField.empty())
        foldRows();
    m_gone.assign(snapshotRows(), false);
    m_goneRows = 0;
    m_placed = -1;
    applyFilter(false);
}

void QuerySource::foldRows()
{
    // Each row's text read from its record by number, as a walk in the order reads it.
    Cursor& walk = *m_read;
    const TableData& t = *walk.m_table;
    const int slot = walk.fieldSlot(m_foldedField);
    const unsigned threads = shareThreadsFor(std::ssize(m_records));
    std::string text; // one buffer for every row's text
    if (threads > 1 && walk.readsStraight(slot)) {
        // The shares of the keys are the shares the threads read: each kept as its thread made
        // it, in its own memory, rather than copied into one block.
        struct Part {
            KeyShare share;
            std::string text;
        };
        m_folded.reserve((m_records.size() + ShareRows - 1) / ShareRows);
        std::vector<std::uint32_t> replaced;
        const FieldLetters letters(t.codePage());
        readFieldInShares(
            t, slot, std::span<const std::uint32_t>(m_records), threads, replaced,
            [](std::size_t rows) {
                Part part;
                part.share.ends.reserve(rows);
                part.share.keys.reserve(rows * 16);
                return part;
            },
            [&letters](Part& part, std::string_view bytes, bool& notRead) {
                letters.append(bytes, part.share.keys, part.text, &notRead);
                part.share.ends.push_back(static_cast<std::uint32_t>(part.share.keys.size()));
                return true;
            },
            [this](Part& part) { m_folded.push_back(std::move(part.share)); });
        for (const std::uint32_t r : replaced) { // read again here, where the table notes why
            text.clear();
            walk.appendTextOf(r, slot, text);
        }
        return;
    }
    for (std::size_t row = 0; row < m_records.size(); ++row) {
        if (row + 8 < m_records.size()) // the order jumps about the records
            __builtin_prefetch(t.fieldBytes(m_records[row + 8], slot).data());
        text.clear();
        walk.appendTextOf(m_records[row], slot, text);
        KeyShare& share = shareForNewRow();
        collation::appendLetterKey(share.keys, text);
        share.ends.push_back(static_cast<std::uint32_t>(share.keys.size()));
    }
}

void QuerySource::requery()
{
    run();
}

void QuerySource::placeOn(std::uint32_t row) const
{
    if (m_placed == static_cast<std::int64_t>(row))
        return;
    m_placed = -1;
    m_read->setBookmark(bookmarkOf(row));
    m_placed = row;
}

void QuerySource::setFilter(std::string_view field, const std::string& text, Match match)
{
    bool known = false;
    std::string fieldName(field);
    for (const FieldDef& f : m_read->fields())
        if (sameName(f.name, field)) {
            known = true;
            fieldName = f.name;
        }
    if (!known)
        fail("Cannot filter the rows of " + m_query.table + ": the table has no field " +
             std::string(field) + ".");
    Filter next{fieldName, collation::letterKey(text), match};
    bool refine = false;
    if (m_filter && sameName(m_filter->field, fieldName) && sameName(m_foldedField, fieldName)) {
        const Filter& old = *m_filter;
        if (old.match == Match::Contains)
            refine = collation::holdsLetters(next.folded, old.folded);
        else
            refine = match == Match::StartsWith &&
                     collation::beginsWithLetterKey(next.folded, old.folded);
    }
    if (!sameName(m_foldedField, fieldName)) {
        // A field other than the ordering one: read its text for every row once.
        std::vector<KeyShare> before = std::move(m_folded);
        m_folded.clear();
        try {
            for (std::uint32_t row = 0; row < snapshotRows(); ++row) {
                KeyShare& share = shareForNewRow();
                if (!m_gone[row]) {
                    try {
                        placeOn(row);
                        collation::appendLetterKey(share.keys, m_read->text(fieldName));
                    } catch (const StoreError&) {
                        // deleted elsewhere: passes no filter but the empty one
                    }
                }
                share.ends.push_back(static_cast<std::uint32_t>(share.keys.size()));
            }
        } catch (...) {
            m_folded = std::move(before);
            throw;
        }
        m_foldedField = fieldName;
    }
    m_filter = std::move(next);
    applyFilter(refine);
}

void QuerySource::clearFilter()
{
    m_filter.reset();
    applyFilter(false);
}

bool QuerySource::passes(std::uint32_t row) const
{
    const std::string& needle = m_filter->folded;
    const std::string_view hay = foldedOf(row);
    if (m_filter->match == Match::StartsWith)
        return collation::beginsWithLetterKey(hay, needle);
    return collation::holdsLetters(hay, needle);
}

void QuerySource::applyFilter(bool refine)
{
    if (m_pending != Pending::None)
        cancelUpdate();
    const auto rows = static_cast<std::uint32_t>(snapshotRows());
    refine = refine && !m_everyRow; // narrowing rows held
    m_everyRow = false;
    if (!m_filter && m_goneRows == 0) {
        m_everyRow = true; // what the rows shown before took is kept for the next filter
        m_view.clear();
    } else if (!m_filter) {
        m_view.clear();
        m_view.reserve(rows);
        for (std::uint32_t row = 0; row < rows; ++row)
            if (!m_gone[row])
                m_view.push_back(row);
    } else if (m_filter->match == Match::Contains) {
        // A few rows still shown when the text grew are each searched; else one scan of the
        // letter keys of every row, share by share (each its rows counted from 0), rather than a
        // search of each row, then only those still shown kept. Into the memory of the rows
        // shown before last, kept from keystroke to keystroke: a million rows' worth, new each
        // time, cost more than the scan.
        std::vector<std::uint32_t>& found = m_spare;
        found.clear();
        if (refine && m_view.size() < rows / 8) {
            for (const std::uint32_t row : m_view)
                if (collation::holdsLetters(foldedOf(row), m_filter->folded))
                    found.push_back(row);
        } else {
            std::uint32_t base = 0;
            for (const KeyShare& share : m_folded) {
                const std::size_t from = found.size();
                collation::rowsHoldingLetters(share.keys, share.ends, m_filter->folded, found);
                for (std::size_t i = from; i < found.size(); ++i)
                    found[i] += base;
                base += static_cast<std::uint32_t>(share.ends.size());
            }
            if (refine) { // both in row order
                std::size_t kept = 0, shown = 0;
                for (const std::uint32_t row : found) {
                    while (shown < m_view.size() && m_view[shown] < row)
                        ++shown;
                    if (shown < m_view.size() && m_view[shown] == row)
                        found[kept++] = row;
                }
                found.resize(kept);
            } else {
                std::erase_if(found, [this](std::uint32_t row) { return m_gone[row]; });
            }
        }
        std::swap(m_view, found);
    } else if (refine) {
        std::erase_if(m_view, [this](std::uint32_t row) { return !passes(row); });
    } else {
        // Every row's key begins where the one before ends: compared in place, by its first
        // byte before a call to compare the rest (most rows differ there).
        const std::string_view needle = m_filter->folded;
        const std::size_t n = needle.size();
        m_view.clear();
        std::uint32_t row = 0;
        for (const KeyShare& share : m_folded) {
            const char* block = share.keys.data();
            const std::uint32_t* ends = share.ends.data();
            const auto count = static_cast<std::uint32_t>(share.ends.size());
            for (std::uint32_t i = 0, begin = 0; i < count; begin = ends[i++], ++row)
                if (n == 0 || (ends[i] - begin >= n && block[begin] == needle[0] &&
                               std::memcmp(block + begin + 1, needle.data() + 1, n - 1) == 0)) {
                    if (!m_gone[row])
                        m_view.push_back(row);
                }
        }
    }
    m_position = rowCount() == 0 ? -1 : 0;
}

void QuerySource::holdView()
{
    if (!m_everyRow)
        return;
    m_view.resize(snapshotRows());
    std::iota(m_view.begin(), m_view.end(), std::uint32_t{0});
    m_everyRow = false;
}

void QuerySource::setPosition(std::int64_t row)
{
    if (m_pending != Pending::None)
        cancelUpdate();
    m_position = row < 0 || row >= rowCount() ? -1 : row;
}

void QuerySource::moveFirst()
{
    setPosition(rowCount() == 0 ? -1 : 0);
}

void QuerySource::moveLast()
{
    setPosition(rowCount() - 1);
}

void QuerySource::moveNext()
{
    if (m_position >= 0 && m_position + 1 < rowCount())
        setPosition(m_position + 1);
}

void QuerySource::movePrevious()
{
    if (m_position > 0)
        setPosition(m_position - 1);
}

std::uint32_t QuerySource::currentRow(const char* operation) const
{
    if (m_position < 0 || m_position >= rowCount())
        fail(std::string("Cannot ") + operation + ": there is no current row in the rows of " +
             m_query.table + ".");
    return viewRow(static_cast<std::size_t>(m_position));
}

std::string QuerySource::textAt(std::int64_t row, std::string_view field) const
{
    if (row < 0 || row >= rowCount())
        fail("There is no row " + std::to_string(row + 1) + " in the rows of " + m_query.table +
             ".");
    const std::uint32_t r = viewRow(static_cast<std::size_t>(row));
    try {
        placeOn(r);
        return m_read->text(field);
    } catch (const StoreError&) {
        // A record gone from the table reads so; a field that does not exist must still say so.
        bool known = false;
        for (const FieldDef& f : m_read->fields())
            known = known || sameName(f.name, field);
        if (!known)
            throw;
        m_placed = -1;
        return std::string(DeletedText);
    }
}

Value QuerySource::field(std::string_view name) const
{
    if (m_pending != Pending::None)
        return m_write->field(name);
    placeOn(currentRow("read a field"));
    return m_read->field(name);
}

std::string QuerySource::text(std::string_view name) const
{
    return field(name).toText();
}

void QuerySource::ensureWritable(const char* operation) const
{
    if (!m_write)
        fail(std::string("Cannot ") + operation + ": the rows of " + m_query.table +
             " were opened for reading only.");
}

void QuerySource::addNew()
{
    ensureWritable("add a row");
    if (m_pending != Pending::None)
        cancelUpdate();
    m_write->addNew();
    m_pending = Pending::Adding;
}

void QuerySource::setField(std::string_view name, const Value& value)
{
    ensureWritable("change a field");
    if (m_pending == Pending::None) {
        m_write->setBookmark(bookmarkOf(currentRow("change a field")));
        m_write->edit();
        m_pending = Pending::Editing;
    }
    m_write->setField(name, value);
}

bool QuerySource::editing() const
{
    return m_pending != Pending::None;
}

void QuerySource::cancelUpdate()
{
    if (m_write && m_write->isOpen())
        m_write->cancelUpdate();
    m_pending = Pending::None;
}

void QuerySource::refold(std::uint32_t row)
{
    if (m_foldedField.empty())
        return;
    placeOn(row);
    const std::string now = collation::letterKey(m_read->text(m_foldedField));
    KeyShare& share = m_folded[row / ShareRows];
    const std::size_t at = row % ShareRows;
    const std::uint32_t b = at == 0 ? 0 : share.ends[at - 1];
    const std::uint32_t oldSize = share.ends[at] - b;
    share.keys.replace(b, oldSize, now);
    const auto delta = static_cast<std::int64_t>(now.size()) - static_cast<std::int64_t>(oldSize);
    for (std::size_t i = at; i < share.ends.size(); ++i)
        share.ends[i] =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(share.ends[i]) + delta);
}

void QuerySource::update()
{
    ensureWritable("save the row");
    if (m_pending == Pending::None)
        fail("Cannot save a row of " + m_query.table + ": no row is being added or changed.");
    m_write->update();
    const Pending was = m_pending;
    m_pending = Pending::None;
    m_placed = -1;
    if (was == Pending::Editing) {
        refold(currentRow("save the row"));
        return;
    }
    m_added.push_back(m_write->lastModified());
    m_gone.push_back(false);
    const auto row = static_cast<std::uint32_t>(snapshotRows() - 1);
    if (!m_foldedField.empty()) {
        KeyShare& share = shareForNewRow();
        share.ends.push_back(static_cast<std::uint32_t>(share.keys.size()));
        refold(row);
    }
    if (!m_filter || passes(row)) {
        if (!m_everyRow) // else the new row is the view's last already
            m_view.push_back(row);
        m_position = rowCount() - 1;
    }
}

void QuerySource::deleteCurrent()
{
    ensureWritable("delete the row");
    if (m_pending != Pending::None)
        cancelUpdate();
    const std::uint32_t row = currentRow("delete the row");
    m_write->setBookmark(bookmarkOf(row));
    m_write->deleteRecord();
    m_gone[row] = true;
    ++m_goneRows;
    m_placed = -1;
    holdView();
    m_view.erase(m_view.begin() + m_position);
    if (m_position >= rowCount())
        m_position = rowCount() - 1;
}

std::string QuerySource::bookmark() const
{
    return bookmarkOf(currentRow("take a bookmark"));
}

std::optional<std::int64_t> QuerySource::findBookmark(const std::string& bookmark) const
{
    // A snapshot row's bookmark is its record's number and the snapshot's generation: the
    // number is compared, the bookmark it makes once.
    std::int64_t record = -1;
    const char* end = bookmark.data() + bookmark.size();
    if (bookmark.size() < 2 || bookmark[0] != 'R' ||
        std::from_chars(bookmark.data() + 1, end, record).ec != std::errc() ||
        Cursor::bookmarkOf(record, m_generation) != bookmark)
        record = -1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rowCount()); ++i) {
        const std::uint32_t row = viewRow(i);
        if (row < m_records.size() ? record >= 0 && m_records[row] == record
                                   : m_added[row - m_records.size()] == bookmark)
            return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

void QuerySource::setBookmark(const std::string& bookmark)
{
    const auto row = findBookmark(bookmark);
    if (!row)
        fail("The rows of " + m_query.table + " hold no row for the bookmark \"" + bookmark +
             "\": the record has been deleted, or it does not pass the filter.");
    setPosition(*row);
}

} // namespace store
