/*
 * Drives a search window with two modes, picked by option buttons: 0 lists the artist names that
 * hold a typed text, 1 lists the compilations of one artist. load builds the window, Form_Load
 * opens the cursors and fills the combo, and the first showing or activation picks mode 0. Each
 * search gathers its rows in a TextRows and then hands them to the list model in one go. Opening a
 * result leads from mode 0 to mode 1, and from mode 1 to the viewing window. Form_Unload gives the
 * cursors back.
 */
#include "search/frmCompSearch.h"

#include "compilations/frmCompils.h"
#include "search/CompSearch.h"
#include "search/TextRowsModel.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "tracks/ArtistListModel.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui/WindowRegistry.h"
#include "ui_frmCompSearch.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

#include <optional>

namespace sc = store::schema;

frmCompSearch* frmCompSearch::load()
{
    // The constructor only builds and connects the controls. The reads that can fail wait for
    // Form_Load, which runs under loadedOrNull.
    auto* window = new frmCompSearch;
    return ui::loadedOrNull(window, [window] { window->Form_Load(); });
}

frmCompSearch::frmCompSearch() : ui(std::make_unique<Ui::frmCompSearch>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // The position in this array is the mode number that selectOption, selectedOption and
    // optSearchType_Click share.
    optSearchType = {ui->optSearchType_0, ui->optSearchType_1};

    m_results = new search::TextRowsModel(this);
    ui->lstCompils->setModel(m_results);
    m_bandNames = new tracks::ArtistListModel(this, tracks::ArtistListModel::EmptyNames::Kept);
    ui->dcoBand->setModel(m_bandNames);
    // A million names: the drop-down measures one row for all, and the completer finds the
    // names that begin with what is typed by halving the list, as the tracks window's do.
    if (auto* view = qobject_cast<QListView*>(ui->dcoBand->view()))
        view->setUniformItemSizes(true);
    ui->dcoBand->setCompleter(m_bandNames->makeCompleter(ui->dcoBand));
    // Another program changed or removed a listed artist: the names are read again, and the
    // combo keeps what it holds.
    connect(m_bandNames, &tracks::ArtistListModel::rowsOutdated, this, [this] {
        // Saved before the names are read, because filling the model again can change what the
        // combo shows. It is put back even when the reading fails.
        const QString text = ui->dcoBand->currentText();
        try {
            readBandNames();
        } catch (const std::exception& e) {
            ui::MessageService::showError(this, e);
        }
        // The index goes first: changing it on an editable combo also rewrites the edit text,
        // which would wipe out the restored text.
        ui->dcoBand->setCurrentIndex(-1);
        ui->dcoBand->setEditText(text);
    });
    ui->cmdSearch->setDefault(true);

    for (int i = 0; i < 2; ++i) {
        connect(optSearchType[i], &QRadioButton::toggled, this, [this, i](bool checked) {
            // A change of mode toggles both buttons. Only the one switched on acts, so the focus
            // moves once.
            if (checked)
                optSearchType_Click(i);
        });
    }
    connect(ui->cmdSearch, &QPushButton::clicked, this, &frmCompSearch::cmdSearch_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmCompSearch::cmdExit_Click);
    connect(ui->lstCompils, &QListView::doubleClicked, this, &frmCompSearch::lstCompils_DblClick);
    // Choosing a name from the drop-down is a click on the combo too.
    connect(ui->dcoBand, &QComboBox::activated, this, &frmCompSearch::dcoBand_Click);
    ui->txtBand->installEventFilter(this);
    ui->lstCompils->installEventFilter(this);
    ui->dcoBand->installEventFilter(this);
    // The text area of an editable combo is a widget of its own and gets its own mouse events, so
    // it is watched beside the combo.
    if (QLineEdit* edit = ui->dcoBand->lineEdit())
        edit->installEventFilter(this);

    // Exit is the cancel button.
    ui::escapePressesCancelButton(this, ui->cmdExit);
}

frmCompSearch::~frmCompSearch()
{
    Form_Unload();
}

void frmCompSearch::Form_Load()
{
    // Every cursor of this window only reads, and stays its own (see the class comment).
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
    m_comps = ui::openCursor(sc::Comps, sc::comps::KeyIndex, store::OpenMode::ReadOnly);
    m_compTrks = ui::openCursor(sc::CompTrks, std::string(sc::comptrks::BandIndexPrefix) + "1",
                                store::OpenMode::ReadOnly);
    FirstActivation = true;
    readBandNames();
    // The combo starts out empty instead of on the first artist, so a search in mode 1 needs a
    // name chosen or typed.
    ui->dcoBand->setCurrentIndex(-1);
    ui->dcoBand->setEditText(QString());
}

void frmCompSearch::readBandNames()
{
    // The combo's query: every name in name order, through a cursor of its own. Locate Band
    // keeps nothing of them: it scans the records each time.
    const ui::CursorRef query =
        ui::openCursor(sc::Bands, sc::bands::NameIndex, store::OpenMode::ReadOnly);
    m_bandNames->fill(query);
}

void frmCompSearch::Form_Unload()
{
    // Both closeEvent and the destructor come here, and the flag turns the second call into
    // nothing.
    if (m_unloaded)
        return;
    m_unloaded = true;
    ui::releaseCursor(m_comps);
    ui::releaseCursor(m_compTrks);
    ui::releaseCursor(m_bands);
}

void frmCompSearch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Form_Activate();
}

void frmCompSearch::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The same event also reports that the window lost activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmCompSearch::Form_Activate()
{
    // Showing and activating both lead here. Only the first call picks mode 0, so returning to the
    // window later keeps the user's choice.
    if (!FirstActivation)
        return;
    selectOption(0);
    FirstActivation = false;
}

void frmCompSearch::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    QWidget::closeEvent(event);
}

void frmCompSearch::selectOption(int index)
{
    if (!optSearchType[static_cast<std::size_t>(index)]->isChecked())
        optSearchType[static_cast<std::size_t>(index)]->setChecked(true);
}

int frmCompSearch::selectedOption() const
{
    for (int i = 0; i < 2; ++i)
        if (optSearchType[static_cast<std::size_t>(i)]->isChecked())
            return i;
    return -1;
}

int frmCompSearch::selectedRow() const
{
    // The current row counts only while it is selected. Otherwise the first selected row is taken,
    // and -1 means that nothing is selected.
    const QModelIndex current = ui->lstCompils->currentIndex();
    if (current.isValid() && ui->lstCompils->selectionModel()->isSelected(current))
        return current.row();
    const QModelIndexList rows = ui->lstCompils->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void frmCompSearch::optSearchType_Click(int Index)
{
    if (Index == 1)
        ui->dcoBand->setFocus();
    else
        ui->txtBand->setFocus();
}

void frmCompSearch::txtBand_Click()
{
    selectOption(0);
}

void frmCompSearch::dcoBand_Click()
{
    selectOption(1);
}

void frmCompSearch::dcoBand_DblClick()
{
    cmdSearch_Click();
}

void frmCompSearch::cmdSearch_Click()
{
    // The old results go first, so a request that starts no search, such as one with an empty
    // text, leaves an empty list.
    m_results->clear();
    const int option = selectedOption();
    if (option == 0)
        locateBand();
    else if (option == 1 && !ui->dcoBand->currentText().isEmpty())
        searchForBand();
}

void frmCompSearch::locateBand()
{
    const QString typed = ui->txtBand->text(); // as typed, blanks included
    if (typed.isEmpty())
        return;
    // Declared outside the try, so that the handler can still show the names found before the
    // failure.
    search::TextRows rows;
    try {
        ui::Hourglass hourglass;
        search::locateBand(*m_bands, typed, rows);
    } catch (const store::StoreError& e) {
        m_results->setRows(std::move(rows)); // as far as it was filled
        ui::MessageService::showError(this, e);
        return;
    }
    m_results->setRows(std::move(rows));
}

void frmCompSearch::searchForBand()
{
    // A keyed list: each row carries the COMPKEY that lstCompils_DblClick opens. The rows of
    // locateBand carry none.
    search::TextRows rows(true);
    bool found = false;
    try {
        ui::Hourglass hourglass;
        found = search::searchForBand(*m_bands, *m_compTrks, *m_comps, ui->dcoBand->currentText(),
                                      rows);
    } catch (const store::StoreError& e) {
        m_results->setRows(std::move(rows));
        ui::MessageService::showError(this, e);
        return;
    }
    m_results->setRows(std::move(rows));
    // A false answer means that the artist's record was not found. An artist who was found but
    // stands on no compilation gives true with no rows, and gets the other message.
    if (!found) {
        ui::MessageService::messageBox(this,
                                       QStringLiteral("Couldn't find band record. Reorg files."));
        return;
    }
    if (m_results->rowCount() == 0)
        ui::MessageService::messageBox(this, QStringLiteral("No Records found."));
    ui->dcoBand->setFocus();
}

void frmCompSearch::lstCompils_DblClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // In mode 0 a result is an artist name. It moves into the combo and mode 1 is picked, but the
    // user still has to start that search.
    if (selectedOption() == 0) {
        ui->dcoBand->setEditText(m_results->text(row));
        selectOption(1);
        return;
    }
    ui::SharedValues& s = ui::shared();
    s.EntryMode = 4;
    s.SelectedCompName = m_results->text(row);
    // A compilation row leads to its own compilation by key; an artist name left from Locate
    // Band is sought by name, as the entry window does.
    const std::optional<QString> key = m_results->key(row);
    try {
        // exec returns only when the viewer is closed, so the loan ends below, also after an
        // exception caught here. The slot is emptied only if it still holds this cursor.
        s.CompsTable = m_comps;
        frmCompils view(this, key);
        view.exec();
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
    // The read-only cursor was lent to the viewing window only.
    if (s.CompsTable == m_comps)
        s.CompsTable.reset();
    activateWindow();
}

void frmCompSearch::cmdExit_Click()
{
    close();
}

bool frmCompSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->txtBand) {
        if (event->type() == QEvent::MouseButtonRelease) {
            txtBand_Click();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter on the keypad carries KeypadModifier, which is masked out, so both Enter keys
            // search. With Ctrl, Shift or Alt held the key passes on. Consuming it keeps it from
            // reaching keyPressEvent, which could start the search a second time.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                cmdSearch_Click();
                return true; // consumed
            }
        }
    } else if (watched == ui->lstCompils && event->type() == QEvent::KeyPress) {
        // Enter on a result does what a double-click does, rather than searching again.
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a current row the key is left alone and can go on to the default button.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            ui->lstCompils->currentIndex().isValid()) {
            lstCompils_DblClick();
            return true;
        }
    } else if (watched == ui->dcoBand || watched == ui->dcoBand->lineEdit()) {
        // Pressing in the combo picks mode 1 at once, and a double-click searches too. Neither
        // event is consumed, so the combo still opens its list or places the caret.
        if (event->type() == QEvent::MouseButtonPress)
            dcoBand_Click();
        else if (event->type() == QEvent::MouseButtonDblClick)
            dcoBand_DblClick();
    }
    return QWidget::eventFilter(watched, event);
}

void frmCompSearch::keyPressEvent(QKeyEvent* event)
{
    if (!ui::pressDefaultButton(this, event, ui->cmdSearch))
        QWidget::keyPressEvent(event);
}
