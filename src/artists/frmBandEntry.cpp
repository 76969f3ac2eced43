#include "artists/frmBandEntry.h"

#include "artists/BandKeyAllocator.h"
#include "artists/BandNames.h"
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

std::string field(std::string_view name)
{
    return std::string(name);
}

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
    m_loaded = true;
    ui::SharedValues& s = ui::shared();
    try {
        if (s.ArtistGridInUse)
            m_bandsTable = ui::openCursor(sch::Bands, sch::bands::NameIndex);
        else
            m_bandsTable = ui::adoptCursor(s.BandsTable, ui::Access::Write);
        m_bandsTable->setIndex(field(sch::bands::NameIndex));
        ui::FillListFromTable(CountryKeys, ui->cboCountry, QString::fromUtf8(sch::Countrys.data()),
                              QString::fromUtf8(sch::countrys::NameIndex.data()),
                              QString::fromUtf8(sch::countrys::CntryKey.data()),
                              QString::fromUtf8(sch::countrys::CntryName.data()));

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
        m_loadedKey = ui::NullToEmpty(bands.field(field(sch::bands::BandKey)));
        ui->lblKey->setText(m_loadedKey);
        ui->txtName->setText(ui::NullToEmpty(bands.field(field(sch::bands::BandName))));
        ui->txtDetails->setPlainText(
            artists::shownDetails(ui::NullToEmpty(bands.field(field(sch::bands::BandDtls)))));
        ui->txtLink1key->setText(ui::NullToEmpty(bands.field(field(sch::bands::Link1Key))));
        ui->txtLink1Dtls->setText(ui::NullToEmpty(bands.field(field(sch::bands::Link1Dtls))));
        LoadedName = artists::trimBlanks(ui->txtName->text());
        QString country = ui::NullToEmpty(bands.field(field(sch::bands::BandCntry)));
        ui::SelectListItemByKey(ui->cboCountry, CountryKeys, country);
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

bool frmBandEntry::BandNameExists(const QString& name)
{
    return artists::bandNameTaken(*m_bandsTable, name);
}

std::string frmBandEntry::NextBandKey()
{
    const auto db = catalogue();
    return artists::BandKeyAllocator::of(db).NextBandKey(*db, *m_bandsTable);
}

// The edited record, found again by its bookmark; false when it is gone or is another artist.
bool frmBandEntry::returnToLoadedRecord()
{
    try {
        m_bandsTable->setBookmark(RecordBookmark);
    } catch (const store::StoreError&) {
        return false;
    }
    return ui::NullToEmpty(m_bandsTable->field(field(sch::bands::BandKey))) == m_loadedKey;
}

void frmBandEntry::cmdOK_Click()
{
    ui::SharedValues& s = ui::shared();
    const QString name = artists::trimBlanks(ui->txtName->text());
    if (name.isEmpty()) {
        ui::MessageService::messageBox(this, QStringLiteral("Please enter a name"));
        ui->txtName->setFocus();
        return;
    }
    const bool adding = s.EntryMode != 1;
    store::Cursor& bands = *m_bandsTable;
    try {
        if (adding || name != LoadedName) {
            // The record being edited is not its own duplicate (a change of letter case only).
            const bool taken =
                adding ? BandNameExists(name) : artists::bandNameTaken(bands, name, RecordBookmark);
            if (taken) {
                ui::MessageService::messageBox(this, QStringLiteral("Name is already on file"));
                ui->txtName->setFocus();
                return;
            }
        }
        if (adding) {
            const std::string key = NextBandKey();
            if (key.empty()) {
                ui::MessageService::messageBox(this, QStringLiteral("All Key Values allocated."));
                return;
            }
            bands.addNew();
            bands.setField(field(sch::bands::BandKey), key);
        } else {
            if (!returnToLoadedRecord()) {
                reportMissing();
                done(QDialog::Rejected);
                return;
            }
            bands.edit();
        }
        bands.setField(field(sch::bands::BandName), name.toStdString());
        bands.setField(field(sch::bands::BandDtls),
                       artists::storedDetails(ui->txtDetails->toPlainText()).toStdString());
        // No country chosen is stored as the blank key.
        bands.setField("BandCNTRY", ui::SelectedItemKey(ui->cboCountry, CountryKeys).toStdString());
        bands.setField(field(sch::bands::Link1Key), ui->txtLink1key->text().toStdString());
        bands.setField(field(sch::bands::Link1Dtls), ui->txtLink1Dtls->text().toStdString());
        bands.update();
    } catch (const std::exception& e) {
        if (bands.isOpen() && bands.editing())
            bands.cancelUpdate();
        ui::MessageService::showError(this, e);
        ui->txtName->setFocus();
        return;
    }
    accept();
}

void frmBandEntry::cmdCancel_Click()
{
    ui::shared().EntryMode = -1;
    done(QDialog::Rejected);
}

bool frmBandEntry::ImportWrite(const QString& name)
{
    const auto db = catalogue();
    const ui::CursorRef bands = ui::adoptCursor(ui::shared().BandsTable, ui::Access::Write);
    // What is checked is what will be stored: two long names that share their beginning are one.
    const QString stored = artists::firstCharacters(name, artists::bandNameWidth(*bands));
    if (artists::trimBlanks(stored).isEmpty())
        return false;
    if (artists::bandNameTaken(*bands, stored))
        return false;
    const std::string key = artists::BandKeyAllocator::of(db).NextBandKey(*db, *bands);
    if (key.empty())
        return false;
    bands->addNew();
    try {
        bands->setField(field(sch::bands::BandKey), key);
        bands->setField(field(sch::bands::BandName), stored.toStdString());
        bands->setField(field(sch::bands::BandDtls), std::string());
        bands->setField(field(sch::bands::Link1Key), std::string());
        bands->setField(field(sch::bands::Link1Dtls), std::string());
        bands->update();
    } catch (...) {
        if (bands->isOpen() && bands->editing())
            bands->cancelUpdate();
        throw;
    }
    return true;
}

// The field holds 80 characters, a line break counting as two: what goes past is refused, and of
// a paste only what fits is kept.
void frmBandEntry::txtDetails_Change()
{
    m_acceptedDetails = artists::fitDetails(ui->txtDetails, m_acceptedDetails);
}

void frmBandEntry::keyPressEvent(QKeyEvent* event)
{
    // Cancel is the cancel button; the close box leaves EntryMode as the opener set it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
