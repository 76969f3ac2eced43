#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

class Cursor;

// The records of a cursor's index as one look at it found them, in that order, and the text of
// one field as each record held it then, read from the record only when it is asked for: a list
// of a million names keeps four bytes a row, and reads the rows it shows.
//
// The rows stay as they were taken, as a list filled then would: records added since are not
// among them, a record this program deletes keeps its row, and one this program changes reads as
// it was (its text is kept when it is about to change). When another program's write made the
// table be read again, each row follows its record to where it stands now; a record that program
// changed or removed is gone (its text reads as nothing), and so is one past the table's end.
class IndexRows
{
public:
    IndexRows();
    ~IndexRows();
    IndexRows(IndexRows&&) noexcept;
    IndexRows& operator=(IndexRows&&) noexcept;

    // The live records in the cursor's order (its index; record order without one), the field
    // given by its number as Cursor::fields() lists it. Nullopt, taking nothing, for a field whose
    // text is not read straight from the record's bytes (a memo, a number): walk it then.
    static std::optional<IndexRows> of(std::shared_ptr<Cursor> cursor, std::size_t field);

    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // The field's text in the row's record as it was when the rows were taken, as Cursor::text()
    // reads it, appended to `out`; false, with nothing appended, when the record is gone.
    bool appendText(std::size_t row, std::string& out) const;
    // Another field's text (by name) in the row's record as the record holds it now, as
    // Cursor::text() reads it: for a field this program does not change in a listed record, such
    // as its key. False, with nothing appended, when the record is gone or has no such field.
    bool appendFieldText(std::size_t row, std::string_view field, std::string& out) const;
    void erase(std::size_t first, std::size_t last);
    // Whether the row stands for the record the bookmark (Cursor::bookmark) names.
    bool holdsRecord(std::size_t row, const std::string& bookmark) const;

    // Whether some row's record is gone; follows the rows to the table's last reading first.
    // While none is, the rows stand in the order of the index they were taken from.
    bool lostRecords() const;
    // A number that moves whenever a row's text may read otherwise (the table read again).
    std::uint64_t textStamp() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace store
