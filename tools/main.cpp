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
    int code = tool::runTool(args, std::cout, std::cerr);
    // Output that never arrived (a full disk, a closed pipe) is a failure, not success.
    errno = 0;
    if (!std::cout.flush()) {
        const int error = errno;
        std::cerr << "brellon-catalogue: cannot write the output"
                  << (error ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
        code = tool::ExitFailed;
    }
    return code;
}
