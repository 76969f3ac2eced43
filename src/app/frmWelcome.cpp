/*
 * Runs the first start's dialog, in which each way on except Quit must end with a catalogue in a
 * folder. The button handlers create or check that catalogue and then call use(), the one place
 * that sets the folder and accepts. Any failure or refusal before that returns to the open dialog,
 * so the user can choose again.
 */
#include "app/frmWelcome.h"

#include "app/FirstStart.h"
#include "store/StoreError.h"
#include "ui/MessageService.h"
#include "ui_frmWelcome.h"

#include <QDir>

frmWelcome::frmWelcome(const QString& settingsFile, const QString& defaultFolder, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmWelcome>()), m_settingsFile(settingsFile),
      m_defaultFolder(defaultFolder)
{
    ui->setupUi(this);
    ui->lblWelcome->setText(app::welcomeText(defaultFolder));
    connect(ui->cmdCreateEmpty, &QPushButton::clicked, this, &frmWelcome::cmdCreateEmpty_Click);
    connect(ui->cmdCreateSample, &QPushButton::clicked, this, &frmWelcome::cmdCreateSample_Click);
    connect(ui->cmdOpenFolder, &QPushButton::clicked, this, &frmWelcome::cmdOpenFolder_Click);
    connect(ui->cmdQuit, &QPushButton::clicked, this, &QDialog::reject);
}

frmWelcome::~frmWelcome() = default;

void frmWelcome::cmdCreateEmpty_Click()
{
    try {
        // The hourglass ends with the try block, so it is gone before the handler's message box
        // appears or use() runs.
        ui::Hourglass hourglass;
        app::createEmptyCatalogueIn(m_defaultFolder);
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return;
    }
    use(m_defaultFolder);
}

void frmWelcome::cmdCreateSample_Click()
{
    try {
        ui::Hourglass hourglass;
        app::createSampleCatalogueIn(m_defaultFolder);
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return;
    }
    use(m_defaultFolder);
}

void frmWelcome::cmdOpenFolder_Click()
{
    const QString chosen = ui::MessageService::getExistingDirectory(
        this, QStringLiteral("Open a Catalogue Folder"), QDir::homePath());
    if (chosen.isEmpty())
        return;
    const QString folder = QDir::cleanPath(chosen);
    const app::FolderLook look = app::lookAtFolder(folder);
    switch (look.contents) {
    case app::FolderContents::Catalogue:
        use(folder);
        return;
    case app::FolderContents::NoTable:
        // Anything but Yes, closing the box included, goes back to the dialog with nothing
        // created.
        if (ui::MessageService::messageBox(this, app::offerEmptyCatalogueText(folder),
                                           QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::Question) != QMessageBox::Yes)
            return;
        try {
            ui::Hourglass hourglass;
            app::createEmptyCatalogueIn(folder);
        } catch (const store::StoreError& e) {
            ui::MessageService::showError(this, e);
            return;
        }
        use(folder);
        return;
    case app::FolderContents::SomeTables:
        ui::MessageService::messageBox(this, app::someTablesText(folder, look.missingTables),
                                       QMessageBox::Ok, QMessageBox::Warning);
        return;
    // The folder may vanish between the choice and the look at it.
    case app::FolderContents::Missing:
        ui::MessageService::messageBox(
            this, app::unusableFolderText(folder, QStringLiteral("it does not exist")),
            QMessageBox::Ok, QMessageBox::Critical);
        return;
    case app::FolderContents::Unusable:
        ui::MessageService::messageBox(this, app::unusableFolderText(folder, look.reason),
                                       QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
}

void frmWelcome::use(const QString& folder)
{
    // Both sides are cleaned so that a trailing slash does not make the default look like another
    // folder. The default needs no entry, because start-up falls back to it when there is no
    // settings file.
    if (QDir::cleanPath(folder) != QDir::cleanPath(m_defaultFolder)) {
        const QString why = app::rememberFolder(m_settingsFile, folder);
        // A folder that cannot be remembered only brings a warning; it is still used for this run.
        if (!why.isEmpty())
            ui::MessageService::messageBox(this, app::notRememberedText(folder, why),
                                           QMessageBox::Ok, QMessageBox::Warning);
    }
    // Must be set before accept(), since the caller reads folder() as soon as exec() returns.
    m_folder = folder;
    accept();
}
