#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool
{

// A value made safe for one tab-separated cell: tab, line feed, carriage return and backslash
// become \t, \n, \r and \\.
std::string escapeTsv(std::string_view value);
// The same in place, for the text from `from` to the end: a line built in one buffer escapes
// each cell as it is appended. A cell with nothing to escape is only looked at.
void escapeTsvFrom(std::string& text, std::size_t from);

// The reverse of escapeTsv; an unknown escape is kept as it stands.
std::string unescapeTsv(std::string_view cell);

// Escaped cells joined by tabs, ending in a line feed.
std::string tsvLine(const std::vector<std::string>& values);

} // namespace tool
