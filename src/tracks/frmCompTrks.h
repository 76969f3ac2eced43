#pragma once

#include "ui/SharedValues.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QKeyEvent;

namespace Ui
{
class frmCompTrks;
}

namespace tracks
{
class ArtistListModel;
class TrackGrid;
} // namespace tracks

// The tracks window: the artist rows of one compilation composed in a grid, totalled and saved.
// It works on the COMPTRKS and BANDS cursors its opener hands over, and keeps them (and the
// catalogue) for as long as it is open, whatever the opener does with its own meanwhile. The
// compilation is the one named by CurrentCompKey when it loaded; it saves under that key only.
class frmCompTrks : public QMainWindow
{
    Q_OBJECT

public:
    // Makes and loads the window for CurrentCompKey and CurrentCompName, loading the stored rows
    // when EntryMode is 1; nullptr when it could not load (reported).
    static frmCompTrks* load();
    ~frmCompTrks() override;

    // Shows the window modally and returns once it has closed (it deletes itself).
    void showModal();

    // The compilation this window was loaded for.
    const QString& compilationKey() const { return m_compKey; }
    // The opener learnt that this compilation is gone (deleted, its key now another's): Save
    // will say so and write nothing.
    void compilationGone() { m_compilationGone = true; }

    // Whether rows were changed and not saved (RowsChanged); if so, asks the window's Exit
    // question. Answers whether the window may be left.
    bool mayExit();

    tracks::TrackGrid* grid() const { return m_grid; }
    tracks::ArtistListModel* artistList() const { return m_artists; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmCompTrks();

    void Form_Load();
    void Form_Unload();
    void SetUpControls();
    void LoadTrackRows();
    void ReadArtistLists();

    QString BandNameForKey(const QString& key);
    bool GridHasRows() const;
    void AddGridRow(const QString& text);
    void RemoveGridRow();

    void cboConj_Click(int Index);
    void selectConjunction(int Index, int entry);
    void dcoBands_KeyDown(int Index, QKeyEvent* event, bool& handled);
    void txtTracks_GotFocus();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdRemove_Click();
    void cmdAddBand_Click();
    void mnuRefresh_Click();
    void cmdSave_Click();
    void cmdExit_Click();
    void cmdTrackTotal_Click();
    void lblBands_Click();
    void lblTracks_Click();
    void mnuAbout_Click();

    bool Save();
    void refuseRow(int row, const QString& problem);
    void showCurrentCell(int row, int col);
    void gridCurrentMoved();

    std::unique_ptr<Ui::frmCompTrks> ui;
    std::array<QComboBox*, 3> dcoBands{};
    std::array<QComboBox*, 2> cboConj{};
    tracks::TrackGrid* m_grid = nullptr;
    tracks::ArtistListModel* m_artists = nullptr;
    bool RowsChanged = false;

    // The names Edit put into the artist combos and the keys their row was loaded with: a name
    // that Update finds unchanged keeps its key.
    std::array<std::optional<std::pair<QString, QString>>, 3> m_editedKeys;

    QString m_compKey;
    QString m_compName;
    bool m_compilationGone = false;
    std::shared_ptr<store::Catalogue> m_db;
    ui::CursorRef m_compTrks;
    ui::CursorRef m_bands;
    ui::CursorRef m_comps; // its own, read-only: whether the compilation is still on file
    bool m_loaded = false;
    bool m_syncingCurrent = false;
};
