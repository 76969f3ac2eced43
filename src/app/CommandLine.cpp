#include "app/CommandLine.h"

#include "app/Settings.h"
#include "ui/BuildInfo.h"

namespace app
{

QString helpText()
{
    return QStringLiteral(
               "usage: brellon [--help | --version]\n"
               "Brellon, a catalogue of music compilations. It opens the catalogue folder named\n"
               "in %1 (section FileLocations, key Database),\n"
               "or else %2.\n"
               "  -h, --help     show this text\n"
               "      --version  show the version\n"
               "Qt's own options (-platform NAME, -style NAME, ...) are understood as well.\n"
               "Exit status: 0 once the main window is closed, 1 when the catalogue folder\n"
               "cannot be opened, 2 for arguments it does not take.\n"
               "brellon-catalogue makes, fills and checks catalogue folders (man "
               "brellon-catalogue).\n")
        .arg(settingsFilePath(), defaultDatabasePath());
}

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
    return std::nullopt;
}

std::optional<CommandLineAnswer> refuseArguments(const QStringList& argumentsLeft)
{
    if (argumentsLeft.isEmpty())
        return std::nullopt;
    const QString& first = argumentsLeft.first();
    const QString what = first.startsWith(QLatin1Char('-'))
                             ? QStringLiteral("unknown option \"%1\"").arg(first)
                             : QStringLiteral("unexpected argument \"%1\"").arg(first);
    return CommandLineAnswer{
        ExitBadArguments, {}, QStringLiteral("brellon: %1\nTry \"brellon --help\".\n").arg(what)};
}

} // namespace app
