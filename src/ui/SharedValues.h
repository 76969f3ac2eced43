#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string_view>

namespace ui
{

// A table cursor as the windows hold it.
//
// Ownership rule. A window keeps the cursors it works on in its own members for as long as it is
// loaded. Before it shows a modal window (or the tracks window) it hands them over by putting them
// in the shared slots below; the window it opens copies each slot into a member of its own at load
// and from then on uses only that copy, never the slot. At unload a window lets go of each of its
// cursors through releaseCursor(), which also empties a slot that still holds that same cursor.
// A cursor is closed when its last holder lets go, so no window can be left working on a cursor
// that another window has closed or replaced; windows that share one cursor share its index and
// position, as they did before. A read-only cursor (the search window's) is refused by every write
// path: windows that write take their cursor through adoptCursor(slot, Access::Write).
using CursorRef = std::shared_ptr<store::Cursor>;

// The values through which the windows cooperate; one instance lives for the whole run.
struct SharedValues {
    qint16 EntryMode = 0; // 2 add, 1 edit, 4 view; -1 after Cancel
    QString SelectedBandName;
    QString SelectedCompName;
    QString CurrentCompKey;
    QString CurrentCompName;
    bool ArtistGridInUse = false;
    QString CrLf;
    QString DatabasePath;
    QString ReportsPath;
    std::shared_ptr<store::Catalogue> CatalogueDb;
    CursorRef BandsTable;
    CursorRef CompsTable;
    CursorRef CompTrksTable;
};

// ReportsPath for a DatabasePath: the folder followed by the reports folder, with the platform's
// separator.
QString reportsPathFor(const QString& databasePath);

// The one process-wide instance. Tests reset it with `ui::shared() = ui::SharedValues{};`.
SharedValues& shared();

enum class Access { Read, Write };

// Opens a cursor of the caller's own on a table of CatalogueDb and sets the index when one is
// named ("" keeps record order). No open catalogue, unknown table or index: store::StoreError.
// The table's records are read at the cursor's first use (store::TableRead::AtFirstUse).
CursorRef openCursor(std::string_view table, std::string_view index,
                     store::OpenMode mode = store::OpenMode::ReadWrite);

// What a window opened by another copies into its own member at load. Raises store::StoreError
// with a message-box text when the slot holds no open cursor, or, for Access::Write, when the
// cursor handed over is read-only.
CursorRef adoptCursor(const CursorRef& slot, Access access);

// Raises store::StoreError unless the cursor is open and may be written (call before writing).
void requireWritable(const CursorRef& cursor);

// Drops the caller's hold on its cursor and empties every shared slot that still holds that same
// cursor; the cursor closes when no other window holds it. Safe on an empty reference.
void releaseCursor(CursorRef& mine);

} // namespace ui
