#pragma once

#include "ui/SharedValues.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QKeyEvent;
class QPushButton;

namespace Ui
{
class frmBandList;
}

namespace artists
{
class BandListModel;
}

// The artist list: every artist by name, a search box that finds the first name not less than
// what is typed, and the commands to add, edit, delete and count artists. Modeless; it holds its
// own cursor on BANDS (index BANDSNAM) from load to unload and hands it to the entry window.
class frmBandList : public QMainWindow
{
    Q_OBJECT

public:
    // Makes and loads the window; when loading fails it says why and answers nullptr.
    static frmBandList* load();
    ~frmBandList() override;

    // True when the text holds a character outside the printable range (codes 32 to 126).
    static bool HasNonPrintable(const QString& text);

    artists::BandListModel* model() const { return m_model; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmBandList();
    void Form_Load();
    void Form_Unload();
    void LoadBandList();

    void cmdBand_Click(int index);
    void cmdDelete_Click();
    void cmdRefresh_Click();
    void cmdExit_Click();
    void lstBands_DblClick();
    void lstBands_GotFocus();
    void txtSearch_Change();
    void txtSearch_KeyUp(int keyCode, Qt::KeyboardModifiers shift);
    void mnuBand_Click(int index);
    void mnuDelete_Click();
    void mnuInfo_Click();
    void mnuRefresh_Click();
    void mnuImport_Click();
    void mnuMergeInto_Click();
    void mnuExit_Click();
    void mnuAbout_Click();

    int selectedRow() const;
    void selectRow(int row);

    std::unique_ptr<Ui::frmBandList> ui;
    std::array<QPushButton*, 2> cmdBand{};
    std::array<QAction*, 2> mnuBand{};
    artists::BandListModel* m_model = nullptr;
    QPushButton* m_defaultButton = nullptr; // none until the list first has the focus
    ui::CursorRef m_bandsTable;
    QString m_crLf;
    bool m_unloaded = false;
};
