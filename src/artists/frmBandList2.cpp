/*
 * Runs the artist grid on one query source that owns the rows and the current position; the model
 * presents that source and the widgets steer it. Typed text goes through the model's search, and a
 * model reset then makes showCurrentRow copy the source's position into the grid. A click in the
 * grid goes the other way, through currentRowChanged. Form_Load must run before any handler, as it
 * makes the source and the model. The entry windows are told what to do, and answer, through
 * EntryMode in the shared values.
 */
#include "artists/frmBandList2.h"

#include "artists/BandGridModel.h"
#include "artists/frmBandEntry.h"
#include "artists/frmBandEntry2.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/About.h"
#include "ui/CutText.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui/SharedValues.h"
#include "ui/WindowRegistry.h"
#include "ui_frmBandList2.h"

#include <QHeaderView>

#include <algorithm>

namespace sch = store::schema;

namespace
{

// Turns the header's minimum size into pixels: 6540 / 15 by 5205 / 15 gives a window of 436 by
// 347.
constexpr int TwipsPerPixel = 15;

} // namespace

frmBandList2* frmBandList2::load()
{
    auto* window = new frmBandList2;
    return ui::loadedOrNull(window, [window] { window->Form_Load(); });
}

frmBandList2::frmBandList2() : ui(std::make_unique<Ui::frmBandList2>())
{
    ui->setupUi(this);
    // Closing also destroys the window, so it has to come from new, and the pointer load()
    // answered is dead once the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    cmdBand = {ui->cmdBand_0, ui->cmdBand_1};
    mnuBand = {ui->mnuBand_0, ui->mnuBand_1};
    // Smaller is refused; the window opens at this size.
    setMinimumSize(MinimumWidthTwips / TwipsPerPixel, MinimumHeightTwips / TwipsPerPixel);
    resize(minimumSize());

    // The buttons call the menu handlers.
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, since i is gone by the time a button is clicked.
        connect(cmdBand[i], &QPushButton::clicked, this, [this, i] { cmdBand_Click(i); });
        connect(mnuBand[i], &QAction::triggered, this, [this, i] { mnuBand_Click(i); });
    }
    connect(ui->cmdDelete, &QPushButton::clicked, this, &frmBandList2::cmdDelete_Click);
    connect(ui->cmdRefresh, &QPushButton::clicked, this, &frmBandList2::cmdRefresh_Click);
    connect(ui->cmdFacts, &QPushButton::clicked, this, &frmBandList2::cmdFacts_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmBandList2::cmdExit_Click);
    connect(ui->mnuDelete, &QAction::triggered, this, &frmBandList2::mnuDelete_Click);
    connect(ui->mnuRefresh, &QAction::triggered, this, &frmBandList2::mnuRefresh_Click);
    connect(ui->mnuFacts, &QAction::triggered, this, &frmBandList2::mnuFacts_Click);
    connect(ui->mnuClose, &QAction::triggered, this, &frmBandList2::mnuClose_Click);
    connect(ui->mnuAbout, &QAction::triggered, this, &frmBandList2::mnuAbout_Click);
    connect(ui->txtSearch, &QLineEdit::textChanged, this, &frmBandList2::txtSearch_Change);
    // The search reads the option buttons itself, so the index passed here has no effect on the
    // result.
    connect(ui->optSearch_0, &QRadioButton::clicked, this, [this] { optSearch_Click(0); });
    connect(ui->optSearch_1, &QRadioButton::clicked, this, [this] { optSearch_Click(1); });
    connect(ui->dgBands, &QTableView::doubleClicked, this, &frmBandList2::dgBands_DblClick);
    connect(ui->Adodc1_First, &QToolButton::clicked, this,
            [this] { navigate(&store::QuerySource::moveFirst); });
    connect(ui->Adodc1_Previous, &QToolButton::clicked, this,
            [this] { navigate(&store::QuerySource::movePrevious); });
    connect(ui->Adodc1_Next, &QToolButton::clicked, this,
            [this] { navigate(&store::QuerySource::moveNext); });
    connect(ui->Adodc1_Last, &QToolButton::clicked, this,
            [this] { navigate(&store::QuerySource::moveLast); });

    // Exit is the cancel button; no button is the default one.
    ui::escapePressesCancelButton(this, ui->cmdExit);

    QTableView* grid = ui->dgBands;
    ui::showCutTextAsToolTip(grid);
    // Rows get one fixed height from the font instead of being measured by content: a font 16
    // pixels high makes rows of 22.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(false);
}

// Left to its parent, the model would be deleted in the base class destructor, after the m_source
// member is gone. Deleting it here also takes it off the parent's list of children, so it is not
// deleted twice.
frmBandList2::~frmBandList2()
{
    // The model reads the source: it goes first.
    delete m_model;
    m_model = nullptr;
}

// A folder such as D:\a;b becomes "D:\a;b" with its quotes. Inside a quoted value each quote is
// doubled, so a folder given as "x (one leading quote) ends up as """x". Other folders are
// appended as they are.
QString frmBandList2::connectionString(const QString& databasePath)
{
    QString folder = databasePath;
    // A folder that would otherwise end the value early is given in quotes.
    if (folder.contains(QLatin1Char(';')) || folder.startsWith(QLatin1Char('"')))
        folder = QLatin1Char('"') + folder.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                 QLatin1Char('"');
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE "
                          "Files;Mode=Read|Write;Initial Catalog=") +
           folder;
}

void frmBandList2::Form_Load()
{
    ui::SharedValues& s = ui::shared();
    const std::string connection = connectionString(s.DatabasePath).toStdString();
    s.ArtistGridInUse = true;
    // The source comes before the model, which is built on a reference to it.
    m_source = std::make_unique<store::QuerySource>(connection, RecordSource, s.CatalogueDb);

    m_model = new artists::BandGridModel(*m_source, this);
    QTableView* grid = ui->dgBands;
    // The selection model connected below exists only once the grid has its model, so this call
    // must come first.
    grid->setModel(m_model);
    grid->horizontalHeader()->setSectionResizeMode(artists::BandGridModel::BandColumn,
                                                   QHeaderView::Stretch);
    // Narrow, yet wide enough for its caption in a larger font.
    const int country = artists::BandGridModel::CountryColumn;
    // The column never gets less than 60 pixels: a caption needing 48 gets 60, one needing 75 gets
    // 75. The stretched name column takes the remaining width.
    grid->horizontalHeader()->resizeSection(
        country, std::max(60, grid->horizontalHeader()->sectionSizeHint(country)));
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { currentRowChanged(current.row()); });
    // A reset clears the grid's selection, so the source's position has to be put back after it.
    // Connected after setModel, this slot runs when the view has already dealt with the reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, &frmBandList2::showCurrentRow);
    // No reset has been signalled since the connection was made, so the first position is shown by
    // hand.
    showCurrentRow();
}

void frmBandList2::showCurrentRow()
{
    // Changing the selection calls currentRowChanged at once, before this method returns. The flag
    // makes that call do nothing; without it, clear() would send row -1 to the source as a new
    // position.
    m_syncing = true;
    QItemSelectionModel* selection = ui->dgBands->selectionModel();
    const auto row = static_cast<int>(m_source->position());
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = m_model->index(row, 0);
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui->dgBands->scrollTo(index);
    }
    m_syncing = false;
}

// Passes on the moves the user makes in the grid, so that edit and delete, which look only at the
// source, act on the highlighted row.
void frmBandList2::currentRowChanged(int row)
{
    if (!m_syncing)
        m_source->setPosition(row);
}

// The source moves first and the grid follows; step is one of the four moves bound to the
// navigator buttons.
void frmBandList2::navigate(void (store::QuerySource::*step)())
{
    (m_source.get()->*step)();
    showCurrentRow();
}

void frmBandList2::search()
{
    // Errors are shown here because an exception must not pass from a slot into Qt's event loop;
    // the other handlers that read or change data do the same.
    try {
        m_model->search(ui->txtSearch->text(), ui->optSearch_1->isChecked());
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
}

void frmBandList2::txtSearch_Change()
{
    search();
}

void frmBandList2::optSearch_Click(int)
{
    // Every name both begins with and holds an empty text, so with an empty box the other option
    // would give the same rows.
    if (!ui->txtSearch->text().isEmpty())
        search();
}

// Index 1 edits the current artist, and does nothing without one; index 0 adds. EntryMode carries
// the request in (1 edit, 2 add) and the outcome back: -1 after the entry window means the rows
// need no reload.
void frmBandList2::mnuBand_Click(int index)
{
    ui::SharedValues& s = ui::shared();
    try {
        bool open = true;
        std::string remembered;
        if (index == 1) {
            if (m_source->hasCurrent()) {
                s.EntryMode = 1;
                // Taken before the window opens, because a row number does not survive the
                // requery: an artist renamed at row 10 may come back at row 3.
                remembered = m_source->bookmark();
                s.SelectedBandName = QString::fromStdString(m_source->text(sch::bands::BandName));
            } else {
                open = false;
            }
        } else {
            s.EntryMode = 2;
        }
        if (open) {
            // The first entry window is handed only its parent, the second also works on this
            // grid's source.
            if (ui->chkOldEdit->isChecked()) {
                frmBandEntry entry(this);
                entry.exec();
            } else {
                frmBandEntry2 entry(*m_source, this);
                entry.exec();
            }
            if (s.EntryMode != -1) {
                m_model->requery();
                if (s.EntryMode == 1) {
                    // Gone from the rows shown (renamed out of the filter): the first row stays.
                    if (const auto row = m_source->findBookmark(remembered)) {
                        // Setting the position resets no model, so the grid has to be told
                        // separately.
                        m_source->setPosition(*row);
                        showCurrentRow();
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
    // Reached after an edit, an error or a refused edit alike; the selected text is replaced by
    // whatever is typed next.
    ui->txtSearch->setSelection(0, static_cast<int>(ui->txtSearch->text().size()));
    activateWindow(); // back from the entry window
    ui->txtSearch->setFocus();
}

void frmBandList2::mnuDelete_Click()
{
    // The question and the deletion both use the source's current record, so the name shown is
    // that of the artist removed.
    if (!m_source->hasCurrent())
        return;
    try {
        const QString name = QString::fromStdString(m_source->text(sch::bands::BandName));
        const auto answer = ui::MessageService::messageBox(
            this,
            QStringLiteral("Are you sure you want to delete the following artist?") +
                QLatin1Char('\r') + name,
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            m_model->deleteCurrent();
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
}

void frmBandList2::mnuRefresh_Click()
{
    try {
        // Unlike after an edit, no bookmark is kept here: the current row is whichever one the
        // requery leaves.
        m_model->requery();
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
}

void frmBandList2::mnuFacts_Click()
{
    // The count is that of the source's rows, so a filter that leaves 12 artists makes it 12.
    ui::MessageService::messageBox(this, QStringLiteral("Number of Artists displayed: ") +
                                             QString::number(m_source->rowCount()));
}

void frmBandList2::mnuClose_Click()
{
    // The window deletes itself after this, so nothing may use its members later on.
    close();
}

void frmBandList2::mnuAbout_Click()
{
    ui::ShowAbout(this);
}

void frmBandList2::cmdBand_Click(int index)
{
    mnuBand_Click(index);
}

void frmBandList2::cmdDelete_Click()
{
    mnuDelete_Click();
}

void frmBandList2::cmdRefresh_Click()
{
    mnuRefresh_Click();
}

void frmBandList2::cmdFacts_Click()
{
    mnuFacts_Click();
}

void frmBandList2::cmdExit_Click()
{
    mnuClose_Click();
}

void frmBandList2::dgBands_DblClick()
{
    // The first press of the double click has already made the clicked row current in the source,
    // so this edits the right artist.
    mnuBand_Click(1);
}
