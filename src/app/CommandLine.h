#pragma once

#include <QStringList>

#include <optional>

namespace app
{

// What the program answers on the command line instead of starting: the text for standard
// output or standard error and the exit code.
struct CommandLineAnswer {
    int exitCode = 0;
    QString out;
    QString err;
};

inline constexpr int ExitBadArguments = 2;

// --help (-h) and --version, answered before any window is made, so that they need no display.
// arguments exclude the program's name; nothing when neither is asked for.
std::optional<CommandLineAnswer> answerHelpOrVersion(const QStringList& arguments);

// What is left once Qt has taken its own options (-platform, -style, ...): at most one catalogue
// folder ("--" before it lets a name begin with "-"). Anything else is refused with exit code 2.
struct ProgramArguments {
    std::optional<QString> folder;
    std::optional<CommandLineAnswer> refusal;
};
ProgramArguments parseProgramArguments(const QStringList& argumentsLeft);

QString helpText();
// "brellon 1.0.0" and the legal notice: the about box's version.
QString versionText();

} // namespace app
