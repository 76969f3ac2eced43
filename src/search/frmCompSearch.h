#pragma once

#include "ui/SharedValues.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QKeyEvent;
class QRadioButton;

namespace Ui
{
class frmCompSearch;
}

namespace search
{
class TextRowsModel;
}

namespace tracks
{
class ArtistListModel;
}

// The database search window: locate artists by part of their name, list the compilations on
// which a chosen artist occurs, and view one of them. Modeless. It holds its own read-only cursors
// on BANDS, COMPS and COMPTRKS from load to unload; its COMPS cursor reaches the shared slot only
// while the viewing window is open, so no window that writes is ever handed one of them.
class frmCompSearch : public QWidget
{
    Q_OBJECT

public:
    // Makes and loads the window; when loading fails it says why and answers nullptr.
    static frmCompSearch* load();
    ~frmCompSearch() override;

    search::TextRowsModel* resultModel() const { return m_results; }
    tracks::ArtistListModel* bandModel() const { return m_bandNames; }
    // The window's own cursors on BANDS, COMPS and COMPTRKS, for checks from outside.
    std::array<std::weak_ptr<store::Cursor>, 3> cursors() const
    {
        return {m_bands, m_comps, m_compTrks};
    }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmCompSearch();
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    void cmdSearch_Click();
    void cmdExit_Click();
    void optSearchType_Click(int Index);
    void txtBand_Click();
    void dcoBand_Click();
    void dcoBand_DblClick();
    void lstCompils_DblClick();

    void selectOption(int index); // as setting an option's value: its Click runs when it changes
    int selectedOption() const;   // -1: none yet
    int selectedRow() const;
    void locateBand();
    // The combo's names read from BANDS.
    void readBandNames();
    void searchForBand();

    std::unique_ptr<Ui::frmCompSearch> ui;
    std::array<QRadioButton*, 2> optSearchType{};
    search::TextRowsModel* m_results = nullptr;
    tracks::ArtistListModel* m_bandNames = nullptr;
    ui::CursorRef m_bands;
    ui::CursorRef m_comps;
    ui::CursorRef m_compTrks;
    bool FirstActivation = true;
    bool m_unloaded = false;
};
