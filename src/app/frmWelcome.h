#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class frmWelcome;
}

// The first start's window: what Brellon keeps and where, and four ways on: an empty catalogue
// or the sample in the default folder, another folder, or Quit. Accepted once a folder holds a
// catalogue (folder() names it); Quit and Escape reject.
class frmWelcome : public QDialog
{
    Q_OBJECT

public:
    // settingsFile: written (once, new) when a folder other than the default is chosen.
    frmWelcome(const QString& settingsFile, const QString& defaultFolder,
               QWidget* parent = nullptr);
    ~frmWelcome() override;

    QString folder() const { return m_folder; }

private slots:
    void cmdCreateEmpty_Click();
    void cmdCreateSample_Click();
    void cmdOpenFolder_Click();

private:
    // The catalogue is in this folder now: remember it when it is not the default, and close.
    void use(const QString& folder);

    std::unique_ptr<Ui::frmWelcome> ui;
    QString m_settingsFile;
    QString m_defaultFolder;
    QString m_folder;
};
