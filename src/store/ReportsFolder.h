#pragma once

#include <string>

namespace store
{

// Where reports of a catalogue go: the catalogue folder followed by the reports folder, with
// the platform's separator.
inline std::string reportsFolderFor(const std::string& catalogueFolder)
{
#ifdef _WIN32
    const char sep = '\\';
#else
    const char sep = '/';
#endif
    return catalogueFolder + sep + "reports" + sep;
}

} // namespace store
