#pragma once

#include "ui/SharedValues.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QListView;
class QPushButton;
class frmCompTrks;

namespace Ui
{
class frmCompList;
}

namespace compilations
{
class CompilationListModel;
}

// The compilation list: every compilation by name, the way to add, edit and delete them and to
// open their tracks. While it is loaded it holds its own cursors on COMPS, COMPTRKS and BANDS,
// which it hands to the entry and tracks windows it opens.
class frmCompList : public QMainWindow
{
    Q_OBJECT

public:
    // Makes and loads the window; nullptr when its tables could not be opened (reported).
    static frmCompList* load();
    ~frmCompList() override;

    // The list's model: a row's text is the compilation's name, CompilationListModel::KeyRole its
    // key.
    compilations::CompilationListModel* listModel() const { return m_model; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmCompList();

    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void cmdCompilation_Click(int Index);
    void cmdTracks_Click();
    void cmdDelete_Click();
    void cmdRefresh_Click();
    void cmdExit_Click();
    void lstCompilations_DblClick();
    void lstCompilations_GotFocus();
    void mnuFacts_Click();
    void mnuListDblClick_Click(int Index);
    void mnuSaveSettings_Click();
    void FillCompilationList();
    void compilationsChangedElsewhere();
    bool readAgainIfGone(int row);

    int selectedRow() const;
    void setDefaultButton(QPushButton* button);
    void handOverCursors();
    void keepMinimumSize();
    void ShowTracksWindow(bool modal);

    std::unique_ptr<Ui::frmCompList> ui;
    compilations::CompilationListModel* m_model = nullptr;
    QListView* lstCompilations = nullptr;
    std::array<QPushButton*, 2> cmdCompilation{};
    QPushButton* cmdTracks = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdExit = nullptr;
    std::array<QAction*, 2> mnuAdd{};
    QAction* mnuTracks = nullptr;
    QAction* mnuDelete = nullptr;
    QAction* mnuFacts = nullptr;
    QAction* mnuRefresh = nullptr;
    QAction* mnuExit = nullptr;
    std::array<QAction*, 2> mnuListDblClick{};
    QAction* mnuSaveSettings = nullptr;
    QPushButton* m_defaultButton = nullptr;

    std::shared_ptr<store::Catalogue> m_db; // the catalogue of the cursors below
    ui::CursorRef m_comps;
    ui::CursorRef m_compTrks;
    ui::CursorRef m_bands;
    bool m_unloaded = false;
    QList<QPointer<frmCompTrks>> m_tracksWindows; // opened from Edit Tracks, still open or gone
};
