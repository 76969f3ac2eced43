#pragma once

#include "ui/ListProcedures.h"
#include "ui/SharedValues.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QKeyEvent;

namespace Ui
{
class frmBandEntry;
}

// The modal window in which one artist is added (EntryMode 2) or edited (EntryMode 1, the
// artist named by SelectedBandName). It works on the BANDS cursor its opener hands over in
// BandsTable, or on one of its own when ArtistGridInUse is set.
class frmBandEntry : public QDialog
{
    Q_OBJECT

public:
    explicit frmBandEntry(QWidget* parent = nullptr);
    ~frmBandEntry() override;

    // Loads the window and shows it modally. When the artist to edit is no longer on file (or
    // the tables cannot be read) it says so and answers Rejected without showing anything.
    int exec() override;

    // Writes a new artist of that name (cut to the name field's width) with a new key, empty
    // details and links and no country, on the cursor its caller holds in BandsTable; needs no
    // shown window. False when that name is on file or no key is left. Engine errors
    // (store::StoreError) reach the caller, with nothing written.
    bool ImportWrite(const QString& name);
    // ImportWrite for each name in turn, its answers appended to `written`, in one pass over the
    // names (artists::importBands).
    void ImportWriteBatch(const std::vector<QString>& names, std::vector<bool>& written);

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Form_Load();
    void Form_Unload();
    void cmdOK_Click();
    void cmdCancel_Click();
    void reportMissing();
    void txtDetails_Change();

    std::unique_ptr<Ui::frmBandEntry> ui;
    QString LoadedName;
    std::string RecordBookmark;
    ui::KeyArray CountryKeys;
    QString m_loadedKey;
    ui::CursorRef m_bandsTable;
    bool m_loaded = false;
    QString m_acceptedDetails; // the details box as it last fitted its field
};
