#pragma once

#include "Catalogue.h"
#include "QueryStrings.h"
#include "Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class Cursor;
class FieldLetters;

// A query over one table, standing where a data control's recordset would: the rows the record
// source selects, in its order, as they were when the query last ran, with a filter that narrows
// them, a current row, and writes through to the table.
//
// Running the query takes a snapshot of the rows' places (bookmarks) in index order; the grid
// reads each shown cell from the table itself, so a row changed through this source or any
// other cursor shows its new values at once, while rows added or deleted elsewhere appear or go
// at the next requery. A row deleted elsewhere reads as DeletedText until then.
//
// The filter compares the text of one field with a literal text by their base letters
// (collation::letterKey: accents and letter case dropped, ß as "ss"; characters the order does not
// know compare as they are): the field must begin with the text (StartsWith) or hold it anywhere
// (Contains). No character of the text has any meaning of its own. The filter stays in force
// through requery until cleared.
//
// Every failure raises StoreError in words fit for a message box.
class QuerySource
{
public:
    enum class Match { StartsWith, Contains };
    static constexpr std::string_view DeletedText = "#Deleted";

    // Opens the folder the connection string names and runs the record source once. `opened`,
    // when it is a catalogue of that same folder, is used instead of opening it again, so that
    // this source and the program's cursors share one view of the tables.
    QuerySource(const std::string& connection, const std::string& recordSource,
                std::shared_ptr<Catalogue> opened = {});
    ~QuerySource();
    QuerySource(const QuerySource&) = delete;
    QuerySource& operator=(const QuerySource&) = delete;

    const std::shared_ptr<Catalogue>& catalogue() const { return m_db; }
    const ConnectionSettings& connection() const { return m_connection; }
    const RecordSourceQuery& query() const { return m_query; }
    bool readOnly() const { return m_connection.readOnly; }

    // Runs the query again: the rows as the table now holds them, the filter (if any) applied
    // anew, the first row current. A pending addNew or edit is dropped.
    void requery();

    // Narrows the rows to those whose field passes; the first passing row becomes current.
    void setFilter(std::string_view field, const std::string& text, Match match);
    void clearFilter(); // every row again; the first row current
    bool filtered() const { return m_filter.has_value(); }

    // The exact number of rows that pass the filter (every row when there is none).
    std::int64_t rowCount() const
    {
        return static_cast<std::int64_t>(m_everyRow ? snapshotRows() : m_view.size());
    }

    // The current row, counted from 0 among the rows that pass; -1 when there is none.
    std::int64_t position() const { return m_position; }
    void setPosition(std::int64_t row); // -1 or past the end: no current row
    bool hasCurrent() const { return m_position >= 0; }
    void moveFirst();
    void moveLast();
    void moveNext();     // stays on the last row
    void movePrevious(); // stays on the first row

    // A field of a row as text ("" for null, DeletedText for a row deleted elsewhere).
    std::string textAt(std::int64_t row, std::string_view field) const;

    // The current row's field; while a row is being added or edited, the value it will get.
    Value field(std::string_view name) const;
    std::string text(std::string_view name) const;

    // addNew starts a new row; setField on the current row starts editing it when nothing is
    // pending. update writes the row: a new one joins the end of the rows (and of those shown,
    // when it passes the filter) and becomes current. cancelUpdate drops what is pending.
    void addNew();
    void setField(std::string_view name, const Value& value);
    void update();
    void cancelUpdate();
    bool editing() const;

    // Deletes the current row's record; the row that followed becomes current (the new last
    // row when it was the last; none when no row is left).
    void deleteCurrent();

    // The current row's bookmark, and the way back to it (also after a requery, while the
    // record is on file and passes the filter).
    std::string bookmark() const;
    void setBookmark(const std::string& bookmark);
    std::optional<std::int64_t> findBookmark(const std::string& bookmark) const;

private:
    struct Filter {
        std::string field;
        std::string folded;
        Match match;
    };

    void run();
    void applyFilter(bool refine);
    bool passes(std::uint32_t row) const;
    // The same, with what a test of many rows makes once.
    bool passes(std::uint32_t row, int slot, const FieldLetters& letters, std::string& key,
                std::string& text) const;
    std::string bookmarkOf(std::uint32_t row) const;
    std::size_t snapshotRows() const { return m_records.size() + m_added.size(); }
    std::uint32_t viewRow(std::size_t i) const
    {
        return m_everyRow ? static_cast<std::uint32_t>(i) : m_view[i];
    }
    void holdView(); // m_view made to hold every row, where it stood for them
    // The row's record where it stands in the table now; -1 when another program changed or
    // removed it since the rows were taken.
    std::int64_t recordNow(std::uint32_t row) const;
    // The letter key of the filter's field of record r, as it is now, into `key`; false when
    // the record has none to give (deleted, for a field not read straight from its bytes).
    bool keyOf(std::int64_t r, int slot, const FieldLetters& letters, std::string& key,
               std::string& text) const;
    void placeOn(std::uint32_t row) const; // the reading cursor on the row's record
    std::uint32_t currentRow(const char* operation) const;
    void ensureWritable(const char* operation) const;
    [[noreturn]] void fail(const std::string& what) const;

    ConnectionSettings m_connection;
    RecordSourceQuery m_query;
    std::shared_ptr<Catalogue> m_db;
    std::unique_ptr<Cursor> m_read;  // reads cells; also reads the rows at requery
    std::unique_ptr<Cursor> m_write; // adds, edits, deletes

    // The snapshot: per row its record's number (of the table's generation then; the rows added
    // through this source after them by their bookmarks). Nothing of the records' texts is kept:
    // a filter scans the table's records as they are (LetterScan.h).
    std::vector<std::uint32_t> m_records;
    std::uint64_t m_generation = 0;
    std::vector<std::string> m_added;
    std::vector<bool> m_gone;   // deleted through this source
    std::size_t m_goneRows = 0; // how many

    std::optional<Filter> m_filter;
    // The snapshot rows that pass, in order; while every row passes (no filter, none deleted
    // through this source), they are not held: row i of the view is snapshot row i.
    bool m_everyRow = false;
    std::vector<std::uint32_t> m_view;
    std::vector<std::uint32_t> m_spare; // the memory of the rows that passed before
    static constexpr std::uint64_t NoVersion = ~std::uint64_t{0};
    std::uint64_t m_filteredVersion = NoVersion; // of the table, when the rows shown were found
    std::int64_t m_position = -1;
    enum class Pending { None, Adding, Editing } m_pending = Pending::None;
    mutable std::int64_t m_placed = -1; // snapshot row m_read stands on
};

} // namespace store
