/*
 * Checks or makes the target folder, then has store::createCatalogue build the tables, which the
 * sample variant fills from inside the callback it passes.
 */
#include "sample/Creation.h"

#include "store/Catalogue.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <filesystem>
#include <system_error>

namespace sample
{

namespace
{

namespace fs = std::filesystem;

void prepareFolder(const std::string& folder)
{
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        if (!fs::is_directory(folder, ec))
            throw store::StoreError("not a folder: " + folder);
        // If the folder cannot be opened, ec is set and the iterator starts at its end, so the
        // loop is skipped and the test after it raises the error.
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            for (const auto& table : store::schema::tables())
                if (store::sameName(name, table.name + ".dbf"))
                    throw store::StoreError(folder + " already holds the table " + name +
                                            "; nothing was written");
        }
        if (ec)
            throw store::StoreError("cannot read the folder " + folder + ": " + ec.message());
        return;
    }
    // create_directory also returns false, without an error, when the folder has appeared since
    // the check, so both results are tested.
    if (!fs::create_directory(folder, ec) || ec)
        throw store::StoreError("cannot create the folder " + folder + ": " + ec.message());
}

} // namespace

void createEmptyCatalogue(const std::string& folder)
{
    prepareFolder(folder);
    store::createCatalogue(folder);
}

void createSampleCatalogue(const std::string& folder, const SampleSize& size,
                           const Advance& advance,
                           const std::function<void(store::Catalogue&)>& written)
{
    prepareFolder(folder);
    store::createCatalogue(folder, [&](store::Catalogue& catalogue) {
        // The sample goes in before the caller's function, which therefore sees filled tables.
        writeSample(catalogue, size, advance);
        if (written)
            written(catalogue);
    });
}

} // namespace sample
