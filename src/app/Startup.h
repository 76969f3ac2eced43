#pragma once

#include <QString>

#include <memory>

class frmMain;

namespace app
{

// Start-up in its order: CrLf, the settings read from settingsFile, DatabasePath, ReportsPath,
// CatalogueDb opened, then the main window made and shown. When the folder cannot be opened the
// engine's text is shown in a message box and nullptr is answered: the program then ends without
// a main window.
std::unique_ptr<frmMain> startUp(const QString& settingsFile);

} // namespace app
