#include "compilations/CompilationRecords.h"

#include "store/Catalogue.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QString>

namespace compilations
{

namespace sc = store::schema;

namespace
{

std::string_view trimmedRight(std::string_view s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

std::string padded(std::string_view key)
{
    std::string s(trimmedRight(key));
    if (s.size() < static_cast<std::size_t>(sc::comps::KeyWidth))
        s.resize(static_cast<std::size_t>(sc::comps::KeyWidth), ' ');
    return s;
}

} // namespace

bool sameIndexKey(std::string_view a, std::string_view b)
{
    return store::collation::compare(a, b) == 0;
}

bool seekCompilationKey(store::Cursor& comps, const std::string& key)
{
    const std::string field(sc::comps::CompKey);
    const std::string_view wanted = trimmedRight(key);
    comps.setIndex(std::string(sc::comps::KeyIndex));
    comps.seek(store::SeekOp::GreaterOrEqual, padded(key));
    if (comps.noMatch())
        return false;
    for (; !comps.eof(); comps.moveNext()) {
        const std::string k = comps.text(field);
        if (k == wanted)
            return true;
        if (!sameIndexKey(k, wanted))
            break;
    }
    return false;
}

std::int64_t deleteCompilationRows(store::Cursor& compTrks, const std::string& key,
                                   std::string_view index)
{
    const std::string field(sc::comptrks::CompKey);
    const std::string_view wanted = trimmedRight(key);
    compTrks.setIndex(std::string(index.empty() ? sc::comptrks::KeyIndex : index));
    compTrks.seek(store::SeekOp::GreaterOrEqual, padded(key));
    std::int64_t deleted = 0;
    if (compTrks.noMatch())
        return deleted;
    for (; !compTrks.eof(); compTrks.moveNext()) {
        const std::string k = compTrks.text(field);
        if (k == wanted) {
            compTrks.deleteRecord();
            ++deleted;
        } else if (!sameIndexKey(k, wanted)) {
            break;
        }
    }
    return deleted;
}

DeleteOutcome deleteCompilation(store::Catalogue& db, store::Cursor& comps, store::Cursor& compTrks,
                                const std::string& key)
{
    store::Transaction transaction(db);
    if (!seekCompilationKey(comps, key))
        return DeleteOutcome::NotFound;
    comps.deleteRecord();
    deleteCompilationRows(compTrks, key);
    transaction.commit();
    return DeleteOutcome::Deleted;
}

} // namespace compilations
