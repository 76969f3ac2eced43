/*
 * Runs the modal window that adds or edits one artist, and writes imported names without showing
 * it. exec fills the boxes first and shows the window only if that worked; OK gathers the boxes
 * into a BandEntry for saveBand, whose outcome decides whether the window closes. The shared
 * values bring in the mode, the name to edit and the opener's cursor, and EntryMode takes a cancel
 * back out. The cursor got in Form_Load is held until Form_Unload, which a failed load, done and
 * the destructor call.
 */
#include "artists/frmBandEntry.h"

#include "artists/BandNames.h"
#include "artists/BandSave.h"
#include "artists/BandSaveBoxes.h"
#include "artists/DetailsText.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui_frmBandEntry.h"

#include <QKeyEvent>

namespace sch = store::schema;

namespace
{

// Throws instead of answering null, so the result can go straight into a write target. cmdOK_Click
// shows the error; the two import methods let it through to their caller.
std::shared_ptr<store::Catalogue> catalogue()
{
    const auto& db = ui::shared().CatalogueDb;
    if (!db)
        throw store::StoreError("No catalogue is open.");
    return db;
}

} // namespace

frmBandEntry::frmBandEntry(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmBandEntry>())
{
    ui->setupUi(this);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmBandEntry::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmBandEntry::cmdCancel_Click);
    connect(ui->txtDetails, &QPlainTextEdit::textChanged, this, &frmBandEntry::txtDetails_Change);
    ui::enterPressesDefaultButton(ui->txtDetails);
}

// Covers a window destroyed without done. One that was never loaded, as when it serves an import,
// has nothing to release.
frmBandEntry::~frmBandEntry()
{
    Form_Unload();
}

int frmBandEntry::exec()
{
    if (!Form_Load())
        return QDialog::Rejected;
    return QDialog::exec();
}

bool frmBandEntry::Form_Load()
{
    // Set before anything is acquired, so that Form_Unload does its work when a later step here
    // fails.
    m_loaded = true;
    ui::SharedValues& s = ui::shared();
    try {
        if (s.ArtistGridInUse)
            m_bandsTable = ui::openCursor(sch::Bands, sch::bands::NameIndex);
        else
            m_bandsTable = ui::adoptCursor(s.BandsTable, ui::Access::Write);
        // An adopted cursor may stand on another index, so the name index is set in both cases
        // before the name is sought.
        m_bandsTable->setIndex(sch::bands::NameIndex);
        ui::FillListFromTable(CountryKeys, ui->cboCountry, QString::fromUtf8(sch::Countrys.data()),
                              QString::fromUtf8(sch::countrys::NameIndex.data()),
                              QString::fromUtf8(sch::countrys::CntryKey.data()),
                              QString::fromUtf8(sch::countrys::CntryName.data()));

        // Any mode but 1 counts as adding. cmdOK_Click makes the same test, and the two must
        // agree.
        if (s.EntryMode != 1) {
            ui->lblKey->setText(QStringLiteral("NEW RECORD"));
            QString noCountry = QStringLiteral("  ");
            ui::SelectListItemByKey(ui->cboCountry, CountryKeys, noCountry);
            return true;
        }

        if (!artists::seekBandName(*m_bandsTable, s.SelectedBandName)) {
            reportMissing();
            Form_Unload();
            return false;
        }
        store::Cursor& bands = *m_bandsTable;
        m_loadedKey = ui::NullToEmpty(bands.field(sch::bands::BandKey));
        ui->lblKey->setText(m_loadedKey);
        ui->txtName->setText(ui::NullToEmpty(bands.field(sch::bands::BandName)));
        ui->txtDetails->setPlainText(
            artists::shownDetails(ui::NullToEmpty(bands.field(sch::bands::BandDtls))));
        ui->txtLink1key->setText(ui::NullToEmpty(bands.field(sch::bands::Link1Key)));
        ui->txtLink1Dtls->setText(ui::NullToEmpty(bands.field(sch::bands::Link1Dtls)));
        // Trimmed as cmdOK_Click trims the typed name, so that a name left alone gives the same
        // text at OK.
        LoadedName = artists::trimBlanks(ui->txtName->text());
        QString country = ui::NullToEmpty(bands.field(sch::bands::BandCntry));
        ui::SelectListItemByKey(ui->cboCountry, CountryKeys, country);
        // Taken while the cursor still stands on the loaded record; the save needs it, with the
        // key, to find that record again.
        RecordBookmark = bands.bookmark();
    } catch (const std::exception& e) {
        ui::MessageService::showError(parentWidget(), e);
        Form_Unload();
        return false;
    }
    return true;
}

void frmBandEntry::Form_Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    ui::ClearKeyArray(CountryKeys);
    // The opener's cursor stays open with the opener; the window's own one closes here.
    ui::releaseCursor(m_bandsTable);
}

// accept and reject both come through here, so the cursor is released before the dialog ends,
// whichever way it is closed.
void frmBandEntry::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

void frmBandEntry::reportMissing()
{
    ui::MessageService::messageBox(
        parentWidget(),
        QStringLiteral("The artist \"%1\" is no longer on file: it has been deleted or renamed "
                       "since the list was loaded. Nothing was changed.")
            .arg(ui::shared().SelectedBandName),
        QMessageBox::Ok, QMessageBox::Warning);
}

void frmBandEntry::cmdOK_Click()
{
    ui::SharedValues& s = ui::shared();
    artists::BandEntry entry;
    entry.adding = s.EntryMode != 1;
    entry.loadedName = LoadedName;
    entry.loadedBookmark = RecordBookmark;
    entry.name = artists::trimBlanks(ui->txtName->text());
    entry.details = artists::storedDetails(ui->txtDetails->toPlainText());
    entry.country = ui::SelectedItemKey(ui->cboCountry, CountryKeys); // blanks: none chosen
    entry.link1Key = ui->txtLink1key->text();
    entry.link1Dtls = ui->txtLink1Dtls->text();
    artists::BandSaveOutcome outcome{};
    try {
        artists::CursorBandTarget target(*m_bandsTable, catalogue(), RecordBookmark, m_loadedKey);
        outcome = artists::saveBand(target, entry);
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
        ui->txtName->setFocus();
        return;
    }
    // A refusal for what was typed keeps the window open for another try; past this point the
    // outcome is Saved or Gone.
    if (artists::showTypedRefusal(this, outcome, ui->txtName))
        return;
    if (outcome == artists::BandSaveOutcome::Saved) {
        accept();
        return;
    }
    // The record loaded has gone.
    reportMissing();
    done(QDialog::Rejected);
}

void frmBandEntry::cmdCancel_Click()
{
    // Tells the artist list that nothing was saved: it reloads after any other mode.
    ui::shared().EntryMode = -1;
    done(QDialog::Rejected);
}

bool frmBandEntry::ImportWrite(const QString& name)
{
    // The target gets no bookmark or key, since an import adds records and never goes back to a
    // loaded one.
    const ui::CursorRef bands = ui::adoptCursor(ui::shared().BandsTable, ui::Access::Write);
    artists::CursorBandTarget target(*bands, catalogue());
    return artists::importBand(target, name);
}

void frmBandEntry::ImportWriteBatch(const std::vector<QString>& names, std::vector<bool>& written)
{
    const ui::CursorRef bands = ui::adoptCursor(ui::shared().BandsTable, ui::Access::Write);
    artists::CursorBandTarget target(*bands, catalogue());
    artists::importBands(target, names, written);
}

// The field holds 80 characters, a line break counting as two: what goes past is refused, and of
// a paste only what fits is kept.
void frmBandEntry::txtDetails_Change()
{
    // Form_Load's setPlainText also arrives here, so the loaded text becomes the first accepted
    // one. With 79 characters held, a line break would make 81 and does not fit.
    m_acceptedDetails = artists::fitDetails(ui->txtDetails, m_acceptedDetails);
}

void frmBandEntry::keyPressEvent(QKeyEvent* event)
{
    // Cancel is the cancel button; the close box leaves EntryMode as the opener set it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through the button sets EntryMode to -1; QDialog's own handling of Escape would
        // reject without it.
        ui->cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
