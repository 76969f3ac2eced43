#include "ToolCommands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = tool::runTool(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
