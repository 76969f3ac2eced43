#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QPushButton;

namespace Ui
{
class frmBandList2;
}

namespace store
{
class QuerySource;
}

namespace artists
{
class BandGridModel;
}

// The artist grid: every artist in name order in a read-only grid over a query source of its
// own, filtered as the user types (names that begin with the text, or hold it), with a record
// navigator and the commands to add, edit, delete and count. Adding and editing go through the
// first or second artist entry window, as "Old Edit Screen" says. Modeless; it holds no table
// cursor of the shared kind.
class frmBandList2 : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char* RecordSource = "SELECT * FROM BANDS ORDER BY BANDNAME";
    static constexpr int MinimumWidthTwips = 6540;
    static constexpr int MinimumHeightTwips = 5205;

    // Makes and loads the window; when loading fails it says why and answers nullptr.
    static frmBandList2* load();
    ~frmBandList2() override;

    // The connection string for a catalogue folder.
    static QString connectionString(const QString& databasePath);

    artists::BandGridModel* model() const { return m_model; }
    store::QuerySource& source() const { return *m_source; }

private:
    frmBandList2();
    void Form_Load();

    void cmdBand_Click(int index);
    void cmdDelete_Click();
    void cmdRefresh_Click();
    void cmdFacts_Click();
    void cmdExit_Click();
    void dgBands_DblClick();
    void txtSearch_Change();
    void optSearch_Click(int index);
    void mnuBand_Click(int index);
    void mnuDelete_Click();
    void mnuRefresh_Click();
    void mnuFacts_Click();
    void mnuClose_Click();
    void mnuAbout_Click();

    void search();
    void showCurrentRow(); // the grid's current row made the source's
    void currentRowChanged(int row);
    void navigate(void (store::QuerySource::*step)());

    std::unique_ptr<Ui::frmBandList2> ui;
    std::array<QPushButton*, 2> cmdBand{};
    std::array<QAction*, 2> mnuBand{};
    std::unique_ptr<store::QuerySource> m_source;
    artists::BandGridModel* m_model = nullptr;
    bool m_syncing = false;
};
