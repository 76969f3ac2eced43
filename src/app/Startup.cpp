#include "app/Startup.h"

#include "app/Settings.h"
#include "app/frmMain.h"
#include "store/StoreError.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"

namespace app
{

std::unique_ptr<frmMain> startUp(const QString& settingsFile)
{
    ui::SharedValues& s = ui::shared();
    s.CrLf = QStringLiteral("\r\n");
    // The reader answers at most 79 characters (a buffer of 80), blanks around them removed.
    s.DatabasePath = readProfileString(settingsFile, QStringLiteral("FileLocations"),
                                       QStringLiteral("Database"), defaultDatabasePath(), 80)
                         .trimmed();
    s.ReportsPath = ui::reportsPathFor(s.DatabasePath);
    try {
        s.CatalogueDb = store::Catalogue::open(s.DatabasePath.toStdString());
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(nullptr, e);
        return nullptr;
    }
    auto main = std::make_unique<frmMain>();
    main->show();
    return main;
}

} // namespace app
