#pragma once

#include "sample/SampleWriter.h"

#include <functional>
#include <string>

namespace store
{
class Catalogue;
}

namespace sample
{

// A new catalogue in a folder, all or nothing: the folder is made when missing (its parent must
// exist); an existing one must be a folder that holds none of the catalogue's tables, which is
// checked before anything is written, so that a refusal leaves it as it was. The tables come
// into the folder only whole. Failures raise store::StoreError with a text for the user.
void createEmptyCatalogue(const std::string& folder);

// The same, the tables filled with the sample. written, when given, is called with the new
// catalogue once the sample is in it (before the tables are moved into the folder).
void createSampleCatalogue(const std::string& folder, const SampleSize& size,
                           const Advance& advance = {},
                           const std::function<void(store::Catalogue&)>& written = {});

} // namespace sample
