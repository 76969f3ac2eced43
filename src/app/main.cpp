#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::unique_ptr<frmMain> mainWindow = app::startUp(app::settingsFilePath());
    if (!mainWindow)
        return 1;
    return application.exec();
}
