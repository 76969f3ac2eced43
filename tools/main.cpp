#include "ToolArguments.h"
#include "ToolCommands.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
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
