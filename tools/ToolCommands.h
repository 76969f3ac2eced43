#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tool
{

// Runs the tool on a command line (without the program name); answers the exit code.
// Results go to out, errors and warnings to err.
int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tool
