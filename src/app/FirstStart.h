#pragma once

#include <QString>
#include <QStringList>

namespace app
{

// What a folder offered as the catalogue holds.
enum class FolderContents {
    Missing,    // nothing of that name
    NoTable,    // a folder without any of the four tables
    Catalogue,  // a folder with all four tables
    SomeTables, // a folder with some of the tables only
    Unusable,   // not a folder, or one that cannot be read
};

struct FolderLook {
    FolderContents contents = FolderContents::Missing;
    QStringList missingTables; // SomeTables: the tables it lacks
    QString reason;            // Unusable: why, for the user
};

FolderLook lookAtFolder(const QString& folder);

// The first start: no settings file, and the default folder holds no catalogue yet (it is
// missing, or holds none of the tables). Then the welcome window is shown instead of an engine
// error about a folder the user never chose.
bool isFirstStart(const QString& settingsFile, const QString& defaultFolder);

// A new catalogue in the folder, as brellon-catalogue's create and sample make it (all or
// nothing); the folders above it are made when missing. Raises store::StoreError.
void createEmptyCatalogueIn(const QString& folder);
void createSampleCatalogueIn(const QString& folder);

// Writes a new settings file naming the folder ([FileLocations], Database=). It never replaces
// a file that exists, and refuses a folder name the settings reader would not give back whole
// (longer than 79 characters, blanks around it, a line break). Answers why it did not write,
// or the empty text.
QString rememberFolder(const QString& settingsFile, const QString& folder);

// The texts of the welcome window and of its questions.
QString welcomeText(const QString& defaultFolder);
QString offerEmptyCatalogueText(const QString& folder);
QString someTablesText(const QString& folder, const QStringList& missingTables);
QString unusableFolderText(const QString& folder, const QString& reason);
QString notRememberedText(const QString& folder, const QString& reason);

} // namespace app
