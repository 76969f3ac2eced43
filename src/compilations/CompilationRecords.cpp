/*
 * Finds and deletes compilations by exact key, walking an index with forEachExactKey, whose
 * callback says whether to go on. Deleting a compilation relies on the seek leaving the cursor on
 * the record to be removed.
 */
#include "compilations/CompilationRecords.h"

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/Schema.h"

#include <QString>

namespace compilations
{

namespace sc = store::schema;

bool seekCompilationKey(store::Cursor& comps, const std::string& key)
{
    comps.setIndex(sc::comps::KeyIndex);
    bool found = false;
    store::forEachExactKey(comps, sc::comps::CompKey, key, sc::comps::KeyWidth, [&] {
        found = true;
        return false; // the cursor stays on it
    });
    return found;
}

std::int64_t deleteCompilationRows(store::Cursor& compTrks, const std::string& key,
                                   std::string_view index)
{
    // This changes the caller's cursor, which stays on the chosen index afterwards.
    compTrks.setIndex(std::string(index.empty() ? sc::comptrks::KeyIndex : index));
    std::int64_t deleted = 0;
    store::forEachExactKey(compTrks, sc::comptrks::CompKey, key, sc::comps::KeyWidth, [&] {
        compTrks.deleteRecord();
        ++deleted;
        return true;
    });
    return deleted;
}

DeleteOutcome deleteCompilation(store::Catalogue& db, store::Cursor& comps, store::Cursor& compTrks,
                                const std::string& key)
{
    // Opened before the seek so that both deletions fall inside it; NotFound and exceptions leave
    // without reaching commit.
    store::Transaction transaction(db);
    if (!seekCompilationKey(comps, key))
        return DeleteOutcome::NotFound;
    comps.deleteRecord();
    // The count is ignored: a compilation without tracks is still Deleted.
    deleteCompilationRows(compTrks, key);
    transaction.commit();
    return DeleteOutcome::Deleted;
}

} // namespace compilations
