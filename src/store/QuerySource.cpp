#include "QuerySource.h"

#include "Collation.h"
#include "Cursor.h"
#include "FieldShares.h"
#include "IndexSort.h"
#include "LetterScan.h"
#include "Schema.h"
#include "StoreError.h"
#include "Table.h"
#include "TextColumn.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <numeric>

namespace store
{

namespace
{

// Compares what the file system says the folders are, so two spellings of one folder match. When
// that raises a StoreError, the normalized paths are compared as text instead.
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

std::int64_t QuerySource::recordNow(std::uint32_t row) const
{
    const TableData& t = *m_read->m_table;
    if (row >= m_records.size()) {
        try {
            return m_read->bookmarkedRecord(m_added[row - m_records.size()]);
        } catch (const StoreError&) {
            return -1;
        }
    }
    std::int64_t r = m_records[row];
    if (t.generation() != m_generation)
        r = t.relocate(r, m_generation);
    return r < t.physicalCount() ? r : -1;
}

bool QuerySource::keyOf(std::int64_t r, int slot, const FieldLetters& letters, std::string& key,
                        std::string& text) const
{
    const TableData& t = *m_read->m_table;
    key.clear();
    if (m_read->readsStraight(slot)) {
        bool notRead = false;
        letters.append(t.fieldBytes(r, slot), key, text, &notRead);
        if (notRead && !t.isDeleted(r)) { // read again, where the table notes why
            text.clear();
            m_read->appendTextOf(r, slot, text);
        }
        return true;
    }
    if (t.isDeleted(r))
        return false;
    text.clear();
    m_read->appendTextOf(r, slot, text);
    collation::appendLetterKey(key, text);
    return true;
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
    m_gone.assign(snapshotRows(), false);
    m_goneRows = 0;
    m_placed = -1;
    applyFilter(false);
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
    if (m_filter && sameName(m_filter->field, fieldName)) {
        const Filter& old = *m_filter;
        if (old.match == Match::Contains)
            refine = collation::holdsLetters(next.folded, old.folded);
        else
            refine = match == Match::StartsWith &&
                     collation::beginsWithLetterKey(next.folded, old.folded);
    }
    m_filter = std::move(next);
    applyFilter(refine);
}

// The folded keys stay, so a later filter on the same field need not read the table again.
void QuerySource::clearFilter()
{
    m_filter.reset();
    applyFilter(false);
}

bool QuerySource::passes(std::uint32_t row) const
{
    std::string key, text;
    return passes(row, m_read->fieldSlot(m_filter->field),
                  FieldLetters(m_read->m_table->codePage()), key, text);
}

bool QuerySource::passes(std::uint32_t row, int slot, const FieldLetters& letters, std::string& key,
                         std::string& text) const
{
    const std::string& needle = m_filter->folded;
    const std::int64_t r = recordNow(row);
    if (r < 0 || !keyOf(r, slot, letters, key, text))
        return needle.empty(); // no text to give: passes no filter but the empty one
    if (m_filter->match == Match::StartsWith)
        return collation::beginsWithLetterKey(key, needle);
    return collation::holdsLetters(key, needle);
}

void QuerySource::applyFilter(bool refine)
{
    if (m_pending != Pending::None)
        cancelUpdate();
    const auto rows = static_cast<std::uint32_t>(snapshotRows());
    m_everyRow = false;
    if (!m_filter && m_goneRows == 0) {
        m_everyRow = true; // what the rows shown before took is kept for the next filter
        m_view.clear();
    } else if (!m_filter || m_filter->folded.empty()) {
        // A text of no letters passes every row, as no filter does.
        m_view.clear();
        m_view.reserve(rows);
        for (std::uint32_t row = 0; row < rows; ++row)
            if (!m_gone[row])
                m_view.push_back(row);
    } else {
        // Only the rows still shown, when the text grew and they are few, each tested by itself;
        // else one scan of every record of the table (LetterScan.h), and then the rows whose
        // record passed. Into the memory of the rows shown before last, kept from keystroke to
        // keystroke: a million rows' worth, new each time, cost more than the scan.
        const TableData& t = m_read->table("filter the rows");
        const int slot = m_read->fieldSlot(m_filter->field);
        // The rows shown are narrowed only while no record changed since they were found.
        refine = refine && t.version() == m_filteredVersion;
        m_filteredVersion = NoVersion; // until the rows are found: a failure leaves none to narrow
        std::vector<std::uint32_t>& found = m_spare;
        found.clear();
        found.reserve(refine ? m_view.size() : rows);
        // A row tested by itself reads its record where it lies: beyond a few thousand, the scan
        // of every record, which streams, costs less.
        const bool few = refine && m_view.size() < rows / 64;
        if (few || !m_read->readsStraight(slot)) {
            const FieldLetters letters(t.codePage());
            std::string key, text;
            const auto test = [&](std::uint32_t row) {
                if (!m_gone[row] && passes(row, slot, letters, key, text))
                    found.push_back(row);
            };
            if (refine)
                std::for_each(m_view.begin(), m_view.end(), test);
            else
                for (std::uint32_t row = 0; row < rows; ++row)
                    test(row);
        } else {
            // Narrowing rows shown, when they are fewer than half: only their records are read.
            const bool amongShown = refine && m_view.size() < rows / 2;
            RecordBits shown;
            if (amongShown) {
                shown = RecordBits(static_cast<std::size_t>(t.physicalCount()));
                for (const std::uint32_t row : m_view)
                    if (const std::int64_t r = recordNow(row); r >= 0)
                        shown.set(static_cast<std::uint32_t>(r));
            }
            const LetterScan scan =
                scanLetters(t, slot, m_filter->folded,
                            m_filter->match == Match::Contains ? LetterScan::Match::Holds
                                                               : LetterScan::Match::BeginsWith,
                            LetterScan::Keep::None, amongShown ? &shown : nullptr);
            // The records that could not be read are read again here, where the table notes
            // why, in the rows' order, as a walk of them notes it.
            RecordBits again;
            if (!scan.replaced.empty()) {
                again = RecordBits(static_cast<std::size_t>(t.physicalCount()));
                for (const std::uint32_t r : scan.replaced)
                    again.set(r);
            }
            // The rows whose record passed, in shares of rows by a few threads, each into a list
            // of its own, joined in order; the records to read again noted here, in row order.
            const std::size_t candidates = refine ? m_view.size() : rows;
            const std::size_t shares = (candidates + ShareRows - 1) / ShareRows;
            std::vector<std::vector<std::uint32_t>> passedIn(shares), againIn(shares);
            std::atomic<std::size_t> next{0};
            indexsort::onThreads(
                shareThreadsFor(static_cast<std::int64_t>(candidates)), [&](unsigned) {
                    for (std::size_t k; (k = next.fetch_add(1)) < shares;) {
                        const std::size_t begin = k * ShareRows;
                        const std::size_t end = std::min(candidates, begin + ShareRows);
                        std::vector<std::uint32_t>& passed = passedIn[k];
                        for (std::size_t i = begin; i < end; ++i) {
                            const std::uint32_t row =
                                refine ? m_view[i] : static_cast<std::uint32_t>(i);
                            if (m_gone[row])
                                continue;
                            const std::int64_t r = recordNow(row);
                            if (r < 0)
                                continue; // no text: passes no filter of letters
                            const auto record = static_cast<std::uint32_t>(r);
                            if (again.test(record) && !t.isDeleted(r))
                                againIn[k].push_back(record);
                            if (scan.passed.test(record))
                                passed.push_back(row);
                        }
                    }
                });
            std::string text;
            for (std::size_t k = 0; k < shares; ++k) {
                for (const std::uint32_t r : againIn[k]) {
                    text.clear();
                    m_read->appendTextOf(r, slot, text);
                }
                found.insert(found.end(), passedIn[k].begin(), passedIn[k].end());
            }
        }
        std::swap(m_view, found);
        m_filteredVersion = t.version();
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

// A row out of range means no current row (-1). An unsaved change is dropped first, because it
// belongs to the row being left.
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

// On the last row, or with no current row, nothing happens at all, so an unsaved change is kept
// there.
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
    // During a change the values come from the write cursor, so those set but not yet saved are
    // seen.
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

void QuerySource::update()
{
    ensureWritable("save the row");
    if (m_pending == Pending::None)
        fail("Cannot save a row of " + m_query.table + ": no row is being added or changed.");
    m_write->update();
    const Pending was = m_pending;
    m_pending = Pending::None;
    m_placed = -1;
    if (was == Pending::Editing)
        return;
    m_added.push_back(m_write->lastModified());
    m_gone.push_back(false);
    const auto row = static_cast<std::uint32_t>(snapshotRows() - 1);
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
