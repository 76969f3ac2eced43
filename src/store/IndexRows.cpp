/*
 * Keeps a cursor's rows as a list of record numbers and reads a row's text from the table only
 * when it is asked for. The State behind each set of rows registers with the table as a keeper, so
 * that recordChanging can store a record's old text, which appendText then prefers over the
 * table's bytes. Record numbers hold for one table generation, so calls that turn a row into a
 * record run follow() first to renumber the rows and the kept texts.
 */
#include "IndexRows.h"

#include "Cursor.h"
#include "StoreError.h"
#include "Table.h"

#include <algorithm>
#include <unordered_map>

namespace store
{

namespace
{
// Stands in for the number of a record that relocate no longer finds; the row stays in the list,
// so the rows after it keep their positions.
constexpr std::uint32_t Gone = 0xFFFFFFFF;
} // namespace

struct IndexRows::State final : RecordKeeper {
    std::shared_ptr<Cursor> cursor;
    std::shared_ptr<TableData> table; // kept while the keeper is registered with it
    std::string field;
    std::vector<std::uint32_t> records;
    std::uint32_t past = 0; // one more than the highest record number among the rows
    std::uint64_t generation = 0;
    bool lost = false;
    std::uint64_t layout = 0;
    int slot = -1;
    // Records this program changed since: their text as it was.
    std::unordered_map<std::uint32_t, std::string> kept;

    ~State()
    {
        // Still null when of() fails before setting it, and then there is nothing to unregister.
        if (table)
            table->unkeep(this);
    }

    int slotNow()
    {
        if (layout != table->layoutStamp()) {
            // Another program may have changed the fields since: the slot lasts one layout.
            layout = table->layoutStamp();
            const int s = table->layout().fieldIndex(field);
            slot = s >= 0 && cursor->readsStraight(s) ? s : -1;
        }
        return slot;
    }

    // The rows to the table's generation now.
    void follow()
    {
        if (generation == table->generation())
            return;
        // Counted afresh, since renumbering can lower the highest record as well as raise it.
        past = 0;
        for (std::uint32_t& r : records) {
            if (r == Gone)
                continue;
            const std::int64_t now = table->relocate(r, generation);
            if (now < 0) {
                r = Gone;
                lost = true;
            } else {
                r = static_cast<std::uint32_t>(now);
                past = std::max(past, r + 1);
            }
        }
        // Built apart because the keys themselves change: if 5 becomes 4 and 7 becomes 5, rekeying
        // in place could run into an entry not yet moved.
        std::unordered_map<std::uint32_t, std::string> moved;
        for (auto& [r, text] : kept) {
            const std::int64_t now = table->relocate(r, generation);
            if (now >= 0)
                moved.emplace(static_cast<std::uint32_t>(now), std::move(text));
        }
        kept = std::move(moved);
        // Set only after both loops, which relocate from the old generation.
        generation = table->generation();
    }

    bool read(std::uint32_t r, std::string& out)
    {
        if (r == Gone || !cursor->isOpen())
            return false;
        const int s = slotNow();
        if (s < 0 || r >= table->physicalCount())
            return false;
        cursor->appendTextOf(r, s, out);
        return true;
    }

    void recordChanging(std::int64_t record) override
    {
        follow();
        // With rows naming records 3 and 9, past is 10, so a change to record 10 or above costs
        // one comparison. A record below past that no row names is kept too, which alters no row.
        if (record < 0 || record >= past)
            return;
        const auto r = static_cast<std::uint32_t>(record);
        // The first text wins: a second change must not replace what the rows showed at the start.
        if (kept.count(r) != 0)
            return;
        std::string text;
        if (read(r, text))
            kept.emplace(r, std::move(text));
    }
};

IndexRows::IndexRows() = default;
IndexRows::~IndexRows() = default;
IndexRows::IndexRows(IndexRows&&) noexcept = default;
IndexRows& IndexRows::operator=(IndexRows&&) noexcept = default;

std::optional<IndexRows> IndexRows::of(std::shared_ptr<Cursor> cursor, std::size_t field)
{
    const TableData& t = cursor->table("read the order");
    const auto& fields = t.layout().fields;
    if (field >= fields.size() || !cursor->readsStraight(static_cast<int>(field)))
        return std::nullopt;
    auto state = std::make_unique<State>();
    state->field = fields[field].name;
    state->records = cursor->recordsInOrder(); // brings the table up to date first
    for (const std::uint32_t r : state->records)
        state->past = std::max(state->past, r + 1);
    state->table = cursor->m_table;
    // Taken after recordsInOrder, whose numbers belong to this generation; an earlier value would
    // make follow() relocate them a second time.
    state->generation = state->table->generation();
    state->cursor = std::move(cursor);
    // The table holds this bare pointer, which stays good when an IndexRows is moved because the
    // State itself does not move.
    state->table->keep(state.get());
    IndexRows rows;
    rows.m_state = std::move(state);
    return rows;
}

std::size_t IndexRows::size() const
{
    return m_state ? m_state->records.size() : 0;
}

bool IndexRows::appendText(std::size_t row, std::string& out) const
{
    if (!m_state || row >= m_state->records.size())
        return false;
    State& s = *m_state;
    s.follow();
    const std::uint32_t r = s.records[row];
    // Looked up before the table, which may already hold the new text.
    if (!s.kept.empty()) {
        const auto it = s.kept.find(r);
        if (it != s.kept.end()) {
            out += it->second;
            return true;
        }
    }
    return s.read(r, out);
}

// Gives the record's present text, even where appendText would give a kept one.
bool IndexRows::appendFieldText(std::size_t row, std::string_view field, std::string& out) const
{
    if (!m_state || row >= m_state->records.size() || !m_state->cursor->isOpen())
        return false;
    State& s = *m_state;
    s.follow();
    const std::uint32_t r = s.records[row];
    const int slot = s.table->layout().fieldIndex(field);
    if (r == Gone || slot < 0 || r >= s.table->physicalCount())
        return false;
    s.cursor->appendTextOf(r, slot, out);
    return true;
}

void IndexRows::erase(std::size_t first, std::size_t last)
{
    if (!m_state)
        return;
    auto& records = m_state->records;
    last = std::min(last, records.size());
    // past is left as it was: still an upper bound, though perhaps no longer the lowest.
    if (first < last)
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(first),
                      records.begin() + static_cast<std::ptrdiff_t>(last));
}

bool IndexRows::holdsRecord(std::size_t row, const std::string& bookmark) const
{
    if (!m_state || row >= m_state->records.size() || !m_state->cursor->isOpen())
        return false;
    m_state->follow();
    try {
        return m_state->cursor->bookmarkedRecord(bookmark) == m_state->records[row];
    } catch (const StoreError&) {
        return false; // a record changed or removed since is not this one
    }
}

// Once true it stays so, even after the rows that lost their records are erased.
bool IndexRows::lostRecords() const
{
    if (!m_state)
        return false;
    m_state->follow();
    return m_state->lost;
}

std::uint64_t IndexRows::textStamp() const
{
    return m_state ? m_state->table->generation() : 0;
}

} // namespace store
