#include "artists/frmBandEntry2.h"

#include "artists/BandKeyAllocator.h"
#include "artists/BandNames.h"
#include "artists/DetailsText.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui_frmBandEntry2.h"

#include <QKeyEvent>

namespace sch = store::schema;

namespace
{

std::string field(std::string_view name)
{
    return std::string(name);
}

} // namespace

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
    Form_Unload();
}

int frmBandEntry2::exec()
{
    if (!Form_Load())
        return QDialog::Rejected;
    return QDialog::exec();
}

// On the source's own catalogue, so that bookmarks and seeks name the same records.
void frmBandEntry2::openOwnCursor()
{
    if (!m_bands) {
        m_bands = ui::CursorRef(m_source.catalogue()->openTable(field(sch::Bands)));
        m_bands->setIndex(field(sch::bands::NameIndex));
    }
}

bool frmBandEntry2::Form_Load()
{
    m_loaded = true;
    try {
        openOwnCursor();
        ui::FillListFromTable(CountryKeys, ui->cboCountry, QString::fromUtf8(sch::Countrys.data()),
                              QString::fromUtf8(sch::countrys::NameIndex.data()),
                              QString::fromUtf8(sch::countrys::CntryKey.data()),
                              QString::fromUtf8(sch::countrys::CntryName.data()));
        if (ui::shared().EntryMode != 1) {
            ui->lblKey->setText(QStringLiteral("NEW RECORD"));
            QString noCountry = QStringLiteral("  ");
            ui::SelectListItemByKey(ui->cboCountry, CountryKeys, noCountry);
            return true;
        }
        m_loadedBookmark = m_source.bookmark();
        ui->lblKey->setText(ui::NullToEmpty(m_source.field(field(sch::bands::BandKey))));
        ui->txtName->setText(ui::NullToEmpty(m_source.field(field(sch::bands::BandName))));
        ui->txtDetails->setPlainText(
            artists::shownDetails(ui::NullToEmpty(m_source.field(field(sch::bands::BandDtls)))));
        LoadedName = artists::trimBlanks(ui->txtName->text());
        QString country = ui::NullToEmpty(m_source.field(field(sch::bands::BandCntry)));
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
    Form_Unload();
    QDialog::done(result);
}

// As the first edition checks: any record of that name (as the name index compares) but the one
// being edited.
bool frmBandEntry2::BandNameExists(const QString& name)
{
    openOwnCursor();
    return artists::bandNameTaken(*m_bands, name, m_loadedBookmark);
}

std::string frmBandEntry2::NextBandKey()
{
    openOwnCursor();
    const auto& db = m_source.catalogue();
    return artists::BandKeyAllocator::of(db).NextBandKey(*db, *m_bands);
}

void frmBandEntry2::cmdOK_Click()
{
    const QString name = artists::trimBlanks(ui->txtName->text());
    if (name.isEmpty()) {
        ui::MessageService::messageBox(this, QStringLiteral("Please enter a name"));
        ui->txtName->setFocus();
        return;
    }
    const bool adding = ui::shared().EntryMode != 1;
    try {
        if (adding || name != LoadedName) {
            if (BandNameExists(name)) {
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
            m_source.addNew();
            m_source.setField(field(sch::bands::BandKey), key);
        } else if (m_source.bookmark() != m_loadedBookmark) {
            throw store::StoreError("The artist's row is no longer the grid's current row; "
                                    "nothing was changed.");
        }
        m_source.setField(field(sch::bands::BandName), name.toStdString());
        m_source.setField(field(sch::bands::BandDtls),
                          artists::storedDetails(ui->txtDetails->toPlainText()).toStdString());
        // No country chosen is stored as the blank key.
        m_source.setField("BandCNTRY",
                          ui::SelectedItemKey(ui->cboCountry, CountryKeys).toStdString());
        m_source.update();
    } catch (const std::exception& e) {
        if (m_source.editing())
            m_source.cancelUpdate();
        ui::MessageService::showError(this, e);
        ui->txtName->setFocus();
        return;
    }
    accept();
}

void frmBandEntry2::cmdCancel_Click()
{
    ui::shared().EntryMode = -1;
    done(QDialog::Rejected);
}

bool frmBandEntry2::ImportWrite(const QString& name)
{
    openOwnCursor();
    const QString stored = artists::firstCharacters(name, artists::bandNameWidth(*m_bands));
    if (artists::trimBlanks(stored).isEmpty())
        return false;
    if (artists::bandNameTaken(*m_bands, stored))
        return false;
    const std::string key = NextBandKey();
    if (key.empty())
        return false;
    m_source.addNew();
    try {
        m_source.setField(field(sch::bands::BandKey), key);
        m_source.setField(field(sch::bands::BandName), stored.toStdString());
        m_source.setField(field(sch::bands::BandDtls), std::string());
        m_source.update();
    } catch (...) {
        if (m_source.editing())
            m_source.cancelUpdate();
        throw;
    }
    return true;
}

void frmBandEntry2::txtDetails_Change()
{
    m_acceptedDetails = artists::fitDetails(ui->txtDetails, m_acceptedDetails);
}

void frmBandEntry2::keyPressEvent(QKeyEvent* event)
{
    // Cancel is the cancel button; the close box leaves EntryMode as the opener set it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
