#pragma once

#include "ui/ListProcedures.h"
#include "ui/SharedValues.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class QKeyEvent;

namespace Ui
{
class frmBandEntry2;
}

namespace store
{
class QuerySource;
}

// The second edition of the artist entry window, opened by the artist grid: it adds a row to
// the grid's query source (EntryMode 2) or edits the source's current row (EntryMode 1), and has
// no link fields, so an edit leaves LINK1KEY and LINK1DTLS as they were. Its name check and key
// allocation run on a BANDS cursor of its own, opened at load and closed at unload.
class frmBandEntry2 : public QDialog
{
    Q_OBJECT

public:
    // The source must outlive the window; its current row must not move while the window is
    // open.
    explicit frmBandEntry2(store::QuerySource& source, QWidget* parent = nullptr);
    ~frmBandEntry2() override;

    // Loads the window and shows it modally. When the row to edit cannot be read (deleted
    // meanwhile, tables unreadable) it says why and answers Rejected without showing anything.
    int exec() override;

    // Adds a row for a new artist of that name (cut to the field's width) with a new key and
    // empty details, without a window; false when the name is on file or no key is left.
    // Engine errors (store::StoreError) reach the caller, with nothing written.
    bool ImportWrite(const QString& name);

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Form_Load();
    void Form_Unload();
    void cmdOK_Click();
    void cmdCancel_Click();
    void openOwnCursor();
    void txtDetails_Change();

    std::unique_ptr<Ui::frmBandEntry2> ui;
    store::QuerySource& m_source;
    QString LoadedName;
    ui::KeyArray CountryKeys;
    std::string m_loadedBookmark; // the edited row; "" when adding
    ui::CursorRef m_bands;        // for the name check and the key allocation
    bool m_loaded = false;
    QString m_acceptedDetails;
};
