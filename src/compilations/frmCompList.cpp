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

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

#include <memory>

namespace sc = store::schema;
using compilations::CompilationListModel;
using compilations::pixelsToTwips;
using compilations::twipsToPixels;

namespace
{

// Design sizes, in twips.
constexpr int ListLeft = 240;
constexpr int ListTop = 240;
constexpr int ButtonWidth = 1560;
constexpr int ButtonHeight = 375;
constexpr int ButtonTops[] = {240,  720,  1200,
                              1680, 2160, 2840}; // Add, Edit, Tracks, Refresh, Delete, Exit
constexpr int DesignWidth = 6720;
constexpr int DesignHeight = 5400;
// The rule measures the window with its caption bar, which Qt leaves out of a window's height.
constexpr int CaptionHeight = 345;

int pixelsAtLeast(int twips)
{
    return (twips + compilations::TwipsPerPixel - 1) / compilations::TwipsPerPixel;
}

} // namespace

frmCompList* frmCompList::load()
{
    std::unique_ptr<frmCompList> window(new frmCompList);
    try {
        window->Form_Load();
    } catch (const std::exception& e) {
        ui::MessageService::showError(nullptr, e);
        return nullptr; // the destructor lets go of what was opened
    }
    return window.release();
}

frmCompList::frmCompList()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmCompList"));
    setWindowTitle(QStringLiteral("Compilation List"));

    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_model = new CompilationListModel(this);
    lstCompilations = new QListView(client);
    lstCompilations->setObjectName(QStringLiteral("lstCompilations"));
    lstCompilations->setModel(m_model);
    lstCompilations->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCompilations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstCompilations->setUniformItemSizes(true); // a hundred thousand rows are laid out at once
    lstCompilations->installEventFilter(this);

    // Members of a control array carry their index after an underscore (cmdCompilation_0).
    const auto makeButton = [client](const QString& name, const QString& caption) {
        auto* b = new QPushButton(caption, client);
        b->setObjectName(name);
        b->setAutoDefault(true); // a button with the focus takes Enter itself
        return b;
    };
    cmdCompilation[0] =
        makeButton(QStringLiteral("cmdCompilation_0"), QStringLiteral("&Add Compilation"));
    cmdCompilation[1] =
        makeButton(QStringLiteral("cmdCompilation_1"), QStringLiteral("&Edit Compilation"));
    cmdTracks = makeButton(QStringLiteral("cmdTracks"), QStringLiteral("Edit &Tracks"));
    cmdRefresh = makeButton(QStringLiteral("cmdRefresh"), QStringLiteral("&Refresh"));
    cmdDelete = makeButton(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"));
    cmdExit = makeButton(QStringLiteral("cmdExit"), QStringLiteral("E&xit"));
    // The list comes last in the tab order, so that the window opens with Edit as its default.
    setTabOrder(cmdCompilation[0], cmdCompilation[1]);
    setTabOrder(cmdCompilation[1], cmdTracks);
    setTabOrder(cmdTracks, cmdRefresh);
    setTabOrder(cmdRefresh, cmdDelete);
    setTabOrder(cmdDelete, cmdExit);
    setTabOrder(cmdExit, lstCompilations);
    cmdCompilation[0]->setFocus();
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
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cmdExit, &QPushButton::click);

    const auto makeAction = [this](QMenu* menu, const QString& name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    QMenu* compilation = menuBar()->addMenu(QStringLiteral("&Compilation"));
    compilation->setObjectName(QStringLiteral("mnuCompilation"));
    mnuAdd[0] =
        makeAction(compilation, QStringLiteral("mnuAdd_0"), QStringLiteral("&Add Compilation"));
    mnuAdd[1] =
        makeAction(compilation, QStringLiteral("mnuAdd_1"), QStringLiteral("&Edit Compilation"));
    mnuTracks =
        makeAction(compilation, QStringLiteral("mnuTracks"), QStringLiteral("Edit &Tracks"));
    mnuDelete = makeAction(compilation, QStringLiteral("mnuDelete"), QStringLiteral("&Delete"));
    compilation->addSeparator();
    mnuFacts = makeAction(compilation, QStringLiteral("mnuFacts"), QStringLiteral("&Facts..."));
    mnuRefresh = makeAction(compilation, QStringLiteral("mnuRefresh"), QStringLiteral("&Refresh"));
    compilation->addSeparator();
    mnuExit = makeAction(compilation, QStringLiteral("mnuExit"), QStringLiteral("E&xit"));
    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->setObjectName(QStringLiteral("mnuSettings"));
    mnuListDblClick[0] = makeAction(settings, QStringLiteral("mnuListDblClick_0"),
                                    QStringLiteral("Double Click on List Edits &Compilations"));
    mnuListDblClick[1] = makeAction(settings, QStringLiteral("mnuListDblClick_1"),
                                    QStringLiteral("Double Click on List Edits &Tracks"));
    settings->addSeparator();
    mnuSaveSettings =
        makeAction(settings, QStringLiteral("mnuSaveSettings"), QStringLiteral("&Save Settings"));

    for (int i = 0; i < 2; ++i) {
        const auto index = static_cast<std::size_t>(i);
        connect(mnuAdd[index], &QAction::triggered, this, [this, i] { cmdCompilation_Click(i); });
        mnuListDblClick[index]->setCheckable(true);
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

    setMinimumSize(pixelsAtLeast(compilations::CompListMinWidth),
                   pixelsAtLeast(compilations::CompListMinHeight - CaptionHeight));
    resize(twipsToPixels(DesignWidth), twipsToPixels(DesignHeight - CaptionHeight));
    Form_Resize();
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

void frmCompList::Form_Resize()
{
    const int width = pixelsToTwips(this->width());
    const int height = pixelsToTwips(this->height()) + CaptionHeight;
    const auto g = compilations::compListGeometry(width, height, ListLeft, ListTop, ButtonWidth);
    if (g.windowWidth != width || g.windowHeight != height) {
        resize(std::max(this->width(), pixelsAtLeast(g.windowWidth)),
               std::max(this->height(), pixelsAtLeast(g.windowHeight - CaptionHeight)));
        return; // the resize comes back here
    }
    QPushButton* const buttons[] = {cmdCompilation[0], cmdCompilation[1], cmdTracks,
                                    cmdRefresh,        cmdDelete,         cmdExit};
    for (std::size_t i = 0; i < std::size(buttons); ++i)
        buttons[i]->setGeometry(twipsToPixels(g.buttonLeft), twipsToPixels(ButtonTops[i]),
                                twipsToPixels(ButtonWidth), twipsToPixels(ButtonHeight));
    lstCompilations->setGeometry(twipsToPixels(ListLeft), twipsToPixels(ListTop),
                                 twipsToPixels(g.listWidth), twipsToPixels(g.listHeight));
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

void frmCompList::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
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
        m_model->fill(*m_comps);
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e); // the list shows the rows read before the failure
    }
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
    if (row < 0)
        return;
    s.EntryMode = 1;
    s.SelectedCompName = m_model->row(row).name;
    handOverCursors();
    // The row's key leads the entry window to this row's compilation, whatever its name.
    frmCompils entry(this, m_model->row(row).key);
    entry.exec();
}

void frmCompList::cmdTracks_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    ui::SharedValues& s = ui::shared();
    s.CurrentCompName = m_model->row(row).name;
    try {
        // By the row's key, on the key index whatever index the cursor was left on.
        if (!compilations::seekCompilationKey(*m_comps, m_model->row(row).key.toStdString())) {
            ui::MessageService::messageBox(
                this, QStringLiteral("Unable to find this file.  Try pressing Refresh"));
            return;
        }
        s.CurrentCompKey = QString::fromStdString(m_comps->text(std::string(sc::comps::CompKey)));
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
    if (row < 0)
        return;
    if (ui::MessageService::messageBox(
            this, QStringLiteral("Are you sure you want to delete this Compilation?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) != QMessageBox::Yes)
        return;
    const QString key = m_model->row(row).key;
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
