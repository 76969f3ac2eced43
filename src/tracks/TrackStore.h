#pragma once

#include "store/Value.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace store
{
class Catalogue;
class Cursor;
} // namespace store

namespace tracks
{

// The COMPTRKS rows of one compilation. A compilation's key is matched exactly (letter case
// counts), as the compilation list matches it when it deletes a compilation's rows: the index
// holds keys that differ only in letter case together, and the walks keep the exact ones.

// One COMPTRKS record as read or as to be written; null fields read as the empty text.
struct TrackRecord {
    QString compKey;
    std::array<QString, 3> bandKeys;
    std::array<QString, 2> conjunctions;
    store::Value tracks;
};

struct LoadedRows {
    bool tableEmpty = false; // COMPTRKS holds no record at all
    std::vector<TrackRecord> rows;
};

// The rows of the compilation in the order of COMPTKEY (set on the cursor first), found by a
// ">=" seek of the key filled with blanks to 10 characters.
LoadedRows readCompilationRows(store::Cursor& compTrks, const QString& compKey);

// The BANDNAME of the BANDS record with that key (BANDSKEY set, "=" seek); nullopt when none.
std::optional<QString> bandNameForKey(store::Cursor& bands, const QString& key);
// The BANDKEY of the record of that name (BANDSNAM set, "=" seek); among records whose names
// differ only in letter case, the one spelled exactly so. nullopt when none.
std::optional<QString> bandKeyForName(store::Cursor& bands, const QString& name);

// Whether COMPS holds a record whose COMPKEY is exactly the key (COMPSKEY set on the cursor).
bool compilationOnFile(store::Cursor& comps, const QString& compKey);

// Tries the record on a new, never written record of the cursor: the engine's reason when a field
// cannot hold its value (a number wider than BANDTRACKS, a character the table cannot store),
// nullopt when every field fits. Nothing is written.
std::optional<QString> recordProblem(store::Cursor& compTrks, const TrackRecord& record);

// Replaces every row of the compilation by the records, in their order, as one transaction:
// the old rows are found on Comptnam (COMPTKEY when the table lacks it) and deleted, the new
// ones appended. On an engine error (store::StoreError, passed on) nothing has changed. The
// cursor is left on Comptnam at its first record. With `comps` (COMPSKEY set), the rows are
// written only while COMPS holds the compilation, looked up once the transaction holds the
// folder's write lock, so that no row is written for one another program deleted meanwhile;
// false then, and nothing has changed.
bool replaceCompilationRows(store::Catalogue& db, store::Cursor& compTrks, const QString& compKey,
                            const std::vector<TrackRecord>& records,
                            store::Cursor* comps = nullptr);

} // namespace tracks
