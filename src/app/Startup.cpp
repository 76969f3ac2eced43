/*
 * Settles the catalogue folder, fills the shared values from it, opens the catalogue and shows the
 * main window; shutDown undoes this in reverse. DatabasePath must be set first, since both
 * ReportsPath and the opening of the catalogue use it.
 */
#include "app/Startup.h"

#include "app/FirstStart.h"
#include "app/Settings.h"
#include "app/frmMain.h"
#include "app/frmWelcome.h"
#include "store/StoreError.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

#include <QApplication>

namespace app
{

std::unique_ptr<frmMain> startUp(const QString& settingsFile, const std::optional<QString>& folder,
                                 int* exitCode)
{
    // Gives every early way out the same form: the code is stored if the caller wants it, and the
    // empty pointer says there is no main window.
    const auto end = [&](int code) {
        if (exitCode)
            *exitCode = code;
        return std::unique_ptr<frmMain>();
    };
    ui::SharedValues& s = ui::shared();
    s.CrLf = QStringLiteral("\r\n");
    if (folder) {
        s.DatabasePath = *folder;
    } else if (isFirstStart(settingsFile, defaultDatabasePath())) {
        frmWelcome welcome(settingsFile, defaultDatabasePath());
        if (welcome.exec() != QDialog::Accepted)
            return end(0);
        s.DatabasePath = welcome.folder();
    } else {
        // The reader answers at most 79 characters (a buffer of 80), blanks around them removed.
        s.DatabasePath = readProfileString(settingsFile, QStringLiteral("FileLocations"),
                                           QStringLiteral("Database"), defaultDatabasePath(), 80)
                             .trimmed();
    }
    s.ReportsPath = ui::reportsPathFor(s.DatabasePath);
    try {
        s.CatalogueDb = store::Catalogue::open(s.DatabasePath.toStdString());
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(nullptr, e);
        return end(1);
    }
    auto main = std::make_unique<frmMain>();
    main->show();
    if (exitCode)
        *exitCode = 0;
    return main;
}

void shutDown(std::unique_ptr<frmMain> mainWindow)
{
    QApplication::closeAllWindows();
    // Closing a window may only schedule its deletion. The event loop has ended by now, so the
    // pending deletions are carried out here, while the catalogue is still open for the windows'
    // destructors.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mainWindow.reset();
    ui::shared().CatalogueDb.reset();
}

} // namespace app
