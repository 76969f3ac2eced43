#pragma once

#include <QString>

#include <memory>
#include <optional>

class frmMain;

namespace app
{

// Start-up in its order: CrLf, the catalogue folder into DatabasePath, ReportsPath, CatalogueDb
// opened, then the main window made and shown.
//
// The folder is `folder` when the command line names one (for this run only); otherwise the one
// the settings file names, or the default. On the first start (no settings file and no catalogue
// in the default folder) the welcome window comes first and gives the folder; Quit there ends
// with exit code 0. When the folder cannot be opened the engine's text is shown in a message box
// and the exit code is 1. Without a main window nullptr is answered, and *exitCode (when given)
// says how the program ends.
std::unique_ptr<frmMain> startUp(const QString& settingsFile,
                                 const std::optional<QString>& folder = std::nullopt,
                                 int* exitCode = nullptr);

// The end of a run: every window closed (a tracks window still open too, whose close asks
// nothing), the main window deleted, then the catalogue let go, which saves the indexes sorted
// in this run for the next one.
void shutDown(std::unique_ptr<frmMain> mainWindow);

} // namespace app
