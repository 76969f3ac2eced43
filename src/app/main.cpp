#include "app/CommandLine.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "ui/BuildInfo.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace
{

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// Writes the answer; output that cannot be written is a failure (exit code 1).
int give(const app::CommandLineAnswer& answer)
{
    const QByteArray out = answer.out.toLocal8Bit();
    const QByteArray err = answer.err.toLocal8Bit();
    const bool written = std::fwrite(out.data(), 1, static_cast<std::size_t>(out.size()), stdout) ==
                             static_cast<std::size_t>(out.size()) &&
                         std::fflush(stdout) == 0;
    std::fputs(err.constData(), stderr);
    if (!written) {
        std::fputs("brellon: cannot write the output\n", stderr);
        return 1;
    }
    return answer.exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before QApplication, which needs a display.
    if (const auto answer = app::answerHelpOrVersion(argumentsOf(argc, argv)))
        return give(*answer);
    QApplication application(argc, argv); // takes Qt's own options out of argv
    const app::ProgramArguments arguments = app::parseProgramArguments(argumentsOf(argc, argv));
    if (arguments.refusal)
        return give(*arguments.refusal);
    // Lets the desktop match the windows with the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(ui::build::AppId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(ui::build::AppId)));

    int exitCode = 0;
    std::unique_ptr<frmMain> mainWindow =
        app::startUp(app::settingsFilePath(), arguments.folder, &exitCode);
    if (!mainWindow)
        return exitCode;
    const int code = application.exec();
    app::shutDown(std::move(mainWindow));
    return code;
}
