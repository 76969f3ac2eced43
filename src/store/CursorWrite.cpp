// Adding, editing and deleting records, and one field set in many records at once.
#include "Cursor.h"

#include "CatalogueCore.h"
#include "StoreError.h"

namespace store
{

// Changes records, either one at a time through a buffer or one field across many. addNew or edit
// fills m_buffer and remembers the layout and code page it was made under, setField encodes values
// into it and marks them in m_fieldsSet, and update writes it or cancelUpdate drops it. Writes to
// the table run inside a WriteScope, and conditions tested earlier are tested again once it is
// open, because opening it can bring in changes by other programs. scope.done() must follow the
// write.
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

// Has to run before ensureWritable, which would otherwise raise a refusal that no longer holds.
// With no refusal standing, nothing is read again.
void Cursor::refreshRefusal(const char* operation)
{
    // What made the last read refuse writes (another program's uncounted records) may be over.
    TableData& t = table(operation);
    if (!t.writeRefusal().empty())
        m_core->refresh(&t);
}

// Ends the edit before raising the error, although the method is const: the buffer's offsets or
// encoding no longer fit the table, so it must not be used again. Without an edit it does nothing.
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

// Nothing reaches the table until update(). An edit already under way is replaced, but only after
// the checks have passed, so a refusal leaves it as it was.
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
    // A copy of its own, so setField changes only the buffer and the stored record stays as it is
    // until update().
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
    // Comes before the slot is looked up, so that the slot and its offset belong to the layout the
    // buffer was made with.
    ensureSameLayout();
    const int slot = fieldSlot(name);
    if (m_editMode == EditMode::None)
        fail("Cannot set field " + std::string(name) + " of table " + m_name +
             ": no record is being added or edited.");
    const FieldLayout& f = m_table->layout().fields[static_cast<std::size_t>(slot)];
    // Encoding comes before any change, so a value the field cannot hold raises an error and
    // leaves the buffer and the marks untouched.
    const std::string bytes = encodeField(f, value, m_table->codePage(), m_name);
    // Takes out as many bytes as it puts in, which keeps the record's length and the offsets of
    // the fields after it.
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
    // Tested only now because opening the scope may have read a new layout or code page.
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
        // If only the first of two fields was set here, the second keeps the bytes just read from
        // the table, even where m_buffer holds older ones.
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
    // The edit ends only after the write is done, so if writing raises an error the buffer is
    // still there to save again or cancel.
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
    // Deleting drops any edit in progress, but only once the first checks have passed.
    m_editMode = EditMode::None;
    WriteScope scope(*m_core);
    ensureWritable("delete the record");
    ensureCurrent("delete the record"); // another program may have changed it meanwhile
    m_table->deleteRecord(m_record);
    scope.done();
    // m_record stays: the next move finds the record that followed it.
}

// Works on the records given, not on the current one, and leaves an edit in progress alone.
void Cursor::setFieldIn(const RecordNumbers& records, std::string_view field, const Value& value)
{
    refreshRefusal("save the records");
    ensureWritable("save the records");
    WriteScope scope(*m_core); // brings the table up to date with other programs first
    TableData& t = *m_table;
    ensureWritable("save the records");
    // Looked up inside the scope, since a refresh on opening may have changed the fields and their
    // slots.
    const int slot = fieldSlot(field);
    const FieldLayout& f = t.layout().fields[static_cast<std::size_t>(slot)];
    const std::string bytes = encodeField(f, value, t.codePage(), m_name);
    // recordsNow checks the whole list before writeField starts, so one record that was deleted or
    // cannot be relocated means that none is written.
    t.writeField(recordsNow(records, "save the records"), slot, bytes);
    scope.done();
}

} // namespace store
