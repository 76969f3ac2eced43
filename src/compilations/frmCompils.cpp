/*
 * Shows one compilation record in a dialog and writes it back through a shared table cursor. The
 * constructor pairs boxes with fields in one list, which loading and storing both walk. EntryMode
 * in the shared values steers the steps: it sets the cursor's access, decides whether a record is
 * sought and selects edit or add on OK. Results return through the same shared values: key and
 * name after an add, EntryMode -1 after a cancel. A failed load is only noted during construction;
 * the dialog closes itself once shown.
 */
#include "compilations/frmCompils.h"

#include "compilations/CompilationRecords.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/DefaultButton.h"
#include "ui/FieldLimit.h"
#include "ui/LeadingNumber.h"
#include "ui/ListProcedures.h"
#include "ui/MessageService.h"
#include "ui_frmCompils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace sc = store::schema;

namespace
{

constexpr int NotesMaxLength = 80;
constexpr int NotesLines = 4;

// A box as wide as its character limit needs in its font, counted in capitals (the widest).
int widthForCharacters(const QLineEdit* box, int characters)
{
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QMargins margins = box->textMargins();
    // At least two capitals are measured, so a box limited to one character is still as wide as
    // "WW".
    const int text =
        box->fontMetrics().horizontalAdvance(QString(std::max(characters, 2), QLatin1Char('W')));
    // As QLineEdit measures itself: two pixels each side of the text, and its margins.
    const QSize contents(text + 4 + margins.left() + margins.right(), box->sizeHint().height());
    // The style adds its own frame to the contents, so the result is the outer width that
    // setFixedWidth expects.
    return box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, box).width();
}

} // namespace

frmCompils::frmCompils(QWidget* parent, const std::optional<QString>& chosenKey)
    : QDialog(parent), ui(std::make_unique<Ui::frmCompils>())
{
    ui->setupUi(this);
    // Only valid after setupUi, which creates the widgets as children of the dialog; the dialog
    // deletes them, not these pointers.
    txtKey = ui->txtKey;
    lblKey = ui->lblKey;
    txtName = ui->txtName;
    txtDetails = ui->txtDetails;
    txtFormat = ui->txtFormat;
    txtTracks = ui->txtTracks;
    txtBands = ui->txtBands;
    txtYear = ui->txtYear;
    txtLoc = ui->txtLoc;
    txtNotes = ui->txtNotes;
    cmdOK = ui->cmdOK;
    cmdCancel = ui->cmdCancel;
    // Each box of the record and its field, for load and OK alike; a number box carries its
    // caption, by which a refused number names the box. The key is apart: it is shown in a label
    // once stored, and typed only when adding.
    m_boxFields = {
        {txtName, sc::comps::CompName, {}},
        {txtDetails, sc::comps::CompDtls, {}},
        {txtFormat, sc::comps::CompFmt, {}},
        {txtTracks, sc::comps::CompTracks, QStringLiteral("Tracks")},
        {txtBands, sc::comps::CompBands, QStringLiteral("Bands")},
        {txtYear, sc::comps::CompYear, QStringLiteral("Year")},
        {txtNotes, sc::comps::CompNotes, {}},
        {txtLoc, sc::comps::CompLoc, {}},
    };

    // The short boxes are as wide as what they hold; the key box stands over the bordered label
    // of the same size until a stored key is shown.
    for (QLineEdit* b : {txtFormat, txtTracks, txtBands, txtYear, txtLoc, txtKey})
        b->setFixedWidth(widthForCharacters(b, b->maxLength()));
    // setFixedWidth in the loop above also set the minimum width, so this reads back the box's new
    // width and must come after the loop.
    lblKey->setFixedWidth(txtKey->minimumWidth());
    QSizePolicy keyPolicy = txtKey->sizePolicy();
    keyPolicy.setRetainSizeWhenHidden(true); // the label keeps the box's height
    txtKey->setSizePolicy(keyPolicy);
    txtKey->raise();
    // Whole lines plus frame and document margin at top and bottom: with a line spacing of 15, a
    // frame of 1 and a margin of 4 this is 15 * 4 + 2 * (1 + 4) = 70.
    txtNotes->setFixedHeight(
        txtNotes->fontMetrics().lineSpacing() * NotesLines +
        2 * (txtNotes->frameWidth() + qRound(txtNotes->document()->documentMargin())));
    ui::enterPressesDefaultButton(txtNotes);

    txtKey->installEventFilter(this);
    txtFormat->installEventFilter(this);
    connect(txtNotes, &QPlainTextEdit::textChanged, this, &frmCompils::txtNotes_Change);
    connect(cmdOK, &QPushButton::clicked, this, &frmCompils::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCompils::cmdCancel_Click);

    // Last, because loading fills the boxes through m_boxFields and may hide the key box laid out
    // above.
    Form_Load(chosenKey);
}

// Defined here because the header only forward-declares Ui::frmCompils, and unique_ptr needs the
// complete type to delete it.
frmCompils::~frmCompils() = default;

// Expects bare line feeds, as toPlainText gives them: text that already held the pair would gain a
// second carriage return.
QString frmCompils::notesForField(const QString& boxText)
{
    QString text = boxText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString frmCompils::notesForBox(const QString& fieldText)
{
    QString text = fieldText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Modes 1 and 4 find and show a record; in mode 2 the boxes stay as they are and the key box stays
// visible. Each failure is reported here and leaves LoadOK false for showEvent to act on.
void frmCompils::Form_Load(const std::optional<QString>& chosenKey)
{
    ui::SharedValues& s = ui::shared();
    LoadOK = true;
    try {
        m_comps =
            ui::adoptCursor(s.CompsTable, s.EntryMode == 4 ? ui::Access::Read : ui::Access::Write);
        m_comps->setIndex(sc::comps::NameIndex);
        if (s.EntryMode == 1 || s.EntryMode == 4) {
            bool found = false;
            if (chosenKey) {
                found = compilations::seekCompilationKey(*m_comps, chosenKey->toStdString());
            } else {
                m_comps->seek(store::SeekOp::Equal, s.SelectedCompName.toStdString());
                found = !m_comps->noMatch();
            }
            if (!found) {
                ui::MessageService::messageBox(
                    this,
                    QStringLiteral("Record not found: Database corruption. Rebuild indexes."));
                LoadOK = false;
                return;
            }
            // Lets OK return to this very record before editing, wherever the cursor stands by
            // then.
            m_bookmark = m_comps->bookmark();
            lblKey->setText(ui::NullToEmpty(m_comps->field(sc::comps::CompKey)));
            for (const BoxField& b : m_boxFields)
                setBoxText(b, ui::NullToEmpty(m_comps->field(b.field)));
            // The hidden box stays empty, which does no harm: its text is checked and stored only
            // in mode 2.
            txtKey->setEnabled(false);
            txtKey->hide();
        }
    } catch (const store::StoreError& e) {
        ui::MessageService::showError(this, e);
        LoadOK = false;
        return;
    }
    cmdOK->setEnabled(s.EntryMode != 4);
}

void frmCompils::showEvent(QShowEvent* event)
{
    // The close is queued so that it runs from the event loop, after the show event has been dealt
    // with.
    QDialog::showEvent(event);
    if (!LoadOK)
        QMetaObject::invokeMethod(this, &frmCompils::Form_Activate, Qt::QueuedConnection);
}

void frmCompils::Form_Activate()
{
    if (LoadOK)
        return;
    // An add that could not even begin stored nothing: the opener must not go on as after OK.
    if (ui::shared().EntryMode == 2)
        ui::shared().EntryMode = -1;
    // Calls done directly: reject would go through cmdCancel_Click and set EntryMode to -1 for a
    // failed edit or view as well.
    QDialog::done(QDialog::Rejected);
}

bool frmCompils::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key press, so the box does not insert the letter a second time.
    // The cast holds because both watched objects are line edits.
    if (event->type() == QEvent::KeyPress && (watched == txtKey || watched == txtFormat))
        return upperCaseKeyPress(static_cast<QLineEdit*>(watched), event);
    return QDialog::eventFilter(watched, event);
}

bool frmCompils::upperCaseKeyPress(QLineEdit* box, QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with these modifiers go to the box untouched, so shortcuts such as copy and
    // paste keep working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    const QString upper = text.toUpper();
    // Only text that changes in upper case is handled here: "a" is inserted as "A", while "A", "7"
    // and keys without text, such as the arrows, take the box's normal path.
    if (text.isEmpty() || upper == text || !text.at(0).isPrint())
        return false;
    box->insert(upper); // typed letters go in as capitals; pasted text is left as it is
    return true;
}

void frmCompils::txtNotes_Change()
{
    // The result becomes the earlier text for the next change, so code that sets the box with
    // signals blocked must update m_notes itself.
    m_notes = ui::fitToField(txtNotes, m_notes, NotesMaxLength);
}

void frmCompils::PromptAndFocus(const QString& prompt, QWidget* box)
{
    ui::MessageService::messageBox(this, prompt);
    box->setFocus();
}

// Checks the boxes, opens an edit or a new record, writes the fields and commits. Every refusal or
// store error leaves the dialog open for another try; only a finished update reaches accept.
void frmCompils::cmdOK_Click()
{
    ui::SharedValues& s = ui::shared();
    if (s.EntryMode == 2 && txtKey->text().isEmpty()) {
        PromptAndFocus(QStringLiteral("Please enter a key"), txtKey);
        return;
    }
    if (txtName->text().isEmpty()) {
        PromptAndFocus(QStringLiteral("Please enter a name"), txtName);
        return;
    }
    const QString key = txtKey->text();
    try {
        switch (s.EntryMode) {
        case 1:
            // The bookmark comes first, since edit opens the record the cursor stands on.
            m_comps->setBookmark(m_bookmark);
            m_comps->edit();
            break;
        case 2:
            // Form_Load left the name index active, so the key index is chosen before seeking. A
            // match leaves the cursor on the record that owns the key, whose name goes into the
            // message.
            m_comps->setIndex(sc::comps::KeyIndex);
            m_comps->seek(store::SeekOp::Equal, key.toStdString());
            if (!m_comps->noMatch()) {
                PromptAndFocus(QStringLiteral("This Key has already been used for ") +
                                   QString::fromStdString(m_comps->text(sc::comps::CompName)),
                               txtKey);
                return;
            }
            m_comps->addNew();
            break;
        default:
            QDialog::done(QDialog::Rejected);
            return;
        }
        // On false, writeField has already cancelled the pending record and told the user.
        if (!writeFields())
            return;
        m_comps->update();
    } catch (const store::StoreError& e) {
        // Drops a record left half open by the error, so that the next OK can start again with
        // edit or addNew.
        if (m_comps && m_comps->editing())
            m_comps->cancelUpdate();
        ui::MessageService::showError(this, e);
        return;
    }
    // Set only after update has succeeded, so the shared values never name a compilation that was
    // not stored.
    if (s.EntryMode == 2) {
        s.CurrentCompKey = key;
        s.CurrentCompName = txtName->text();
    }
    accept();
}

QString frmCompils::boxText(const BoxField& b) const
{
    // The notes box is the one entry that is not a QLineEdit; a box of another type added to the
    // list needs its own branch here and in setBoxText.
    if (b.box == txtNotes)
        return notesForField(txtNotes->toPlainText());
    return static_cast<const QLineEdit*>(b.box)->text();
}

void frmCompils::setBoxText(const BoxField& b, const QString& text)
{
    if (b.box != txtNotes) {
        static_cast<QLineEdit*>(b.box)->setText(text);
        return;
    }
    // What is on file is shown whole, even where it exceeds the typing limit.
    const QSignalBlocker quiet(txtNotes);
    // Set by hand because the blocked signal keeps txtNotes_Change from doing it.
    m_notes = notesForBox(text);
    txtNotes->setPlainText(m_notes);
}

bool frmCompils::writeFields()
{
    // The key is written only when adding; an edit leaves the stored one untouched.
    if (ui::shared().EntryMode == 2 &&
        !writeField({txtKey, sc::comps::CompKey, {}}, txtKey->text()))
        return false;
    for (const BoxField& b : m_boxFields)
        if (!writeField(b, boxText(b)))
            return false;
    return true;
}

// Stores one box, as a number when it has a caption and as text otherwise. A refused value cancels
// the whole pending record, including fields already set, so the next OK writes every box again.
bool frmCompils::writeField(const BoxField& b, const QString& text)
{
    try {
        if (!b.numberCaption.isEmpty())
            m_comps->setField(b.field, store::Value(ui::leadingNumber(text)));
        else
            m_comps->setField(b.field, store::Value(text.toStdString()));
    } catch (const store::StoreError& e) {
        m_comps->cancelUpdate();
        QString message = QString::fromUtf8(e.what());
        if (!b.numberCaption.isEmpty()) {
            // Stays 0 if no field matches. With a width of 2 the Tracks box gives "it must fit in
            // 2 characters".
            int width = 0;
            for (const auto& f : m_comps->fields())
                if (store::sameName(f.name, b.field))
                    width = f.width;
            message = QStringLiteral("The number in the %1 box cannot be stored: it must fit "
                                     "in %2 characters.")
                          .arg(b.numberCaption)
                          .arg(width);
        }
        PromptAndFocus(message, b.box);
        return false;
    }
    return true;
}

void frmCompils::reject()
{
    cmdCancel_Click();
}

void frmCompils::cmdCancel_Click()
{
    ui::shared().EntryMode = -1;
    // Must name the base class: a plain reject() would call the override above, which calls this
    // method again without end.
    QDialog::reject();
}
