/*
 * Runs the window where the artist rows and track counts of one compilation are entered, edited
 * and saved. Form_Load takes up the table cursors, fills the one artist list that the three combos
 * share and, when EntryMode is 1, puts the stored rows into the grid. Update composes a row from
 * the entry controls and appends it to the grid, while Edit moves a grid row back into those
 * controls along with the keys it was loaded with. Save turns the grid into records, reusing
 * remembered keys and looking up the other names, and replaces the compilation's stored rows in
 * one transaction. The cursors are held until closeEvent or the destructor runs Form_Unload.
 */
#include "tracks/frmCompTrks.h"

#include "artists/frmBandEntry.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "tracks/ArtistListModel.h"
#include "tracks/Conjunctions.h"
#include "tracks/TrackGrid.h"
#include "tracks/TrackRules.h"
#include "tracks/TrackStore.h"
#include "ui/About.h"
#include "ui/CutText.h"
#include "ui/DefaultButton.h"
#include "ui/ListProcedures.h"
#include "ui/MessageService.h"
#include "ui/WindowRegistry.h"
#include "ui_frmCompTrks.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace sc = store::schema;
using tracks::TrackGrid;

namespace
{

constexpr int TwipsPerPixel = 15;
// Divided by TwipsPerPixel these give pixels: 2175 is 145 pixels and 225 is 15. SetUpControls
// scales them up for larger fonts.
constexpr int ColumnWidths[TrackGrid::Columns] = {2175, 255, 2010, 225, 1605, 705}; // twips
const char* const HeaderTexts[TrackGrid::Columns] = {"Artist 1", "",           "(Artist 2)",
                                                     "",         "(Artist 3)", "Tracks"};

const QString CouldNotFind = QStringLiteral("Couldn't find: ");

// The layout goes on reserving the hidden widget's space, so the other controls do not shift when
// cboConj_Click shows or hides an artist combo.
void hideKeepingPlace(QWidget* w)
{
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

} // namespace

frmCompTrks* frmCompTrks::load()
{
    // The constructor only builds and wires the widgets. Everything that needs the catalogue is
    // left to Form_Load, which throws StoreError when none is open.
    auto* window = new frmCompTrks;
    return ui::loadedOrNull(window, [window] { window->Form_Load(); });
}

frmCompTrks::frmCompTrks() : ui(std::make_unique<Ui::frmCompTrks>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    dcoBands = {ui->dcoBands_0, ui->dcoBands_1, ui->dcoBands_2};
    cboConj = {ui->cboConj_0, ui->cboConj_1};

    m_grid = new TrackGrid(this);
    ui->grdBands->setModel(m_grid);
    ui->grdBands->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->grdBands->horizontalHeader()->setHighlightSections(false);
    ui->grdBands->horizontalHeader()->setMinimumSectionSize(
        1); // the conjunction columns are narrow
    ui->grdBands->verticalHeader()->setDefaultSectionSize(ui->grdBands->fontMetrics().height() + 6);
    // These two connections keep the grid's own current cell and the view's current index in step,
    // one for each direction. m_syncingCurrent keeps a change from echoing back.
    connect(m_grid, &TrackGrid::currentCellChanged, this, &frmCompTrks::showCurrentCell);
    connect(ui->grdBands->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &frmCompTrks::gridCurrentMoved);
    connect(ui->grdBands, &QAbstractItemView::doubleClicked, this, &frmCompTrks::cmdEdit_Click);
    ui::showCutTextAsToolTip(ui->grdBands);

    // One list for the three combos. They are told not to measure its rows for their size, their
    // drop-down lists lay rows out as one height, and each completer searches the list in its own
    // order.
    m_artists = new tracks::ArtistListModel(this);
    for (int i = 0; i < 3; ++i) {
        QComboBox* combo = dcoBands[static_cast<std::size_t>(i)];
        combo->setModel(m_artists);
        if (auto* view = qobject_cast<QListView*>(combo->view()))
            view->setUniformItemSizes(true);
        combo->setCompleter(m_artists->makeCompleter(combo)); // the line edit drops its own
        combo->setCurrentIndex(-1);
        // eventFilter accepts a key from either the combo or its line edit, so both are watched.
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
    }
    // Another program changed or removed a listed artist: the list is read again.
    connect(m_artists, &tracks::ArtistListModel::rowsOutdated, this, [this] {
        // The exception is caught here because a slot must not let one escape into Qt's event
        // dispatch.
        try {
            ReadArtistLists();
        } catch (const std::exception& e) {
            ui::MessageService::showError(this, e);
        }
    });
    for (QWidget* w : {static_cast<QWidget*>(dcoBands[1]), static_cast<QWidget*>(dcoBands[2]),
                       static_cast<QWidget*>(cboConj[1])})
        hideKeepingPlace(w);
    for (int i = 0; i < 2; ++i)
        connect(cboConj[static_cast<std::size_t>(i)], &QComboBox::currentIndexChanged, this,
                [this, i] { cboConj_Click(i); });
    ui->txtTracks->installEventFilter(this);
    // A QLabel has no clicked signal, so eventFilter turns a left-button release on these two
    // labels into a recount.
    ui->lblBands->installEventFilter(this);
    ui->lblTracks->installEventFilter(this);

    connect(ui->cmdAdd, &QPushButton::clicked, this, &frmCompTrks::cmdAdd_Click);
    connect(ui->cmdEdit, &QPushButton::clicked, this, &frmCompTrks::cmdEdit_Click);
    connect(ui->cmdRemove, &QPushButton::clicked, this, &frmCompTrks::cmdRemove_Click);
    connect(ui->cmdAddBand, &QPushButton::clicked, this, &frmCompTrks::cmdAddBand_Click);
    connect(ui->cmdSave, &QPushButton::clicked, this, &frmCompTrks::cmdSave_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmCompTrks::cmdExit_Click);
    connect(ui->cmdTrackTotal, &QPushButton::clicked, this, &frmCompTrks::cmdTrackTotal_Click);
    // Menu items call the button handlers.
    connect(ui->mnuSave, &QAction::triggered, this, &frmCompTrks::cmdSave_Click);
    connect(ui->mnuTracksTotal, &QAction::triggered, this, &frmCompTrks::cmdTrackTotal_Click);
    connect(ui->mnuRefresh, &QAction::triggered, this, &frmCompTrks::mnuRefresh_Click);
    connect(ui->mnuExit, &QAction::triggered, this, &frmCompTrks::cmdExit_Click);
    connect(ui->mnuAdd, &QAction::triggered, this, &frmCompTrks::cmdAdd_Click);
    connect(ui->mnuEdit, &QAction::triggered, this, &frmCompTrks::cmdEdit_Click);
    connect(ui->mnuRemove, &QAction::triggered, this, &frmCompTrks::cmdRemove_Click);
    connect(ui->mnuAddBand, &QAction::triggered, this, &frmCompTrks::cmdAddBand_Click);
    connect(ui->mnuAbout, &QAction::triggered, this, &frmCompTrks::mnuAbout_Click);

    // Update is the default button for the window's whole life, Exit the cancel button.
    ui->cmdAdd->setDefault(true);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    ui::escapePressesCancelButton(this, ui->cmdExit);
}

// Also covers a window that is destroyed without having been closed. After closeEvent the call
// finds m_loaded false and does nothing.
frmCompTrks::~frmCompTrks()
{
    Form_Unload();
}

void frmCompTrks::Form_Load()
{
    // Set before anything here can throw. If a later step fails, Form_Unload in the destructor
    // then does not return early and releases what was already taken up.
    m_loaded = true;
    ui::SharedValues& s = ui::shared();
    if (!s.CatalogueDb)
        throw store::StoreError("No catalogue is open.");
    m_db = s.CatalogueDb;
    m_compTrks = ui::adoptCursor(s.CompTrksTable, ui::Access::Write);
    m_bands = ui::adoptCursor(s.BandsTable, ui::Access::Read);
    m_comps = ui::openCursor(sc::Comps, sc::comps::KeyIndex, store::OpenMode::ReadOnly);
    // Save works with these members, so the window stays on its compilation even if the shared
    // current key changes while it is open.
    m_compKey = s.CurrentCompKey;
    m_compName = s.CurrentCompName;

    m_compTrks->setIndex(sc::comptrks::KeyIndex);
    ui->lblComp->setText(m_compName);
    // The order matters: the artist list and the headers are in place before rows are loaded, and
    // SetUpControls puts the current cell on the header row, which must not undo the position that
    // loading leaves.
    ReadArtistLists();
    SetUpControls();
    LoadTrackRows();
    RowsChanged = false;
}

// Can run twice, from closeEvent and then from the destructor; m_loaded lets only the first call
// release the cursors and the database reference.
void frmCompTrks::Form_Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    ui::releaseCursor(m_compTrks);
    ui::releaseCursor(m_bands);
    ui::releaseCursor(m_comps);
    m_db.reset();
}

// Blocks in a local event loop until closeEvent emits closed. WA_DeleteOnClose then has the window
// destroyed, so a caller must not go on using its pointer once this returns.
void frmCompTrks::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &frmCompTrks::closed, &loop, &QEventLoop::quit);
    show();
    loop.exec();
}

// The cursors are released before closed is emitted, so whoever waits in showModal resumes only
// when this window has let go of its tables.
void frmCompTrks::closeEvent(QCloseEvent* event)
{
    // The close command asks nothing and writes nothing.
    Form_Unload();
    event->accept();
    emit closed();
}

void frmCompTrks::keyPressEvent(QKeyEvent* event)
{
    if (!ui::pressDefaultButton(this, event, ui->cmdAdd))
        QMainWindow::keyPressEvent(event);
}

bool frmCompTrks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < 3; ++i) {
            QComboBox* combo = dcoBands[static_cast<std::size_t>(i)];
            if (watched != combo && watched != combo->lineEdit())
                continue;
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter is the window's, before the combo searches its list for the text.
            if (ui::pressDefaultButton(this, key, ui->cmdAdd))
                return true;
            bool handled = false;
            dcoBands_KeyDown(i, key, handled);
            // Returning true swallows the key, so a Tab that dcoBands_KeyDown handled does not
            // move the focus on.
            return handled;
        }
    }
    if (watched == ui->txtTracks && event->type() == QEvent::FocusIn) {
        ui->txtTracks->event(event); // the box's own handling first, which may select all
        txtTracks_GotFocus();
        // The event was already delivered by the direct call above, which does not pass through
        // event filters and so cannot recurse. Letting it through again would repeat the box's
        // focus handling and could replace the selection just made.
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->lblBands)
            lblBands_Click();
        else if (watched == ui->lblTracks)
            lblTracks_Click();
    }
    // The label clicks fall through to here as well, so the labels still get their mouse release.
    return QMainWindow::eventFilter(watched, event);
}

// --- The grid -----------------------------------------------------------------------------------

void frmCompTrks::showCurrentCell(int row, int col)
{
    // The model shows data rows only, so grid row 3 is model row 2, and the header row, 0, has no
    // index and clears the selection. The flag makes gridCurrentMoved ignore the change caused
    // here.
    m_syncingCurrent = true;
    QItemSelectionModel* selection = ui->grdBands->selectionModel();
    if (row >= 1)
        selection->setCurrentIndex(m_grid->index(row - 1, col),
                                   QItemSelectionModel::ClearAndSelect);
    else
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    m_syncingCurrent = false;
}

// The user's move in the view is carried back to the grid, with one added to skip the header row.
// When the view has no current index, the grid keeps its current cell.
void frmCompTrks::gridCurrentMoved()
{
    if (m_syncingCurrent)
        return;
    const QModelIndex current = ui->grdBands->currentIndex();
    if (current.isValid())
        m_grid->setCurrentCell(current.row() + 1, current.column());
}

bool frmCompTrks::GridHasRows() const
{
    return m_grid->GridHasRows();
}

void frmCompTrks::AddGridRow(const QString& text)
{
    m_grid->AddGridRow(text);
}

void frmCompTrks::RemoveGridRow()
{
    m_grid->RemoveGridRow();
}

// --- Loading ------------------------------------------------------------------------------------

void frmCompTrks::ReadArtistLists()
{
    // Filling the list resets the model under all three combos, which can lose their texts, so
    // these are copied first.
    std::array<QString, 3> texts;
    for (std::size_t i = 0; i < 3; ++i)
        texts[i] = dcoBands[i]->currentText();
    {
        // The lists' own reader, read-only, as the artist-list query is.
        ui::CursorRef reader =
            ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
        // If this throws, the list stays as it was and the combos below are not touched.
        m_artists->fill(reader);
        ui::releaseCursor(reader);
    }
    // A list read again keeps what the combos hold.
    for (std::size_t i = 0; i < 3; ++i) {
        // Deselecting empties the edit text, so the saved text is put back after it. That text
        // need not be in the new list; Update checks it.
        dcoBands[i]->setCurrentIndex(-1);
        dcoBands[i]->setEditText(texts[i]);
    }
}

void frmCompTrks::SetUpControls()
{
    for (QComboBox* list : cboConj) {
        // Adding the first item to an empty combo selects it, which would run cboConj_Click in the
        // middle of the set-up. With signals blocked, the dependent controls are hidden explicitly
        // below.
        const QSignalBlocker block(list);
        list->clear();
        for (const tracks::Conjunction& c : tracks::Conjunctions())
            list->addItem(c.word);
        // No entry is selected at first. cboConj_Click treats -1 like the empty entry 0, since
        // only an index above 0 shows the next artist.
        list->setCurrentIndex(-1);
    }
    for (QWidget* w : {static_cast<QWidget*>(dcoBands[1]), static_cast<QWidget*>(cboConj[1]),
                       static_cast<QWidget*>(dcoBands[2])}) {
        w->setEnabled(false);
        w->setVisible(false);
    }
    // The widths suit the 8-point system font at 96 dpi, a line of 13 pixels; a larger font
    // widens them alike, and a header text is never cut.
    const double scale = std::max(1.0, ui->grdBands->fontMetrics().height() / 13.0);
    QHeaderView* header = ui->grdBands->horizontalHeader();
    for (int c = 0; c < TrackGrid::Columns; ++c) {
        // The text must be set before the width is worked out, because sectionSizeHint measures
        // it.
        m_grid->setHeaderText(c, QString::fromLatin1(HeaderTexts[c]));
        // With a font line of 26 pixels the scale is 2, so the first column's 2175 twips become
        // 290 pixels instead of 145. Fonts under 13 pixels keep the scale at 1.
        const int width = static_cast<int>(std::lround(ColumnWidths[c] * scale / TwipsPerPixel));
        ui->grdBands->setColumnWidth(c, std::max(width, header->sectionSizeHint(c)));
    }
    // With the header row current, Edit and Remove have nothing to act on until a data row becomes
    // current.
    m_grid->setCurrentCell(0, TrackGrid::Tracks);
}

// In any mode other than 1 no rows are read and only the totals are worked out. Rows go straight
// to the grid model with their keys, leaving RowsChanged alone.
void frmCompTrks::LoadTrackRows()
{
    if (ui::shared().EntryMode == 1) {
        const tracks::LoadedRows loaded = tracks::readCompilationRows(*m_compTrks, m_compKey);
        if (loaded.tableEmpty)
            return; // no record at all: the totals stay empty
        for (const tracks::TrackRecord& r : loaded.rows) {
            TrackGrid::Keys keys;
            std::array<QString, 3> names;
            for (std::size_t j = 0; j < 3; ++j) {
                names[j] = BandNameForKey(r.bandKeys[j]);
                // The key is kept even when its name was not found and the cell reads NOMATCH, so
                // Save writes the original key back. An empty key is left unset; its cell is empty
                // too, and Save stores an empty key for it.
                if (!r.bandKeys[j].isEmpty())
                    keys[j] = r.bandKeys[j];
            }
            const QChar tab(QLatin1Char('\t'));
            // A record with one artist, no conjunctions and 12 tracks gives the name, four empty
            // cells and 12. The closing tab makes an empty seventh field, which AddGridRow
            // ignores.
            const QString text = names[0] + tab + r.conjunctions[0] + tab + names[1] + tab +
                                 r.conjunctions[1] + tab + names[2] + tab +
                                 ui::NullToEmpty(r.tracks) + tab;
            m_grid->AddGridRow(text, keys);
        }
    }
    lblBands_Click();
    lblTracks_Click();
}

// Empty for an empty key, otherwise the artist's name. A key without a record is reported in a
// message box for each cell that holds it, and a placeholder is returned so that loading goes on.
QString frmCompTrks::BandNameForKey(const QString& key)
{
    if (key.isEmpty())
        return QString();
    if (const auto name = tracks::bandNameForKey(*m_bands, key))
        return *name;
    ui::MessageService::messageBox(this, CouldNotFind + key);
    return QStringLiteral("NOMATCH");
}

// --- Row entry ----------------------------------------------------------------------------------

void frmCompTrks::cboConj_Click(int Index)
{
    // Entries 0 and -1 mean that no further artist follows, so the next combo is disabled and
    // hidden. Its text is not cleared.
    const bool shown = cboConj[static_cast<std::size_t>(Index)]->currentIndex() > 0;
    QComboBox* next = dcoBands[static_cast<std::size_t>(Index) + 1];
    next->setEnabled(shown);
    next->setVisible(shown);
    if (Index == 0) {
        // Any change of the first list sets the second back to the empty entry, and that change
        // runs this method again with Index 1, hiding the third artist. If the second list already
        // stands at 0 no signal comes, but then the third artist is hidden already.
        if (cboConj[1]->isEnabled())
            cboConj[1]->setCurrentIndex(0);
        cboConj[1]->setEnabled(shown);
        cboConj[1]->setVisible(shown);
    }
}

// Setting a list to the entry it already shows emits no currentIndexChanged, so in that case the
// rule is run by hand. Either way the dependent controls end up matching the entry.
void frmCompTrks::selectConjunction(int Index, int entry)
{
    QComboBox* list = cboConj[static_cast<std::size_t>(Index)];
    if (list->currentIndex() != entry)
        list->setCurrentIndex(entry); // the selection rule runs from the change
    else
        cboConj_Click(Index);
}

void frmCompTrks::dcoBands_KeyDown(int Index, QKeyEvent* event, bool& handled)
{
    if (event->key() != Qt::Key_Tab || event->modifiers() != Qt::NoModifier)
        return;
    QComboBox* combo = dcoBands[static_cast<std::size_t>(Index)];
    const QString text = combo->currentText();
    // An empty text or one that matches an entry leaves Tab to move the focus as usual.
    if (text.isEmpty() || m_artists->matches(text))
        return;
    // The Down-arrow that stands in for Tab moves to the first entry at or after the text.
    handled = true;
    // With the entries Alpha and Gamma, Beta moves to Gamma. Zeta lies past the last entry and
    // gives -1: the text stays and, as the key is swallowed, so does the focus.
    const int row = m_artists->firstRowNotLess(text);
    if (row >= 0) {
        combo->setCurrentIndex(row);
        combo->setEditText(m_artists->name(row));
    }
}

void frmCompTrks::txtTracks_GotFocus()
{
    // Selects the first two characters, so typing replaces a count of one or two digits; in a
    // longer text the rest stays.
    ui->txtTracks->setSelection(0, 2);
}

void frmCompTrks::cmdAdd_Click()
{
    tracks::Entry entry;
    for (std::size_t i = 0; i < 3; ++i)
        entry.artists[i] = dcoBands[i]->currentText();
    entry.conjunctions = {cboConj[0]->currentIndex(), cboConj[1]->currentIndex()};
    entry.tracks = ui->txtTracks->text();
    // composeRow makes the checks and builds the row without touching the window. Every outcome
    // but Added returns below with the grid and the entry controls unchanged.
    const tracks::UpdateResult result =
        tracks::composeRow(entry, [this](const QString& t) { return m_artists->matches(t); });
    switch (result.outcome) {
    case tracks::UpdateOutcome::TracksInvalid:
        ui::MessageService::messageBox(this,
                                       QStringLiteral("Tracks must be integer greater than 0"));
        return;
    case tracks::UpdateOutcome::NoArtist:
        return;
    case tracks::UpdateOutcome::Band1Unmatched:
        ui::MessageService::messageBox(this, QStringLiteral("Band did not match"));
        dcoBands[0]->setFocus();
        return;
    case tracks::UpdateOutcome::Band2Unmatched:
        ui::MessageService::messageBox(this, QStringLiteral("Band 2 did not match"));
        dcoBands[1]->setFocus();
        return;
    case tracks::UpdateOutcome::Band3Unmatched:
        ui::MessageService::messageBox(this, QStringLiteral("Band 3 did not match"));
        dcoBands[2]->setFocus();
        return;
    case tracks::UpdateOutcome::Added:
        break;
    }
    // A name that Edit took out of a loaded row and that comes back unchanged keeps its key.
    const QStringList cells = result.row.split(QLatin1Char('\t'));
    TrackGrid::Keys keys;
    for (int j = 0; j < result.artists; ++j) {
        const auto& edited = m_editedKeys[static_cast<std::size_t>(j)];
        // The key is reused only for the same artist position and an identical name. A changed
        // name, or one moved from artist 1 to artist 2, gets no key here and is looked up by name
        // in Save.
        if (edited && edited->first == cells.value(TrackGrid::artistColumn(j)))
            keys[static_cast<std::size_t>(j)] = edited->second;
    }
    m_grid->AddGridRow(result.row, keys);
    RowsChanged = true;
    // The remembered keys serve one row only; left in place, they could attach to a later row that
    // happens to use the same name.
    m_editedKeys = {};

    dcoBands[0]->setCurrentIndex(-1);
    dcoBands[0]->setEditText(QString());
    // Going back to the empty entry also resets the second conjunction and hides artists 2 and 3,
    // even when the first list already stood at 0.
    selectConjunction(0, 0);
    ui->txtTracks->setText(QStringLiteral("1"));
    dcoBands[0]->setFocus();
}

void frmCompTrks::cmdEdit_Click()
{
    const int row = m_grid->currentRow();
    if (row <= 0)
        return;
    // An empty first artist marks the blank row that stands in an otherwise empty grid, so there
    // is nothing to edit.
    if (m_grid->TextMatrix(row, TrackGrid::Artist1).isEmpty())
        return;
    const TrackGrid::Row taken = m_grid->row(row);
    const auto cell = [&](int c) { return taken.cells[static_cast<std::size_t>(c)]; };
    dcoBands[0]->setEditText(cell(TrackGrid::Artist1));
    selectConjunction(0, tracks::ConjunctionIndex(cell(TrackGrid::Conj1)));
    dcoBands[1]->setEditText(cell(TrackGrid::Artist2));
    // Must come after the first conjunction is selected, because that selection sets this list
    // back to the empty entry.
    selectConjunction(1, tracks::ConjunctionIndex(cell(TrackGrid::Conj2)));
    dcoBands[2]->setEditText(cell(TrackGrid::Artist3));
    ui->txtTracks->setText(cell(TrackGrid::Tracks));
    // All three positions are overwritten or cleared, so no key from an earlier Edit survives into
    // this one.
    for (std::size_t j = 0; j < 3; ++j) {
        if (taken.keys[j])
            m_editedKeys[j] =
                std::make_pair(cell(TrackGrid::artistColumn(static_cast<int>(j))), *taken.keys[j]);
        else
            m_editedKeys[j].reset();
    }
    // From here the row exists only in the entry controls. Update puts it back as the last row,
    // not in its former place.
    RemoveGridRow();
    dcoBands[0]->setFocus();
}

void frmCompTrks::cmdRemove_Click()
{
    const int row = m_grid->currentRow();
    if (row == 1 && m_grid->TextMatrix(1, TrackGrid::Artist1).isEmpty())
        return;
    // The header row is never removed and raises no question.
    if (row > 0 &&
        ui::MessageService::messageBox(
            this, QStringLiteral("Are you sure you want to remove this Track?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) == QMessageBox::Yes)
        RemoveGridRow();
    ui->grdBands->setFocus();
}

void frmCompTrks::cmdAddBand_Click()
{
    ui::SharedValues& s = ui::shared();
    // This window reads EntryMode only while loading, so changing it now does not affect the rows
    // already shown.
    s.EntryMode = 2;
    s.BandsTable = m_bands; // the entry window works on this window's BANDS cursor
    {
        frmBandEntry entry(this);
        entry.exec();
    }
    try {
        // The entry window is gone by now, and the list is read again however it was closed, so an
        // artist added there can be matched at once.
        ReadArtistLists();
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
    }
    dcoBands[0]->setFocus();
}

void frmCompTrks::mnuRefresh_Click()
{
    // Only repaints the combos; the artist names are not read again.
    for (QComboBox* combo : dcoBands)
        combo->update();
}

// --- Saving and totals --------------------------------------------------------------------------

void frmCompTrks::cmdSave_Click()
{
    bool saved = false;
    {
        ui::Hourglass hourglass;
        // Update runs first, so a valid entry still standing in the controls joins the grid before
        // Save reads it.
        cmdAdd_Click();
        saved = Save();
    }
    // The wait cursor's scope has ended by here. After a failed save the window stays open with
    // its rows, so the user can correct them.
    if (saved)
        close();
}

// Works in three passes: build a record for each row, try every record against the table, then
// replace the stored rows. Any refusal or engine error returns false with the stored rows
// unchanged.
bool frmCompTrks::Save()
{
    std::vector<tracks::TrackRecord> records;
    std::vector<int> rows;
    const auto gone = [this] {
        ui::MessageService::messageBox(
            this,
            QStringLiteral("The compilation \"%1\" is no longer on file: it has been deleted "
                           "since this window was opened. Nothing was saved.")
                .arg(m_compName),
            QMessageBox::Ok, QMessageBox::Warning);
        return false;
    };
    try {
        if (m_compilationGone || !tracks::compilationOnFile(*m_comps, m_compKey))
            return gone();
        const int n = m_grid->Rows() - 1;
        for (int r = 1; r <= n; ++r) {
            const TrackGrid::Row& row = m_grid->row(r);
            // Rows without a first artist are not stored. If no other row remains, the record list
            // is empty and the replacement just deletes the compilation's old rows.
            if (row.cells[TrackGrid::Artist1].isEmpty())
                continue;
            tracks::TrackRecord record;
            record.compKey = m_compKey;
            for (std::size_t j = 0; j < 3; ++j) {
                // A cell the user never touched keeps the key it was loaded with.
                if (row.keys[j]) {
                    record.bandKeys[j] = *row.keys[j];
                    continue;
                }
                const QString& name = row.cells[static_cast<std::size_t>(
                    TrackGrid::artistColumn(static_cast<int>(j)))];
                if (name.isEmpty())
                    continue;
                // A typed name whose artist went (deleted or renamed meanwhile) has no key to
                // store: the row is refused rather than written with a key that names no one.
                const std::optional<QString> key = tracks::bandKeyForName(*m_bands, name);
                if (!key) {
                    refuseRow(r,
                              QStringLiteral("the artist \"%1\" is no longer on file.").arg(name));
                    return false;
                }
                record.bandKeys[j] = *key;
            }
            record.conjunctions = {row.cells[TrackGrid::Conj1], row.cells[TrackGrid::Conj2]};
            record.tracks = tracks::storedTracks(row.cells[TrackGrid::Tracks]);
            records.push_back(std::move(record));
            // Keeps the grid row of each record, since skipped rows shift the two apart: with row
            // 2 skipped, records[1] comes from row 3, and refuseRow must name row 3.
            rows.push_back(r);
        }
        // Every row is tried before anything is deleted.
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (const auto problem = tracks::recordProblem(*m_compTrks, records[i])) {
                refuseRow(rows[i], *problem);
                return false;
            }
        }
        // Looked up again under the write lock: the look-ups above may have waited on the user.
        if (!tracks::replaceCompilationRows(*m_db, *m_compTrks, m_compKey, records, &*m_comps))
            return gone();
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        return false;
    }
    return true;
}

void frmCompTrks::refuseRow(int row, const QString& problem)
{
    // The row number fills %1 first, then the name and the problem fill %2 and %3 in a single
    // call. Chained calls would take a "%3" inside an artist's name for a place marker.
    ui::MessageService::messageBox(
        this,
        QStringLiteral("Row %1 (%2) cannot be saved: %3 Nothing was saved.")
            .arg(row)
            .arg(m_grid->TextMatrix(row, TrackGrid::Artist1), problem),
        QMessageBox::Ok, QMessageBox::Warning);
}

void frmCompTrks::cmdExit_Click()
{
    if (mayExit())
        close();
}

bool frmCompTrks::mayExit()
{
    return !RowsChanged ||
           ui::MessageService::messageBox(this, QStringLiteral("Do you really want to exit?"),
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void frmCompTrks::cmdTrackTotal_Click()
{
    lblBands_Click();
    lblTracks_Click();
}

void frmCompTrks::lblBands_Click()
{
    // Rows counts the header too, so a grid of 4 rows shows 3.
    if (GridHasRows())
        ui->lblBands->setText(QString::number(m_grid->Rows() - 1));
}

// Adds up the tracks column, and also runs at the end of loading. Cells of 10, 0 and 5 give 15
// with one message, because an invalid cell adds nothing and the sum goes on.
void frmCompTrks::lblTracks_Click()
{
    double total = 0;
    if (GridHasRows()) {
        m_grid->setCurrentCell(m_grid->currentRow(), TrackGrid::Tracks);
        for (int r = 1; r < m_grid->Rows(); ++r) {
            // Moving the current cell along marks the row in the view, so a message box about an
            // invalid cell appears with that row selected. Afterwards the last row is current.
            m_grid->setCurrentCell(r, TrackGrid::Tracks);
            const tracks::SumStep step =
                tracks::addTracks(total, m_grid->TextMatrix(r, TrackGrid::Tracks));
            if (!step.valid)
                ui::MessageService::messageBox(this,
                                               QStringLiteral("Invalid Tracks entry - please fix"));
            total = step.total;
        }
    }
    ui->lblTracks->setText(tracks::totalText(total));
}

void frmCompTrks::mnuAbout_Click()
{
    ui::ShowAbout(this);
}
