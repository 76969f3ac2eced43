#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store
{
class Catalogue;
class Cursor;
} // namespace store

namespace compilations
{

// A compilation's key is matched exactly (letter case counts): store/ExactKey.h.

// Moves the COMPS cursor (index set to COMPSKEY) to the record whose COMPKEY is exactly the key.
// false: no such record; the cursor is left where the search stopped.
bool seekCompilationKey(store::Cursor& comps, const std::string& key);

// Deletes every COMPTRKS row whose COMPKEY is exactly the key, found through the index (COMPTKEY
// unless another of the same key is named) without reading the other rows. Answers how many.
std::int64_t deleteCompilationRows(store::Cursor& compTrks, const std::string& key,
                                   std::string_view index = {});

enum class DeleteOutcome { Deleted, NotFound };

// Deletes the compilation of that key and all its rows as one transaction: either all of them
// go or, when the engine fails midway (store::StoreError, passed on), none.
DeleteOutcome deleteCompilation(store::Catalogue& db, store::Cursor& comps, store::Cursor& compTrks,
                                const std::string& key);

} // namespace compilations
