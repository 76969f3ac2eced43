/*
 * Shows the artists by name in a list, with a search box, and starts the adding, editing,
 * deleting, importing and merging of them. The window opens one BANDS cursor in Form_Load, keeps
 * it until Form_Unload and lends it to the entry window through the shared values. The list model
 * is a separate picture of the table: a row number counts in the model alone, so deleting and
 * merging take the row's name and seek the record again. LoadBandList rebuilds that picture after
 * an edit, a merge or a refresh.
 */
#include "artists/frmBandList.h"

#include "artists/BandImport.h"
#include "artists/BandListModel.h"
#include "artists/BandNames.h"
#include "artists/frmBandEntry.h"
#include "artists/frmBandMerge.h"
#include "store/ArtistMerge.h"
#include "store/IndexRows.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/About.h"
#include "ui/DefaultButton.h"
#include "ui/MessageService.h"
#include "ui/TextOrder.h"
#include "ui/ViewSelection.h"
#include "ui/WindowRegistry.h"
#include "ui_frmBandList.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <algorithm>
#include <optional>
#include <vector>

namespace sch = store::schema;

namespace
{

// Rows that Page Up and Page Down move the selection by, however many the list shows.
constexpr int PageStep = 15;

// The import's questions as message boxes; the hourglass shows while the import runs and is
// lifted while a box waits for the user.
class ImportBoxes : public artists::ImportQuestions
{
public:
    // The hourglass goes up with the object, so it is created just before the import runs.
    ImportBoxes(QWidget* parent, const QString& lineBreak, int codePage)
        : m_parent(parent), m_lineBreak(lineBreak), m_codePage(codePage)
    {
        m_hourglass.emplace();
    }

    bool continueWithNonPrintable(std::int64_t lineNumber, const QString& line) override
    {
        return ask(artists::nonPrintableText(lineNumber, line, m_lineBreak), QMessageBox::NoIcon) ==
               QMessageBox::Yes;
    }
    void tellTooLong(const QString& line, std::int64_t length) override
    {
        tell(artists::tooLongText(line, length));
    }
    bool continueAfterUnstorable(std::int64_t lineNumber, const QString& line) override
    {
        return ask(artists::unstorableText(lineNumber, line, m_codePage, m_lineBreak),
                   QMessageBox::Warning) == QMessageBox::Yes;
    }

    void tell(const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon)
    {
        show(text, QMessageBox::Ok, icon);
    }
    // Does by hand what show does, because the message service builds this box from the exception
    // itself.
    void showError(const std::exception& error)
    {
        m_hourglass.reset();
        ui::MessageService::showError(m_parent, error);
        m_hourglass.emplace();
    }
    // Comes after the last box: show and showError both put the hourglass back up when their box
    // closes.
    void done() { m_hourglass.reset(); }

private:
    QMessageBox::StandardButton ask(const QString& text, QMessageBox::Icon icon)
    {
        return show(text, QMessageBox::Yes | QMessageBox::No, icon);
    }
    QMessageBox::StandardButton show(const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::Icon icon)
    {
        // The hourglass is taken down and a new one put up around the box, so that the user does
        // not answer under a busy pointer.
        m_hourglass.reset();
        const auto answer = ui::MessageService::messageBox(m_parent, text, buttons, icon);
        m_hourglass.emplace();
        return answer;
    }

    QWidget* m_parent;
    QString m_lineBreak;
    int m_codePage;
    std::optional<ui::Hourglass> m_hourglass;
};

} // namespace

// Nothing here owns the window: WA_DeleteOnClose, set in its constructor, deletes it when it
// closes.
frmBandList* frmBandList::load()
{
    auto* window = new frmBandList;
    return ui::loadedOrNull(window, [window] { window->Form_Load(); });
}

frmBandList::frmBandList() : ui(std::make_unique<Ui::frmBandList>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // In both arrays 0 is add and 1 is edit, the index that cmdBand_Click tells them apart by.
    cmdBand = {ui->cmdBand_0, ui->cmdBand_1};
    mnuBand = {ui->mnuBand_0, ui->mnuBand_1};

    m_model = new artists::BandListModel(this);
    ui->lstBands->setModel(m_model);
    // Another program changed or removed a shown artist: the list is read again, as Refresh
    // reads it.
    connect(m_model, &artists::BandListModel::rowsOutdated, this, &frmBandList::LoadBandList);
    // The list's focus and the search box's key releases have no signal connected here;
    // eventFilter picks them out.
    ui->lstBands->installEventFilter(this);
    ui->txtSearch->installEventFilter(this);

    for (int i = 0; i < 2; ++i) {
        connect(cmdBand[i], &QPushButton::clicked, this, [this, i] { cmdBand_Click(i); });
        connect(mnuBand[i], &QAction::triggered, this, [this, i] { mnuBand_Click(i); });
    }
    connect(ui->cmdDelete, &QPushButton::clicked, this, &frmBandList::cmdDelete_Click);
    connect(ui->cmdRefresh, &QPushButton::clicked, this, &frmBandList::cmdRefresh_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmBandList::cmdExit_Click);
    connect(ui->lstBands, &QListView::doubleClicked, this, &frmBandList::lstBands_DblClick);
    connect(ui->txtSearch, &QLineEdit::textChanged, this, &frmBandList::txtSearch_Change);
    connect(ui->mnuDelete, &QAction::triggered, this, &frmBandList::mnuDelete_Click);
    connect(ui->mnuInfo, &QAction::triggered, this, &frmBandList::mnuInfo_Click);
    connect(ui->mnuRefresh, &QAction::triggered, this, &frmBandList::mnuRefresh_Click);
    connect(ui->mnuImport, &QAction::triggered, this, &frmBandList::mnuImport_Click);
    connect(ui->mnuMergeInto, &QAction::triggered, this, &frmBandList::mnuMergeInto_Click);
    connect(ui->mnuExit, &QAction::triggered, this, &frmBandList::mnuExit_Click);
    connect(ui->mnuAbout, &QAction::triggered, this, &frmBandList::mnuAbout_Click);
    // The view items carry no action.

    // Exit is the cancel button.
    ui::escapePressesCancelButton(this, ui->cmdExit);
}

frmBandList::~frmBandList()
{
    Form_Unload();
}

// The cursor is opened before it is shared, so a failed open leaves BandsTable as it was. Clearing
// ArtistGridInUse makes an entry window adopt this cursor instead of opening its own.
void frmBandList::Form_Load()
{
    m_crLf = QStringLiteral("\r\n"); // lays out the import's messages
    ui::SharedValues& s = ui::shared();
    m_bandsTable = ui::openCursor(sch::Bands, sch::bands::NameIndex);
    s.BandsTable = m_bandsTable;
    LoadBandList();
    s.ArtistGridInUse = false;
}

void frmBandList::Form_Unload()
{
    // Closing the window runs this, and the destructor that follows runs it again; the flag lets
    // the cursor be released once.
    if (m_unloaded)
        return;
    m_unloaded = true;
    ui::releaseCursor(m_bandsTable);
}

void frmBandList::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    QMainWindow::closeEvent(event);
}

bool frmBandList::HasNonPrintable(const QString& text)
{
    return artists::hasNonPrintable(text);
}

// Every step is tried on its own; one that fails is passed over, and loading goes on.
void frmBandList::LoadBandList()
{
    // Read before the model is replaced. The row number is kept, not the name: with row 9 selected
    // and 5 rows left after the reload, row 4 is selected; with none selected, none is afterwards.
    const int remembered = selectedRow();
    // Read into one block of characters, each name through one buffer.
    QString chars;
    // Holds where each name starts in the block, and at last where the final one ends, so it has
    // one entry more than there are names. Names of 4 and 6 characters give 0, 4, 10.
    std::vector<qsizetype> starts{0};
    if (m_bandsTable) {
        store::Cursor& bands = *m_bandsTable;
        // A character field is never null: its text is read straight into the buffer.
        std::optional<std::size_t> textField;
        try {
            // When the field cannot be found or is of another type, textField stays empty; the
            // names are then read as values, which may be null.
            const std::size_t f = artists::bandNameField(bands);
            if (bands.fields()[f].type == store::FieldType::Character)
                textField = f;
        } catch (const store::StoreError&) {
        }
        const std::string bandName(sch::bands::BandName);
        try {
            bands.setIndex(sch::bands::NameIndex);
        } catch (const store::StoreError&) {
        }
        try {
            // The rows as the records of the index, each name read when it is shown.
            if (textField) {
                // The quick way: the model takes the rows without their names being read here. If
                // it gives no rows or fails, the walk below reads the names one by one.
                if (auto rows = store::IndexRows::of(m_bandsTable, *textField)) {
                    m_model->setRows(std::move(*rows));
                    if (remembered < 0)
                        selectRow(-1);
                    else
                        selectRow(std::min(remembered, m_model->size() - 1));
                    return;
                }
            }
        } catch (const store::StoreError&) {
        }
        try {
            bands.moveFirst();
        } catch (const store::StoreError&) {
        }
        try {
            // The count serves only to reserve memory, so a wrong or failed one does no harm to
            // the list. It allows 16 characters a name: 1000 records reserve 16000.
            const auto records = static_cast<std::size_t>(bands.recordCount());
            starts.reserve(records + 1);
            chars.reserve(static_cast<qsizetype>(records) * 16);
        } catch (const store::StoreError&) {
        }
        std::string name;
        for (;;) {
            try {
                // Leaves the walk, not just the try block. A failing end test also stops it, as
                // there would be no other way to know when to end.
                if (bands.eof())
                    break;
            } catch (const store::StoreError&) {
                break;
            }
            try {
                // A record that cannot be read gets no row, and the walk still goes on to the next
                // one. The buffer is cleared first because appendText adds to what it holds.
                name.clear();
                bool hasText = true;
                if (textField) {
                    bands.appendText(*textField, name);
                } else {
                    const store::Value value = bands.field(bandName);
                    hasText = !value.isNull();
                    if (hasText)
                        name = value.toText();
                }
                // The text and its end go in together; a null name adds neither, so the two stay
                // in step.
                if (hasText) {
                    artists::appendUtf8(chars, name);
                    starts.push_back(chars.size());
                }
            } catch (const store::StoreError&) {
            }
            try {
                bands.moveNext();
            } catch (const store::StoreError&) {
                break; // a cursor that cannot move on would never reach the end
            }
        }
    }
    // Also reached without a cursor, and then empties the list.
    m_model->setNames(std::move(chars), std::move(starts));
    if (remembered < 0)
        selectRow(-1);
    else
        selectRow(std::min(remembered, m_model->size() - 1));
}

int frmBandList::selectedRow() const
{
    return ui::selectedViewRow(ui->lstBands);
}

void frmBandList::selectRow(int row)
{
    ui::selectViewRow(ui->lstBands, row);
}

// Index 0 adds and 1 edits the selected row; with no row selected, an edit opens nothing. The
// buttons, the menu items and a double click share this path.
void frmBandList::cmdBand_Click(int index)
{
    ui::SharedValues& s = ui::shared();
    try {
        bool shown = false;
        if (index == 0) {
            s.EntryMode = 2;
            shown = true;
        } else {
            const int row = selectedRow();
            if (row >= 0) {
                s.EntryMode = 1;
                s.SelectedBandName = m_model->name(row);
                shown = true;
            }
        }
        if (shown) {
            // Shared again just before the window opens, since BandsTable is common to the program
            // and the entry window adopts whatever stands there.
            s.BandsTable = m_bandsTable;
            frmBandEntry entry(this);
            entry.exec();
        }
        // The entry window's Cancel sets -1. Its close box leaves the mode alone, so the list is
        // read again after that too.
        if (s.EntryMode != -1)
            LoadBandList();
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
    // Selects the whole search text, so that the next key typed starts a new search.
    ui->txtSearch->setSelection(0, static_cast<int>(ui->txtSearch->text().size()));
    activateWindow(); // back from the entry window
    ui->txtSearch->setFocus();
}

void frmBandList::cmdDelete_Click()
{
    const int row = selectedRow();
    if (row >= 0) {
        const QString name = m_model->name(row);
        const auto answer = ui::MessageService::messageBox(
            this, QStringLiteral("Are you sure you want to delete ") + name + QStringLiteral("?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question);
        if (answer == QMessageBox::Yes) {
            try {
                // The cursor may have moved since the list was loaded, so the record is sought by
                // name and must be found before anything is deleted.
                if (!artists::seekBandName(*m_bandsTable, name)) {
                    ui::MessageService::messageBox(this, QStringLiteral("Nope, can't find it"));
                    return;
                }
                m_bandsTable->deleteRecord();
            } catch (const std::exception& e) {
                ui::MessageService::showError(this, e);
                return;
            }
            // Done once the record is gone, and in place of a reload. The row that moves up is
            // selected: after deleting row 9 of 10, row 8; after deleting the sole row, the result
            // is -1 and none is.
            m_model->removeName(row);
            selectRow(std::min(row, m_model->size() - 1));
        }
    }
    ui->lstBands->setFocus();
}

void frmBandList::cmdRefresh_Click()
{
    LoadBandList();
}

void frmBandList::cmdExit_Click()
{
    close();
}

void frmBandList::lstBands_DblClick()
{
    cmdBand_Click(1);
}

// Makes Edit the default button while the list is in use; keyPressEvent works from the remembered
// pointer.
void frmBandList::lstBands_GotFocus()
{
    m_defaultButton = cmdBand[1];
    cmdBand[1]->setDefault(true);
}

void frmBandList::txtSearch_Change()
{
    if (m_model->size() == 0)
        return;
    // The model answers the first name at or after the text. With rows A, C and E, typing D
    // selects E; typing F gives -1, and E is selected as the last row.
    const int row = m_model->firstRowNotLess(ui->txtSearch->text());
    // Past every name: the last one is the nearest.
    selectRow(row < 0 ? m_model->size() - 1 : row);
}

// Moves the list's selection while the focus stays in the search box. With nothing selected the
// row is -1, so Down goes to row 0.
void frmBandList::txtSearch_KeyUp(int keyCode, Qt::KeyboardModifiers)
{
    const int count = m_model->size();
    const int selected = selectedRow();
    int target = selected;
    switch (keyCode) {
    case Qt::Key_Down:
        if (selected < count - 1)
            target = selected + 1;
        break;
    case Qt::Key_Up:
        if (selected > 0)
            target = selected - 1;
        break;
    case Qt::Key_Home:
        if (selected > 0)
            target = 0;
        break;
    case Qt::Key_End:
        if (count > 0)
            target = count - 1;
        break;
    case Qt::Key_PageUp:
        // From row 20 this goes to row 5; from row 15 or less, to row 0.
        target = selected > PageStep ? selected - PageStep : 0;
        break;
    case Qt::Key_PageDown:
        // In a list of 100, row 83 goes to 98, while rows 84 and up go to 99, the last.
        target = count - selected > PageStep ? selected + PageStep : count - 1;
        break;
    default:
        return;
    }
    // An empty list needs the count test: Page Up has set the target to 0 there, a row that does
    // not exist.
    if (count > 0 && target != selected)
        selectRow(target);
}

void frmBandList::mnuBand_Click(int index)
{
    cmdBand_Click(index);
}

void frmBandList::mnuDelete_Click()
{
    cmdDelete_Click();
}

// Counts the rows in the list, not the records in the table, so newly imported names are missing
// until Refresh.
void frmBandList::mnuInfo_Click()
{
    ui::MessageService::messageBox(this, QStringLiteral("Bands/Artists on File: ") +
                                             ui::signedNumber(m_model->size()));
}

void frmBandList::mnuRefresh_Click()
{
    cmdRefresh_Click();
}

// The names are written through the entry window's ImportWriteBatch on this window's cursor; the
// list is not reloaded (the new names show after Refresh).
void frmBandList::mnuImport_Click()
{
    const QString path = ui::MessageService::getOpenFileName(this);
    if (path.isEmpty())
        return;
    ui::SharedValues& s = ui::shared();
    try {
        // Holding a reference of its own keeps the catalogue alive for the whole run, even while a
        // message box waits.
        const std::shared_ptr<store::Catalogue> db = s.CatalogueDb;
        if (!db)
            throw store::StoreError("No catalogue is open.");
        ui::requireWritable(m_bandsTable);
        s.BandsTable = m_bandsTable;
        // Never shown or loaded; it is here for its ImportWriteBatch, which adopts the cursor
        // shared on the line above. It is declared before the import because the callback refers
        // to it.
        frmBandEntry entry(this);
        artists::BandImport import(
            *db, *m_bandsTable,
            [&entry](const std::vector<QString>& names, std::vector<bool>& written) {
                entry.ImportWriteBatch(names, written);
            });
        ImportBoxes boxes(this, m_crLf, m_bandsTable->codePage().number());
        const artists::BandImport::Result result = import.run(path, boxes);
        using Outcome = artists::BandImport::Outcome;
        switch (result.outcome) {
        case Outcome::NotText:
            boxes.tell(artists::notTextText(path), QMessageBox::Critical);
            break;
        case Outcome::Unreadable:
            // `started` separates a file that could not be read at all from one that failed part
            // way; the second message also gives the line reached.
            boxes.tell(result.started ? artists::unreadableToItsEndText(path, result.reason,
                                                                        result.counts.lineNumber)
                                      : artists::unreadableText(path, result.reason),
                       QMessageBox::Critical);
            break;
        case Outcome::EngineError:
            try {
                // The import hands the engine's exception back as a stored pointer; throwing it
                // again recovers the object that showError needs.
                std::rethrow_exception(result.error);
            } catch (const std::exception& e) {
                boxes.showError(e);
            }
            break;
        case Outcome::Done:
        case Outcome::Stopped:
            break;
        }
        boxes.done();
        // Shown whatever the outcome once the import has started, so the user learns the counts
        // even after a stop or an error.
        if (result.started)
            ui::MessageService::messageBox(this, artists::summaryText(result.counts, m_crLf));
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
}

// Merges the selected artist into one the user picks: every row that names it names that one
// instead, and its record goes (store::mergeArtists, one transaction). The question shows what
// the merge would change before anything is written.
void frmBandList::mnuMergeInto_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString merged = m_model->name(row);
    try {
        const std::shared_ptr<store::Catalogue> db = ui::shared().CatalogueDb;
        if (!db)
            throw store::StoreError("No catalogue is open.");
        ui::requireWritable(m_bandsTable);
        const std::string bandKey(sch::bands::BandKey);
        if (!artists::seekBandName(*m_bandsTable, merged)) {
            ui::MessageService::messageBox(this, QStringLiteral("Nope, can't find it"));
            return;
        }
        // The key and bookmark are taken now, because building the list of others and seeking the
        // kept name both move this cursor.
        const std::string mergedKey = m_bandsTable->text(bandKey);
        const std::string mergedBookmark = m_bandsTable->bookmark();

        // The others, as the table holds them now; the merged record itself is left out.
        const std::size_t nameField = artists::bandNameField(*m_bandsTable);
        std::optional<frmBandMerge> chooser;
        std::int64_t mergedRow = -1;
        try {
            // A failure leaves -1, which leads to the slower walk below and does not end the
            // merge.
            mergedRow = m_bandsTable->absolutePosition();
        } catch (const store::StoreError&) {
        }
        std::optional<store::IndexRows> rows;
        if (mergedRow >= 0)
            rows = store::IndexRows::of(m_bandsTable, nameField);
        // The rows are used only if the one at that position is proved by its bookmark to be the
        // merged record; otherwise erasing it could drop another artist. The end is exclusive:
        // position 7 erases from 7 to 8.
        if (rows && rows->holdsRecord(static_cast<std::size_t>(mergedRow), mergedBookmark)) {
            rows->erase(static_cast<std::size_t>(mergedRow),
                        static_cast<std::size_t>(mergedRow) + 1);
            chooser.emplace(this, merged, std::move(*rows));
        } else {
            std::vector<QString> others;
            bool skipped = false;
            std::string name;
            for (m_bandsTable->setIndex(sch::bands::NameIndex); !m_bandsTable->eof();
                 m_bandsTable->moveNext()) {
                // One record alone can match the bookmark, so after it is passed the comparison is
                // no longer made.
                if (!skipped && m_bandsTable->isAt(mergedBookmark)) {
                    skipped = true;
                    continue;
                }
                if (m_bandsTable->field(sch::bands::BandName).isNull())
                    continue;
                name.clear();
                m_bandsTable->appendText(nameField, name);
                others.push_back(QString::fromStdString(name));
            }
            chooser.emplace(this, merged, others);
        }
        if (chooser->exec() != QDialog::Accepted)
            return;
        const QString kept = chooser->chosenName();
        // The kept name is sought afresh, since the table may have changed while the chooser was
        // open.
        if (kept.isEmpty() || !artists::seekBandName(*m_bandsTable, kept)) {
            ui::MessageService::messageBox(this, QStringLiteral("Nope, can't find it"));
            return;
        }
        const std::string keptKey = m_bandsTable->text(bandKey);
        store::ArtistMerge plan;
        {
            ui::Hourglass hourglass;
            // The last argument asks for the plan alone: its counts fill the question. The inner
            // block ends the hourglass before the box appears.
            plan = store::mergeArtists(*db, keptKey, {mergedKey}, true);
        }
        // The name is filled in last, so that a percent sign and digit inside it are not taken for
        // a place still to fill.
        const QString question = QStringLiteral("%1 rows on %2 compilations will name %3 instead. "
                                                "Merge?")
                                     .arg(plan.rows)
                                     .arg(plan.compilations.size())
                                     .arg(kept);
        if (ui::MessageService::messageBox(this, question, QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::Question) != QMessageBox::Yes)
            return;
        {
            ui::Hourglass hourglass;
            // Uses the keys already read, so it does not depend on where the cursor stands after
            // the question.
            store::mergeArtists(*db, keptKey, {mergedKey});
        }
        LoadBandList();
        // The kept name's row: among the rows equal to it in the index's order, which stand
        // together where the search finds the first of them.
        int keptRow = -1;
        // Names that compare equal may still differ in their text, so the run of equals is
        // searched for the exact one. It stops at the first name that compares unequal.
        const int first = m_model->firstRowNotLess(kept);
        for (int r = first; first >= 0 && r < m_model->size() && keptRow < 0 &&
                            ui::compareText(m_model->name(r), kept) == 0;
             ++r)
            if (m_model->name(r) == kept)
                keptRow = r;
        // Searches the whole list when the run held no exact match. If this fails too, the
        // selection stays where LoadBandList put it.
        for (int r = 0; keptRow < 0 && r < m_model->size(); ++r)
            if (m_model->name(r) == kept)
                keptRow = r;
        if (keptRow >= 0)
            selectRow(keptRow);
    } catch (const std::exception& e) {
        ui::MessageService::showError(this, e);
    }
    ui->lstBands->setFocus();
}

void frmBandList::mnuExit_Click()
{
    cmdExit_Click();
}

void frmBandList::mnuAbout_Click()
{
    ui::ShowAbout(this);
}

// Watches without consuming: the event goes on to the base class in all cases. Releases sent by
// auto-repeat are skipped, so a held key moves the selection once, when it is let go.
bool frmBandList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lstBands && event->type() == QEvent::FocusIn) {
        lstBands_GotFocus();
    } else if (watched == ui->txtSearch && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            txtSearch_KeyUp(key->key(), key->modifiers());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The default button gets the first chance at a key; what it does not take is handled as usual.
void frmBandList::keyPressEvent(QKeyEvent* event)
{
    if (!ui::pressDefaultButton(this, event, m_defaultButton))
        QMainWindow::keyPressEvent(event);
}
