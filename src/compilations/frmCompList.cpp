#include "compilations/frmCompList.h"

#include "compilations/CompListRules.h"
#include "compilations/CompilationListModel.h"
#include "compilations/CompilationRecords.h"
#include "compilations/frmCompils.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "tracks/frmCompTrks.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui/ViewSelection.h"
#include "ui/WindowRegistry.h"
#include "ui_frmCompList.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace sc = store::schema;
using compilations::CompilationListModel;
using compilations::pixelsToTwips;
using compilations::twipsToPixels;

namespace
{

// The rule measures the window with its caption bar, which Qt leaves out of a window's height.
constexpr int CaptionHeight = 345;

int pixelsAtLeast(int twips)
{
    return (twips + compilations::TwipsPerPixel - 1) / compilations::TwipsPerPixel;
}

} // namespace

frmCompList* frmCompList::load()
{
    auto* window = new frmCompList;
    return ui::loadedOrNull(window, [window] { window->Form_Load(); });
}

frmCompList::frmCompList() : ui(std::make_unique<Ui::frmCompList>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Members of a control array carry their index after an underscore (cmdCompilation_0).
    lstCompilations = ui->lstCompilations;
    cmdCompilation = {ui->cmdCompilation_0, ui->cmdCompilation_1};
    cmdTracks = ui->cmdTracks;
    cmdRefresh = ui->cmdRefresh;
    cmdDelete = ui->cmdDelete;
    cmdExit = ui->cmdExit;
    mnuAdd = {ui->mnuAdd_0, ui->mnuAdd_1};
    mnuTracks = ui->mnuTracks;
    mnuDelete = ui->mnuDelete;
    mnuFacts = ui->mnuFacts;
    mnuRefresh = ui->mnuRefresh;
    mnuExit = ui->mnuExit;
    mnuListDblClick = {ui->mnuListDblClick_0, ui->mnuListDblClick_1};
    mnuSaveSettings = ui->mnuSaveSettings;

    m_model = new CompilationListModel(this);
    lstCompilations->setModel(m_model); // uniform rows: a hundred thousand are laid out at once
    lstCompilations->installEventFilter(this);
    connect(m_model, &CompilationListModel::rowsOutdated, this,
            &frmCompList::compilationsChangedElsewhere);
    centralWidget()->installEventFilter(this); // the resize rule follows the client's size

    // The window opens with "Edit Compilation" as its default and the focus on it, so that Enter
    // presses it; the list comes last in the tab order, as its focus moves the default to Tracks.
    cmdCompilation[1]->setFocus();
    setDefaultButton(cmdCompilation[1]);

    for (int i = 0; i < 2; ++i)
        connect(cmdCompilation[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { cmdCompilation_Click(i); });
    connect(cmdTracks, &QPushButton::clicked, this, &frmCompList::cmdTracks_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmCompList::cmdRefresh_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmCompList::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmCompList::cmdExit_Click);
    connect(lstCompilations, &QListView::doubleClicked, this,
            &frmCompList::lstCompilations_DblClick);
    // Exit is the cancel button.
    ui::escapePressesCancelButton(this, cmdExit);

    for (int i = 0; i < 2; ++i) {
        const auto index = static_cast<std::size_t>(i);
        connect(mnuAdd[index], &QAction::triggered, this, [this, i] { cmdCompilation_Click(i); });
        connect(mnuListDblClick[index], &QAction::triggered, this,
                [this, i] { mnuListDblClick_Click(i); });
    }
    mnuListDblClick[0]->setChecked(true);
    connect(mnuTracks, &QAction::triggered, this, &frmCompList::cmdTracks_Click);
    connect(mnuDelete, &QAction::triggered, this, &frmCompList::cmdDelete_Click);
    connect(mnuFacts, &QAction::triggered, this, &frmCompList::mnuFacts_Click);
    connect(mnuRefresh, &QAction::triggered, this, &frmCompList::cmdRefresh_Click);
    connect(mnuExit, &QAction::triggered, this, &frmCompList::cmdExit_Click);
    connect(mnuSaveSettings, &QAction::triggered, this, &frmCompList::mnuSaveSettings_Click);

    keepMinimumSize();
}

frmCompList::~frmCompList()
{
    Form_Unload();
}

void frmCompList::Form_Load()
{
    ui::SharedValues& s = ui::shared();
    m_db = s.CatalogueDb;
    m_comps = ui::openCursor(sc::Comps, sc::comps::NameIndex);
    s.CompsTable = m_comps;
    m_compTrks = ui::openCursor(sc::CompTrks, sc::comptrks::KeyIndex);
    s.CompTrksTable = m_compTrks;
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    s.BandsTable = m_bands;
    FillCompilationList();
}

// The layout does the rule's widths: the list's margin m before and after the buttons' column,
// which is as wide (b) as the widest caption needs, and the list takes what is left. The rule's
// list height is reached through the layout's bottom margin. Sizes below the minimum are kept off
// by the window's minimum size.
void frmCompList::Form_Resize()
{
    const QMargins margins = ui->layout->contentsMargins();
    const auto g = compilations::compListGeometry(
        pixelsToTwips(width()), pixelsToTwips(height()) + CaptionHeight,
        pixelsToTwips(margins.left()), pixelsToTwips(margins.top()),
        pixelsToTwips(cmdExit->width()));
    const int bottom =
        std::max(0, centralWidget()->height() - margins.top() - twipsToPixels(g.listHeight));
    if (bottom == margins.bottom())
        return;
    ui->layout->setContentsMargins(margins.left(), margins.top(), margins.right(), bottom);
    keepMinimumSize();
}

// The rule's minimum, or more when the captions at the font in use need it.
void frmCompList::keepMinimumSize()
{
    const QSize rule(pixelsAtLeast(compilations::CompListMinWidth),
                     pixelsAtLeast(compilations::CompListMinHeight - CaptionHeight));
    const QSize needed = rule.expandedTo(QMainWindow::minimumSizeHint());
    if (needed != minimumSize())
        setMinimumSize(needed);
}

void frmCompList::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    ui::releaseCursor(m_comps);
    ui::releaseCursor(m_compTrks);
    ui::releaseCursor(m_bands);
    m_db.reset();
}

void frmCompList::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void frmCompList::keyPressEvent(QKeyEvent* event)
{
    if (!ui::pressDefaultButton(this, event, m_defaultButton))
        QMainWindow::keyPressEvent(event);
}

bool frmCompList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstCompilations && event->type() == QEvent::FocusIn)
        lstCompilations_GotFocus();
    else if (watched == centralWidget() && event->type() == QEvent::Resize)
        Form_Resize();
    return QMainWindow::eventFilter(watched, event);
}

void frmCompList::setDefaultButton(QPushButton* button)
{
    if (m_defaultButton)
        m_defaultButton->setDefault(false);
    m_defaultButton = button;
    m_defaultButton->setDefault(true);
}

int frmCompList::selectedRow() const
{
    const QModelIndexList rows = lstCompilations->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void frmCompList::handOverCursors()
{
    ui::SharedValues& s = ui::shared();
    s.CompsTable = m_comps;
    s.CompTrksTable = m_compTrks;
    s.BandsTable = m_bands;
}

void frmCompList::FillCompilationList()
{
    try {
        m_model->fill(m_comps);
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e); // the list shows the rows read before the failure
    }
}

// Another program changed or removed a listed compilation: the list is read again, as Refresh
// reads it, and the row selected stays selected.
void frmCompList::compilationsChangedElsewhere()
{
    const int remembered = ui::selectedViewRow(lstCompilations);
    FillCompilationList();
    if (remembered >= 0)
        ui::selectViewRow(lstCompilations, std::min(remembered, m_model->rowCount() - 1));
}

// A row whose record another program changed or removed holds no key to act on: the list is read
// again first, as it is once such a row is shown.
bool frmCompList::readAgainIfGone(int row)
{
    if (!m_model->recordGone(row))
        return false;
    compilationsChangedElsewhere();
    return true;
}

void frmCompList::cmdCompilation_Click(int Index)
{
    ui::SharedValues& s = ui::shared();
    if (Index == 0) {
        s.EntryMode = 2;
        handOverCursors();
        {
            frmCompils entry(this);
            entry.exec();
        }
        if (s.EntryMode == -1)
            return;
        ShowTracksWindow(true);
        FillCompilationList();
        return;
    }
    const int row = selectedRow();
    if (row < 0 || readAgainIfGone(row))
        return;
    s.EntryMode = 1;
    const CompilationListModel::Row chosen = m_model->row(row);
    s.SelectedCompName = chosen.name;
    handOverCursors();
    // The row's key leads the entry window to this row's compilation, whatever its name.
    frmCompils entry(this, chosen.key);
    entry.exec();
}

void frmCompList::cmdTracks_Click()
{
    const int row = selectedRow();
    if (row < 0 || readAgainIfGone(row))
        return;
    ui::SharedValues& s = ui::shared();
    const CompilationListModel::Row chosen = m_model->row(row);
    s.CurrentCompName = chosen.name;
    try {
        // By the row's key, on the key index whatever index the cursor was left on.
        if (!compilations::seekCompilationKey(*m_comps, chosen.key.toStdString())) {
            ui::MessageService::messageBox(
                this, QStringLiteral("Unable to find this file.  Try pressing Refresh"));
            return;
        }
        s.CurrentCompKey = QString::fromStdString(m_comps->text(sc::comps::CompKey));
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return;
    }
    s.EntryMode = 1;
    ShowTracksWindow(false);
}

void frmCompList::ShowTracksWindow(bool modal)
{
    // The tracks window works on this window's cursors for the compilation in CurrentCompKey.
    handOverCursors();
    const QString key = ui::shared().CurrentCompKey;
    m_tracksWindows.removeAll(nullptr);
    for (const QPointer<frmCompTrks>& open : m_tracksWindows) {
        if (open->compilationKey() != key)
            continue;
        if (modal) {
            // A new compilation bears the key: the one that window was loaded for is gone.
            open->compilationGone();
            continue;
        }
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    frmCompTrks* window = frmCompTrks::load();
    if (!window)
        return;
    if (modal) {
        window->showModal();
        return;
    }
    m_tracksWindows.append(window);
    window->show();
}

void frmCompList::cmdDelete_Click()
{
    const int row = selectedRow();
    if (row < 0 || readAgainIfGone(row))
        return;
    // Read before the box: another program may change the record while the box waits.
    const QString key = m_model->key(row);
    if (ui::MessageService::messageBox(
            this, QStringLiteral("Are you sure you want to delete this Compilation?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) != QMessageBox::Yes)
        return;
    ui::SharedValues& s = ui::shared();
    try {
        compilations::DeleteOutcome outcome;
        {
            ui::Hourglass hourglass;
            // The record and all its rows go together or not at all.
            outcome =
                compilations::deleteCompilation(*m_db, *m_comps, *m_compTrks, key.toStdString());
        }
        if (outcome == compilations::DeleteOutcome::NotFound) {
            ui::MessageService::messageBox(this, QStringLiteral("Nope, can't find it"));
            return;
        }
        s.CurrentCompKey = key;
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return;
    }
    m_model->removeRow(row);
    lstCompilations->selectionModel()->clear();
}

void frmCompList::cmdRefresh_Click()
{
    FillCompilationList();
}

void frmCompList::cmdExit_Click()
{
    close();
}

void frmCompList::lstCompilations_DblClick()
{
    if (mnuListDblClick[0]->isChecked())
        cmdCompilation_Click(1);
    else
        cmdTracks_Click();
}

void frmCompList::lstCompilations_GotFocus()
{
    setDefaultButton(cmdTracks);
}

void frmCompList::mnuFacts_Click()
{
    long long tracks = 0;
    try {
        tracks = m_compTrks->recordCount();
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return;
    }
    ui::MessageService::messageBox(
        this, compilations::factsText(ui::shared().CrLf, m_model->rowCount(), tracks));
}

void frmCompList::mnuListDblClick_Click(int Index)
{
    mnuListDblClick[static_cast<std::size_t>(Index)]->setChecked(true);
    mnuListDblClick[static_cast<std::size_t>(1 - Index)]->setChecked(false);
}

void frmCompList::mnuSaveSettings_Click()
{
    ui::MessageService::messageBox(this, QStringLiteral("Yeah, right!"));
}
