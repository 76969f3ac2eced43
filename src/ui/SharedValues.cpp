#include "ui/SharedValues.h"

#include "store/ReportsFolder.h"
#include "store/StoreError.h"

#include <string>

namespace ui
{

QString reportsPathFor(const QString& databasePath)
{
    return QString::fromStdString(store::reportsFolderFor(databasePath.toStdString()));
}

SharedValues& shared()
{
    static SharedValues values;
    return values;
}

CursorRef openCursor(std::string_view table, std::string_view index, store::OpenMode mode)
{
    const auto& db = shared().CatalogueDb;
    if (!db)
        throw store::StoreError("No catalogue is open.");
    // A window reads a table when it first uses it: one it opens for the window it opens, or for
    // a command the user may never give, costs its header alone.
    CursorRef cursor(db->openTable(std::string(table), mode, store::TableRead::AtFirstUse));
    if (!index.empty())
        cursor->setIndex(std::string(index));
    return cursor;
}

CursorRef adoptCursor(const CursorRef& slot, Access access)
{
    if (!slot || !slot->isOpen())
        throw store::StoreError("The table this window works on is not open.");
    if (access == Access::Write)
        requireWritable(slot);
    return slot;
}

void requireWritable(const CursorRef& cursor)
{
    if (!cursor || !cursor->isOpen())
        throw store::StoreError("The table this window works on is not open.");
    if (cursor->isReadOnly())
        throw store::StoreError("Table " + cursor->tableName() +
                                " was opened read-only here and cannot be changed.");
}

void releaseCursor(CursorRef& mine)
{
    if (!mine)
        return;
    SharedValues& s = shared();
    // Runs before mine is reset, because the slots are compared with it. It goes on after a match,
    // as several slots may hold the same cursor.
    for (CursorRef* slot : {&s.BandsTable, &s.CompsTable, &s.CompTrksTable}) {
        if (*slot == mine)
            slot->reset();
    }
    // The cursor closes when its last holder lets go of it.
    mine.reset();
}

} // namespace ui
