#include "app/Startup.h"

#include "app/MessageService.h"
#include "app/Settings.h"
#include "app/SharedValues.h"
#include "app/frmMain.h"
#include "store/StoreError.h"

namespace app
{

std::unique_ptr<frmMain> startUp(const QString& settingsFile)
{
    SharedValues& s = shared();
    s.CrLf = QStringLiteral("\r\n");
    // The reader answers at most 79 characters (a buffer of 80), blanks around them removed.
    s.DatabasePath = readProfileString(settingsFile, QStringLiteral("FileLocations"),
                                       QStringLiteral("Database"), defaultDatabasePath(), 80)
                         .trimmed();
    s.ReportsPath = reportsPathFor(s.DatabasePath);
    try {
        s.CatalogueDb = store::Catalogue::open(s.DatabasePath.toStdString());
    } catch (const store::StoreError& e) {
        MessageService::showError(nullptr, e);
        return nullptr;
    }
    auto main = std::make_unique<frmMain>();
    main->show();
    return main;
}

} // namespace app
