/*
 * Sorts the program's arguments into a text to print with an exit status, or a folder to open.
 * Requests for help or the version are answered by one function, and another takes the arguments
 * that are left, giving back a folder, a refusal or neither. Nothing is printed here; the caller
 * gets the texts and the status.
 */
#include "app/CommandLine.h"

#include "app/Settings.h"
#include "ui/BuildInfo.h"

namespace app
{

QString helpText()
{
    return QStringLiteral(
               "usage: brellon [FOLDER] | --help | --version\n"
               "Brellon, a catalogue of music compilations. It opens the catalogue in FOLDER for\n"
               "this run; without one, the catalogue folder named in\n"
               "%1 (section FileLocations, key Database),\n"
               "or else %2.\n"
               "When there is no settings file and that folder holds no catalogue yet, a welcome\n"
               "window offers to create an empty or a sample catalogue, or to open a folder.\n"
               "  -h, --help     show this text\n"
               "      --version  show the version\n"
               "  --             what follows is the folder, even if it begins with \"-\"\n"
               "Qt's own options (-platform NAME, -style NAME, ...) are understood as well.\n"
               "Exit status: 0 once the main window is closed (or Quit in the welcome window),\n"
               "1 when the catalogue folder cannot be opened, 2 for arguments it does not take.\n"
               "brellon-catalogue makes, fills and checks catalogue folders (man "
               "brellon-catalogue).\n")
        .arg(settingsFilePath(), defaultDatabasePath());
}

// The notice is filled in last, so a percent sign followed by a digit in it is not taken for a
// place to fill.
QString versionText()
{
    return QStringLiteral("brellon %1.%2.%3\n%4\n")
        .arg(ui::build::VersionMajor)
        .arg(ui::build::VersionMinor)
        .arg(ui::build::VersionRevision)
        .arg(QString::fromUtf8(ui::build::LegalNotice));
}

std::optional<CommandLineAnswer> answerHelpOrVersion(const QStringList& arguments)
{
    // Help wins, as in most programs: "brellon --version --help" shows the help.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        return CommandLineAnswer{0, helpText(), {}};
    if (arguments.contains(QStringLiteral("--version")))
        return CommandLineAnswer{0, versionText(), {}};
    // No answer means that the program should carry on.
    return std::nullopt;
}

ProgramArguments parseProgramArguments(const QStringList& argumentsLeft)
{
    ProgramArguments result;
    bool optionsEnd = false;
    for (const QString& argument : argumentsLeft) {
        // Only the first "--" is the marker; a second one is taken as the folder's name.
        if (!optionsEnd && argument == QStringLiteral("--")) {
            optionsEnd = true;
            continue;
        }
        QString what;
        // A lone "-" is not an option and passes as a folder.
        if (!optionsEnd && argument.startsWith(QLatin1Char('-')) && argument.size() > 1)
            what = QStringLiteral("unknown option \"%1\"").arg(argument);
        else if (result.folder)
            what = QStringLiteral("unexpected argument \"%1\"").arg(argument);
        if (!what.isEmpty()) {
            // The first bad argument ends the scan. Clearing the folder means a result never holds
            // both a folder and a refusal: "A B" is refused at "B" and "A" is forgotten.
            result.folder.reset();
            result.refusal = CommandLineAnswer{
                ExitBadArguments,
                {},
                QStringLiteral("brellon: %1\nTry \"brellon --help\".\n").arg(what)};
            return result;
        }
        result.folder = argument;
    }
    return result;
}

} // namespace app
