#include "ReportFile.h"
#include "ToolArguments.h"
#include "ToolCommands.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// The commands that only read map the tables' files: a page another program cuts off meanwhile
// (a table written anew, packed) raises SIGBUS when it is read. Nothing was written; a report's
// new file goes.
extern "C" void tableCutShort(int)
{
    static const char text[] = "brellon-catalogue: a table was cut short by another program "
                               "while it was read; nothing was changed. Please try again.\n";
    tool::removeUnfinishedReport();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(tool::ExitFailed);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGBUS, tableCutShort);
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    errno = 0;
    int code = tool::runTool(args, std::cout, std::cerr);
    // A long text is written at once, not buffered: its failure may already have happened.
    const int earlier = std::cout ? 0 : errno;
    // Output that never arrived (a full disk, a closed pipe) is a failure, not success.
    errno = 0;
    if (!std::cout.flush()) {
        const int error = errno ? errno : earlier;
        std::cerr << "brellon-catalogue: cannot write the output"
                  << (error ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
        code = tool::ExitFailed;
    }
    return code;
}
