/*
 * Sorts a folder by the table files found in it, decides from that whether the welcome window is
 * due, and does the work behind that window's buttons. Both isFirstStart and the window's folder
 * choice rest on lookAtFolder's verdict. The create functions make the parent folders and leave
 * the tables to the sample code; rememberFolder then writes the choice in the form
 * readProfileString reads back. No state is kept between calls.
 */
#include "app/FirstStart.h"

#include "sample/Creation.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app
{

FolderLook lookAtFolder(const QString& folder)
{
    FolderLook look;
    const QFileInfo info(folder);
    // exists() follows links, so it answers false for a link whose target is gone. The second test
    // keeps such a name from counting as Missing; it ends as Unusable at the next check.
    if (!info.exists() && !info.isSymLink())
        return look;
    if (!info.isDir()) {
        look.contents = FolderContents::Unusable;
        look.reason = QStringLiteral("it is not a folder");
        return look;
    }
    QDir dir(folder);
    // On Unix a folder's execute permission is what lets the files in it be reached, so permission
    // to list it is not enough.
    if (!info.isReadable() || !info.isExecutable()) {
        look.contents = FolderContents::Unusable;
        look.reason = QStringLiteral("it cannot be read");
        return look;
    }
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    int present = 0;
    for (const auto& table : store::schema::tables()) {
        const QString file = QString::fromStdString(table.name) + QStringLiteral(".dbf");
        bool found = false;
        // Case is ignored because a case-sensitive file system may hold BANDS.DBF as well as
        // bands.dbf.
        for (const QString& name : names)
            found = found || name.compare(file, Qt::CaseInsensitive) == 0;
        if (found)
            ++present;
        else
            look.missingTables << QString::fromStdString(table.name);
    }
    // With one table found out of four, three names stay in the list and the answer is SomeTables.
    // With none found the list is emptied, so it is filled for SomeTables only.
    if (present == 0) {
        look.contents = FolderContents::NoTable;
        look.missingTables.clear();
    } else {
        look.contents =
            look.missingTables.isEmpty() ? FolderContents::Catalogue : FolderContents::SomeTables;
    }
    return look;
}

bool isFirstStart(const QString& settingsFile, const QString& defaultFolder)
{
    if (QFileInfo(settingsFile).exists() || QFileInfo(settingsFile).isSymLink())
        return false;
    const FolderContents contents = lookAtFolder(defaultFolder).contents;
    // SomeTables and Unusable answer false, so no new catalogue is offered on top of a damaged or
    // unreadable default folder.
    return contents == FolderContents::Missing || contents == FolderContents::NoTable;
}

namespace
{

// The folders above the new one; the creation itself makes the last one.
void makeParentOf(const QString& folder)
{
    // cleanPath drops a trailing slash, without which path() would answer the folder itself:
    // "/a/b/" gives "/a/b", but the cleaned "/a/b" gives "/a".
    const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
    if (!parent.isEmpty())
        QDir().mkpath(parent); // a failure shows as the creation's own error
}

} // namespace

void createEmptyCatalogueIn(const QString& folder)
{
    makeParentOf(folder);
    sample::createEmptyCatalogue(folder.toStdString());
}

void createSampleCatalogueIn(const QString& folder)
{
    makeParentOf(folder);
    sample::createSampleCatalogue(folder.toStdString(), sample::SampleSize{});
}

QString rememberFolder(const QString& settingsFile, const QString& folder)
{
    // The reader keeps 79 characters and drops the blanks around the value.
    if (folder.size() > 79)
        return QStringLiteral("the settings file keeps at most 79 characters of a folder name");
    if (folder.trimmed() != folder || folder.contains(QLatin1Char('\n')) ||
        folder.contains(QLatin1Char('\r')))
        return QStringLiteral("the settings file cannot keep blanks around a folder name or a "
                              "line break in it");
    QDir().mkpath(QFileInfo(settingsFile).path());
    QFile file(settingsFile);
    // NewOnly: a file that appeared meanwhile is left as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("cannot create %1: %2").arg(settingsFile, file.errorString());
    // UTF-8 is what the reader tries first, and its trimming of each line removes the carriage
    // return again.
    const QByteArray text = "[FileLocations]\r\nDatabase=" + folder.toUtf8() + "\r\n";
    // write() may only fill a buffer; flush() brings out a full disk while it can still be
    // reported. The error text is taken before close(), which clears it. A half-written file must
    // go, or isFirstStart would find a settings file and NewOnly would refuse the next attempt.
    if (file.write(text) != text.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        file.remove();
        return QStringLiteral("cannot write %1: %2").arg(settingsFile, why);
    }
    return {};
}

QString welcomeText(const QString& defaultFolder)
{
    return QStringLiteral(
               "Brellon keeps a catalogue of your music compilations, the artists on them and "
               "their tracks, in a folder of four dBASE tables. There is no catalogue yet in "
               "%1: create one there, or open a folder that holds one.")
        .arg(QDir::toNativeSeparators(defaultFolder));
}

QString offerEmptyCatalogueText(const QString& folder)
{
    return QStringLiteral("The folder %1 holds no catalogue. Create an empty catalogue there?")
        .arg(QDir::toNativeSeparators(folder));
}

QString someTablesText(const QString& folder, const QStringList& missingTables)
{
    // One arg() call with all three texts fills the places in a single pass, so a "%2" inside a
    // folder name stays as it is.
    return QStringLiteral("The folder %1 holds only some of the catalogue's tables: %2 %3 "
                          "missing. Open a folder that holds all four, or repair this one.")
        .arg(QDir::toNativeSeparators(folder), missingTables.join(QStringLiteral(", ")),
             missingTables.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

QString unusableFolderText(const QString& folder, const QString& reason)
{
    return QStringLiteral("Cannot use %1 as the catalogue folder: %2.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

QString notRememberedText(const QString& folder, const QString& reason)
{
    return QStringLiteral("The catalogue in %1 is opened for this run only and not remembered: "
                          "%2.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

} // namespace app
