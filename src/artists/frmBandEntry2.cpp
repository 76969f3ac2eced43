/*
 * Runs a modal window that adds a row to a query source or edits its current one, and can add a
 * row without a window through ImportWrite. exec loads the country list and the fields before
 * anything is shown; OK gathers the fields into one BandEntry and leaves the decision to
 * artists::saveBand, whose outcome closes the window or keeps it open. The opener sets
 * ui::shared().EntryMode beforehand (1 edits, other values add) and reads it again afterwards,
 * since Cancel changes it to -1.
 */
#include "artists/frmBandEntry2.h"

#include "artists/BandNames.h"
#include "artists/BandSave.h"
#include "artists/BandSaveBoxes.h"
#include "artists/DetailsText.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui_frmBandEntry2.h"

#include <QKeyEvent>

namespace sch = store::schema;

frmBandEntry2::frmBandEntry2(store::QuerySource& source, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmBandEntry2>()), m_source(source)
{
    ui->setupUi(this);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmBandEntry2::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmBandEntry2::cmdCancel_Click);
    connect(ui->txtDetails, &QPlainTextEdit::textChanged, this, &frmBandEntry2::txtDetails_Change);
    ui::enterPressesDefaultButton(ui->txtDetails); // Enter is OK; Ctrl+Enter a new line
}

frmBandEntry2::~frmBandEntry2()
{
    // Covers a window destroyed without passing through done; after done this call finds m_loaded
    // false and does nothing.
    Form_Unload();
}

int frmBandEntry2::exec()
{
    // Form_Load has by then shown the error and released what it had opened, so there is nothing
    // left to show.
    if (!Form_Load())
        return QDialog::Rejected;
    return QDialog::exec();
}

// On the source's own catalogue, so that bookmarks and seeks name the same records.
void frmBandEntry2::openOwnCursor()
{
    // Opened once and kept. ImportWrite may be the first caller, on a window that was never
    // loaded, so the cursor cannot be left to Form_Load alone.
    if (!m_bands) {
        m_bands = ui::CursorRef(m_source.catalogue()->openTable(sch::Bands));
        m_bands->setIndex(sch::bands::NameIndex);
    }
}

bool frmBandEntry2::Form_Load()
{
    // Set before anything is opened, so that Form_Unload in the catch clause does its work even
    // when loading stops halfway.
    m_loaded = true;
    try {
        openOwnCursor();
        ui::FillListFromTable(CountryKeys, ui->cboCountry, QString::fromUtf8(sch::Countrys.data()),
                              QString::fromUtf8(sch::countrys::NameIndex.data()),
                              QString::fromUtf8(sch::countrys::CntryKey.data()),
                              QString::fromUtf8(sch::countrys::CntryName.data()));
        // Adding reads nothing from the source, so it works when the source has no current row.
        if (ui::shared().EntryMode != 1) {
            ui->lblKey->setText(QStringLiteral("NEW RECORD"));
            QString noCountry = QStringLiteral("  ");
            ui::SelectListItemByKey(ui->cboCountry, CountryKeys, noCountry);
            return true;
        }
        // Kept so that cmdOK_Click can tell saveBand which row these fields came from.
        m_loadedBookmark = m_source.bookmark();
        ui->lblKey->setText(ui::NullToEmpty(m_source.field(sch::bands::BandKey)));
        ui->txtName->setText(ui::NullToEmpty(m_source.field(sch::bands::BandName)));
        // Setting the text fires textChanged, so txtDetails_Change runs during loading as well and
        // gives m_acceptedDetails its first value.
        ui->txtDetails->setPlainText(
            artists::shownDetails(ui::NullToEmpty(m_source.field(sch::bands::BandDtls))));
        // Trimmed in the same way as the name in cmdOK_Click, so that blanks at the ends alone do
        // not make the two differ.
        LoadedName = artists::trimBlanks(ui->txtName->text());
        QString country = ui::NullToEmpty(m_source.field(sch::bands::BandCntry));
        ui::SelectListItemByKey(ui->cboCountry, CountryKeys, country);
    } catch (const std::exception& e) {
        ui::MessageService::showError(parentWidget(), e);
        Form_Unload();
        return false;
    }
    return true;
}

void frmBandEntry2::Form_Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    ui::ClearKeyArray(CountryKeys);
    ui::releaseCursor(m_bands);
}

void frmBandEntry2::done(int result)
{
    // OK, Cancel and the close box all end here, so the cursor is released as the window closes
    // and not only when the object is destroyed.
    Form_Unload();
    QDialog::done(result);
}

void frmBandEntry2::cmdOK_Click()
{
    artists::BandEntry entry;
    entry.adding = ui::shared().EntryMode != 1;
    entry.loadedName = LoadedName;
    entry.loadedBookmark = m_loadedBookmark;
    entry.name = artists::trimBlanks(ui->txtName->text());
    entry.details = artists::storedDetails(ui->txtDetails->toPlainText());
    entry.country = ui::SelectedItemKey(ui->cboCountry, CountryKeys); // blanks: none chosen
    artists::BandSaveOutcome outcome{};
    try {
        openOwnCursor();
        artists::SourceBandTarget target(m_source, *m_bands, m_loadedBookmark);
        outcome = artists::saveBand(target, entry);
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
        ui->txtName->setFocus();
        // The window stays open with the fields as typed, so the user can try again.
        return;
    }
    if (artists::showTypedRefusal(this, outcome, ui->txtName))
        return;
    if (outcome == artists::BandSaveOutcome::Saved) {
        accept();
        return;
    }
    // The record loaded has gone.
    ui::MessageService::showError(
        this, store::StoreError("The artist's row is no longer the grid's current row; "
                                "nothing was changed."));
    ui->txtName->setFocus();
}

void frmBandEntry2::cmdCancel_Click()
{
    // Tells the opener that there is nothing new to read: frmBandList2 queries its rows again
    // after exec unless it finds -1 here.
    ui::shared().EntryMode = -1;
    done(QDialog::Rejected);
}

bool frmBandEntry2::ImportWrite(const QString& name)
{
    openOwnCursor();
    // No bookmark is passed, unlike in cmdOK_Click: an import only adds, so there is no loaded row
    // to name.
    artists::SourceBandTarget target(m_source, *m_bands);
    return artists::importBand(target, name);
}

void frmBandEntry2::txtDetails_Change()
{
    // The text accepted last goes in with the box, and the answer becomes the accepted text for
    // the next change.
    m_acceptedDetails = artists::fitDetails(ui->txtDetails, m_acceptedDetails);
}

void frmBandEntry2::keyPressEvent(QKeyEvent* event)
{
    // Cancel is the cancel button; the close box leaves EntryMode as the opener set it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button because QDialog's own handling of Escape would reject the window
        // without setting EntryMode to -1.
        ui->cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
