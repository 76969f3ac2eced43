/*
 * Tests the artist entry window against a temporary catalogue, for adding, editing and the import
 * call that writes names without showing the window. Most tests fill the catalogue, script the
 * answers to expected message boxes, call runEntry() with an action that works the open window,
 * and then read the table back. The window and its opener communicate through ui::shared():
 * EntryMode is 2 for an add and 1 for an edit, and reads -1 after a cancel. init() and cleanup()
 * renew the catalogue, the shared values, the opener's cursor and the message script around each
 * test, so no state carries over.
 */
#include "ListWindow.h"

#include "artists/BandKeyAllocator.h"
#include "artists/frmBandEntry.h"
#include "artists/frmBandList.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/AccessibleNames.h"
#include "support/MessageScript.h"
#include "support/ModalDriver.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest/QTest>

#include <functional>
#include <map>
#include <memory>

using testsupport::MessageScript;
using testsupport::ModalDriver;
namespace sc = store::schema;

namespace
{

using Record = std::map<QString, QString>;

// The fields that record() copies. A test that looks up another field with at() needs it listed
// here first.
const char* const BandFields[] = {"BANDKEY",   "BANDNAME", "BANDDTLS",
                                  "BANDCNTRY", "LINK1KEY", "LINK1DTLS"};

QLineEdit* edit(QWidget* w, const char* name)
{
    return w->findChild<QLineEdit*>(QString::fromLatin1(name));
}
QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}
QComboBox* countryBox(QWidget* w)
{
    return w->findChild<QComboBox*>(QStringLiteral("cboCountry"));
}
QPlainTextEdit* detailsBox(QWidget* w)
{
    return w->findChild<QPlainTextEdit*>(QStringLiteral("txtDetails"));
}
QLabel* keyLabel(QWidget* w)
{
    return w->findChild<QLabel*>(QStringLiteral("lblKey"));
}

// Gives the key text for a number counted from 0: key(0) is what the first artist in an empty
// table receives, key(1) the next. The number is cast to unsigned, so it must not be negative.
QString key(int n)
{
    return QString::fromStdString(
        artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(n)));
}

} // namespace

class tst_frmBandEntry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void add_data();
    void add();
    void refused_data();
    void refused();
    void nameCheckCountsAccentsNotCase_data();
    void nameCheckCountsAccentsNotCase();
    void editWritesEveryFieldBack();
    void editKeepingTheNameChecksNothing();
    void renameChangingOnlyLetterCase();
    void editOfAnArtistGoneMeanwhile();
    void allKeyValuesAllocated();
    void deletedArtistsKeyWithheld();
    void ownCursorWhenTheGridIsInUse();
    void cancelEscapeAndCloseBox_data();
    void cancelEscapeAndCloseBox();
    void detailsHoldEightyCharacters();
    void importWrite_data();
    void importWrite();
    void importWriteWithoutAKeyLeft();
    void importWriteRefusedByTheTable();
    void hasNonPrintable_data();
    void hasNonPrintable();

private:
    // Opens the entry window as an opener would, runs the action on it once shown, and answers
    // whether it was shown.
    bool runEntry(qint16 mode, const QString& name,
                  const std::function<void(frmBandEntry*)>& action);
    Record record(const QString& name) const;
    void countries() const;

    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    std::unique_ptr<MessageScript> m_boxes;
    // Opened on the installed catalogue and released before that catalogue is replaced or
    // destroyed. runEntry() lends it to the entry window through the BandsTable slot.
    ui::CursorRef m_bands; // the opener's cursor
};

// The order matters. The shared values are cleared first, then the catalogue is installed, and
// after that the cursor is opened, because openCursor() is passed no catalogue and works on the
// installed one.
void tst_frmBandEntry::init()
{
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    m_boxes = std::make_unique<MessageScript>();
}

void tst_frmBandEntry::cleanup()
{
    // Every answer a test scripts must have been used up by a box. An answer left over means that
    // an expected message never appeared.
    QCOMPARE(m_boxes->pending(), 0);
    m_boxes.reset();
    // The cursor and the shared values, which may hold a second reference to it, let go before the
    // catalogue underneath them is destroyed.
    ui::releaseCursor(m_bands);
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

// exec() blocks until the window closes, so the action is handed to a driver beforehand and runs
// inside exec(). The shared values are also set before the window is constructed, as an opener
// would do. The answer is false when the window never appears, as when the artist to edit is gone.
// The action must close the window itself.
bool tst_frmBandEntry::runEntry(qint16 mode, const QString& name,
                                const std::function<void(frmBandEntry*)>& action)
{
    ui::SharedValues& s = ui::shared();
    s.EntryMode = mode;
    s.SelectedBandName = name;
    // With ArtistGridInUse set, the slot is left as the test prepared it, so a test can try both
    // an empty slot and one that holds another window's cursor.
    if (!s.ArtistGridInUse)
        s.BandsTable = m_bands;
    auto driver = ModalDriver::whenShown<frmBandEntry>(
        [&](frmBandEntry* w) {
            if (!QTest::qWaitForWindowActive(w))
                qWarning("The entry window did not become active");
            action(w);
        },
        2000);
    frmBandEntry entry;
    entry.exec();
    if (driver.leftOpen())
        qWarning("The entry window was left open");
    return driver.ran();
}

// Looks the artist up by name through a separate read-only cursor, which leaves the position of
// m_bands alone. An unknown name gives an empty map, and at() on that throws, so a test cannot
// mistake a missing record for blank fields.
Record tst_frmBandEntry::record(const QString& name) const
{
    auto bands = m_cat->db()->openTable(sc::Bands, store::OpenMode::ReadOnly);
    bands->setIndex(sc::bands::NameIndex);
    bands->seek(store::SeekOp::Equal, name.toStdString());
    Record r;
    if (bands->noMatch())
        return r;
    for (const char* f : BandFields)
        r[QString::fromLatin1(f)] = QString::fromStdString(bands->text(f));
    return r;
}

// The rows go in as Sweden, Britain, (none), which is not name order, so layout() can tell that
// the box sorts them. The "(none)" row has the blank key that an artist without a country carries.
void tst_frmBandEntry::countries() const
{
    m_cat->addCountry("SE", "Sweden");
    m_cat->addCountry("GB", "Britain");
    m_cat->addCountry("", "(none)");
}

void tst_frmBandEntry::layout()
{
    countries();
    // A failing QCOMPARE inside the lambda returns from the lambda alone, not from the test
    // function. The window may then still be open, which runEntry() reports with a warning.
    const bool shown = runEntry(2, {}, [](frmBandEntry* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Band Artist Entry"));
        QCOMPARE(testsupport::unnamedControls(w), QStringList{});
        QVERIFY(w->isModal());
        QStringList captions;
        // The key label is left out because its text varies and is checked separately below. The
        // link label is hidden, so the visibility test drops it from the expected captions.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && l->objectName() != "lblKey")
                captions << l->text();
        QCOMPARE(captions, (QStringList{"Key:", "Band / Artist:", "Details:", "Country:"}));
        QCOMPARE(keyLabel(w)->text(), QStringLiteral("NEW RECORD"));
        QVERIFY(keyLabel(w)->frameShape() != QFrame::NoFrame);
        QCOMPARE(edit(w, "txtName")->maxLength(), 40);
        // Focus can arrive some events after the window is shown, so this check retries instead of
        // looking once.
        QTRY_VERIFY(edit(w, "txtName")->hasFocus());
        // std::pair deduces const char* from each literal, so both entries have one type even
        // though the names differ in length. An initializer list needs that.
        for (const auto& [name, length] :
             {std::pair{"txtLink1key", 10}, std::pair{"txtLink1Dtls", 2}}) {
            QCOMPARE(edit(w, name)->maxLength(), length);
            QVERIFY(!edit(w, name)->isVisible());
            QVERIFY(!edit(w, name)->isEnabled());
        }
        QVERIFY(!w->findChild<QLabel*>("lblLink")->isVisible());
        QCOMPARE(w->findChild<QLabel*>("lblLink")->text(), QStringLiteral("Link / Details:"));
        QComboBox* cbo = countryBox(w);
        QVERIFY(!cbo->isEditable());
        QCOMPARE(cbo->count(), 3);
        QCOMPARE(cbo->itemText(0), QStringLiteral("(none)"));
        QCOMPARE(cbo->itemText(1), QStringLiteral("Britain"));
        QCOMPARE(cbo->itemText(2), QStringLiteral("Sweden"));
        QCOMPARE(cbo->currentText(), QStringLiteral("(none)")); // the blank key
        QCOMPARE(button(w, "cmdOK")->text(), QStringLiteral("&OK"));
        QVERIFY(button(w, "cmdOK")->isDefault());
        QCOMPARE(button(w, "cmdCancel")->text(), QStringLiteral("&Cancel"));
        w->reject();
    });
    QVERIFY(shown);
}

void tst_frmBandEntry::add_data()
{
    // The blank-key row decides what the country box shows at first. With it, "(none)" is
    // selected; without it, nothing is, and the artist is still stored with a blank country.
    QTest::addColumn<bool>("blankCountry"); // Countrys has a row with a blank key
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("country"); // chosen at OK; "" leaves the default
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("countryKey");
    QTest::newRow("trimmed, default country") << true << "  Abba  "
                                              << "Pop group"
                                              << ""
                                              << "Abba"
                                              << "";
    QTest::newRow("country chosen") << true << "Abba"
                                    << ""
                                    << "Sweden"
                                    << "Abba"
                                    << "SE";
    QTest::newRow("no country row to select") << false << "Abba"
                                              << ""
                                              << ""
                                              << "Abba"
                                              << "";
    // Blanks are trimmed at the ends and kept inside: " The  Band " is stored as "The  Band", with
    // both middle blanks.
    QTest::newRow("inner blanks kept") << true << " The  Band "
                                       << ""
                                       << "Britain"
                                       << "The  Band"
                                       << "GB";
}

void tst_frmBandEntry::add()
{
    QFETCH(bool, blankCountry);
    QFETCH(QString, typed);
    QFETCH(QString, details);
    QFETCH(QString, country);
    QFETCH(QString, stored);
    QFETCH(QString, countryKey);
    m_cat->addCountry("SE", "Sweden");
    m_cat->addCountry("GB", "Britain");
    if (blankCountry)
        m_cat->addCountry("", "(none)");
    // This artist occupies key(0), so the added one must receive key(1) and the table must end
    // with two records.
    m_cat->addBand(key(0), "Zappa");
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        // Without a blank-key row the current index is -1, so the comparison expects false for
        // that case.
        QCOMPARE(countryBox(w)->currentIndex() >= 0, blankCountry);
        QTest::keyClicks(edit(w, "txtName"), typed);
        QTest::keyClicks(detailsBox(w), details);
        if (!country.isEmpty())
            countryBox(w)->setCurrentIndex(countryBox(w)->findText(country));
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
        QVERIFY(!w->isVisible());
    });
    QVERIFY(shown);
    QVERIFY(m_boxes->boxes().empty());
    // OK leaves EntryMode at 2, while a cancel sets it to -1. That is how an opener can tell
    // whether something was stored.
    QCOMPARE(ui::shared().EntryMode, qint16(2));
    QCOMPARE(m_cat->count(sc::Bands), 2);
    const Record r = record(stored);
    QCOMPARE(r.at("BANDNAME"), stored);
    QCOMPARE(r.at("BANDKEY"), key(1));
    QCOMPARE(r.at("BANDDTLS"), details);
    QCOMPARE(r.at("BANDCNTRY"), countryKey);
    // A null QString compares equal to an empty one, so QString() stands for a blank field here
    // and in the later checks.
    QCOMPARE(r.at("LINK1KEY"), QString());
    QCOMPARE(r.at("LINK1DTLS"), QString());
}

void tst_frmBandEntry::refused_data()
{
    QTest::addColumn<qint16>("mode");
    QTest::addColumn<QString>("edited"); // the artist edited (mode 1)
    QTest::addColumn<QString>("typed");  // replaces the name box
    QTest::addColumn<QString>("message");
    QTest::newRow("add, no name") << qint16(2) << ""
                                  << ""
                                  << "Please enter a name";
    QTest::newRow("add, blanks only") << qint16(2) << ""
                                      << "   "
                                      << "Please enter a name";
    QTest::newRow("edit, name removed") << qint16(1) << "Queen"
                                        << ""
                                        << "Please enter a name";
    QTest::newRow("add, on file") << qint16(2) << ""
                                  << "ABBA"
                                  << "Name is already on file";
    // Both trimming and letter case come into play: "  abba " becomes "abba", which matches "ABBA"
    // on file.
    QTest::newRow("add, on file other case and blanks") << qint16(2) << ""
                                                        << "  abba "
                                                        << "Name is already on file";
    // Editing Queen to "abba" collides with a different record. Changing the case of an artist's
    // own name is allowed, as renameChangingOnlyLetterCase() shows.
    QTest::newRow("edit, another artist's name") << qint16(1) << "Queen"
                                                 << "abba"
                                                 << "Name is already on file";
}

void tst_frmBandEntry::refused()
{
    QFETCH(qint16, mode);
    QFETCH(QString, edited);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    m_cat->addBand(key(0), "ABBA");
    m_cat->addBand(key(1), "Queen", "", "Rock");
    const QStringList before = m_cat->texts(sc::Bands, sc::bands::BandName);
    // The answer is scripted before the click, because the message box opens during the click and
    // has to be answered there.
    m_boxes->answer(QMessageBox::Ok);
    const bool shown = runEntry(mode, edited, [&](frmBandEntry* w) {
        QLineEdit* name = edit(w, "txtName");
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, typed);
        // Focus is moved to the OK button first, so finding it in the name box afterwards proves
        // that the refusal put it back.
        button(w, "cmdOK")->setFocus();
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
        QVERIFY(w->isVisible());
        QVERIFY(name->hasFocus());
        QCOMPARE(m_boxes->boxes().size(), 1u);
        QCOMPARE(m_boxes->boxes()[0], MessageScript::box(message));
        QTest::mouseClick(button(w, "cmdCancel"), Qt::LeftButton);
    });
    QVERIFY(shown);
    // The -1 comes from the Cancel click that ends the action. The refusal itself left the window
    // open.
    QCOMPARE(ui::shared().EntryMode, qint16(-1));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), before);
    // For the edit rows this also shows that Queen's details survived the refused write, not just
    // her name.
    QCOMPARE(record("Queen").at("BANDDTLS"), QStringLiteral("Rock"));
}

void tst_frmBandEntry::nameCheckCountsAccentsNotCase_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<QString>("onFile");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    // Each code page runs the same four comparisons, giving twelve rows. The code page is part of
    // the row name, so a failure shows which one differs.
    for (const char* cpg : {"1252", "850", "UTF-8"}) {
        QTest::addRow("%s: émile against Émile", cpg)
            << cpg << QStringLiteral("Émile") << QStringLiteral("émile") << true;
        QTest::addRow("%s: ÉMILE against Émile", cpg)
            << cpg << QStringLiteral("Émile") << QStringLiteral("ÉMILE") << true;
        QTest::addRow("%s: émile against Emile", cpg)
            << cpg << QStringLiteral("Emile") << QStringLiteral("émile") << false;
        // Sharp s and "ss" count as different names here, so "Strasse" can be added beside
        // "Straße".
        QTest::addRow("%s: Strasse against Straße", cpg)
            << cpg << QStringLiteral("Straße") << QStringLiteral("Strasse") << false;
    }
}

// "Name is already on file" refuses the same names in every code page: the accent counts, the
// letter case does not.
void tst_frmBandEntry::nameCheckCountsAccentsNotCase()
{
    QFETCH(QString, cpg);
    QFETCH(QString, onFile);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    // The cursor from init() belongs to the catalogue about to be replaced, so it is released
    // first. The new catalogue is then installed before a cursor is opened on it, the same order
    // as in init().
    ui::releaseCursor(m_bands);
    m_cat = std::make_unique<testsupport::TempCatalogue>(cpg);
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    m_cat->addBand(key(0), onFile);
    // An answer is scripted just for the rows that expect a box; an unused one would fail the
    // check in cleanup().
    if (refused)
        m_boxes->answer(QMessageBox::Ok);
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        edit(w, "txtName")->insert(typed); // QTest types ASCII only
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
        QCOMPARE(w->isVisible(), refused);
        if (refused)
            QTest::mouseClick(button(w, "cmdCancel"), Qt::LeftButton);
    });
    QVERIFY(shown);
    if (refused) {
        QCOMPARE(m_boxes->boxes().size(), 1u);
        QCOMPARE(m_boxes->boxes()[0], MessageScript::box("Name is already on file"));
        QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), QStringList{onFile});
    } else {
        QVERIFY(m_boxes->boxes().empty());
        // An accepted name leaves both spellings on file side by side.
        QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), (QStringList{onFile, typed}));
    }
}

void tst_frmBandEntry::editWritesEveryFieldBack()
{
    countries();
    // The record is added field by field so that the link fields hold values. The window hides
    // their boxes, yet saving must write them back unchanged.
    m_cat->add(sc::Bands, {{"BANDKEY", "00000000AB"},
                           {"BANDNAME", "Abba"},
                           {"BANDDTLS", "Line one\r\nLine two"},
                           {"BANDCNTRY", "SE"},
                           {"LINK1KEY", "LK00000001"},
                           {"LINK1DTLS", "XY"}});
    const bool shown = runEntry(1, "Abba", [&](frmBandEntry* w) {
        QCOMPARE(keyLabel(w)->text(), QStringLiteral("00000000AB"));
        QCOMPARE(edit(w, "txtName")->text(), QStringLiteral("Abba"));
        // The table keeps line breaks as CR LF and the details box shows a plain LF. Saving has to
        // turn them back, as the check of BANDDTLS below confirms.
        QCOMPARE(detailsBox(w)->toPlainText(), QStringLiteral("Line one\nLine two"));
        QCOMPARE(countryBox(w)->currentText(), QStringLiteral("Sweden"));
        QCOMPARE(edit(w, "txtLink1key")->text(), QStringLiteral("LK00000001"));
        QCOMPARE(edit(w, "txtLink1Dtls")->text(), QStringLiteral("XY"));
        detailsBox(w)->moveCursor(QTextCursor::End);
        QTest::keyClicks(detailsBox(w), "!");
        countryBox(w)->setCurrentIndex(countryBox(w)->findText("Britain"));
        // Return in the name box presses the default button, which is OK, so this saves without a
        // mouse click.
        QTest::keyClick(edit(w, "txtName"), Qt::Key_Return);
    });
    QVERIFY(shown);
    QVERIFY(m_boxes->boxes().empty());
    QCOMPARE(ui::shared().EntryMode, qint16(1));
    QCOMPARE(m_cat->count(sc::Bands), 1);
    const Record r = record("Abba");
    QCOMPARE(r.at("BANDKEY"), QStringLiteral("00000000AB"));
    QCOMPARE(r.at("BANDDTLS"), QStringLiteral("Line one\r\nLine two!"));
    QCOMPARE(r.at("BANDCNTRY"), QStringLiteral("GB"));
    QCOMPARE(r.at("LINK1KEY"), QStringLiteral("LK00000001"));
    QCOMPARE(r.at("LINK1DTLS"), QStringLiteral("XY"));
}

// Two records of one name (kept from older data): editing one without renaming it asks nothing,
// and the one edited is the one spelled as the row.
void tst_frmBandEntry::editKeepingTheNameChecksNothing()
{
    countries();
    m_cat->addBand(key(0), "abba", "SE");
    m_cat->addBand(key(1), "ABBA", "SE");
    const bool shown = runEntry(1, "ABBA", [&](frmBandEntry* w) {
        // A lookup that ignored spelling could stop at "abba" with key(0). Showing key(1) proves
        // that the exact spelling "ABBA" was chosen.
        QCOMPARE(keyLabel(w)->text(), key(1));
        // The two blanks are trimmed at OK, so "ABBA  " is still the old name and the duplicate
        // check is skipped although "abba" is on file.
        QTest::keyClicks(edit(w, "txtName"), "  ");
        QTest::keyClicks(detailsBox(w), "Edited");
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
    });
    QVERIFY(shown);
    QVERIFY(m_boxes->boxes().empty());
    auto bands = m_cat->db()->openTable(sc::Bands, store::OpenMode::ReadOnly);
    // The records are read in key order, not through record(), because their names differ in
    // letter case alone and a search by name might find either. The first read relies on the
    // cursor standing at the first record once the index is set.
    bands->setIndex(sc::bands::KeyIndex);
    QCOMPARE(QString::fromStdString(bands->text("BANDNAME")), QStringLiteral("abba"));
    QCOMPARE(QString::fromStdString(bands->text("BANDDTLS")), QString());
    bands->moveNext();
    QCOMPARE(QString::fromStdString(bands->text("BANDNAME")), QStringLiteral("ABBA"));
    QCOMPARE(QString::fromStdString(bands->text("BANDDTLS")), QStringLiteral("Edited"));
}

void tst_frmBandEntry::renameChangingOnlyLetterCase()
{
    m_cat->addBand(key(0), "abba");
    m_cat->addBand(key(1), "Queen");
    const bool shown = runEntry(1, "abba", [&](frmBandEntry* w) {
        edit(w, "txtName")->selectAll();
        QTest::keyClicks(edit(w, "txtName"), "ABBA");
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
    });
    QVERIFY(shown);
    // The new spelling matches the artist's own record without regard to case, and that must not
    // count as a duplicate. The key checks below show that the record was changed in place and not
    // added again.
    QVERIFY(m_boxes->boxes().empty());
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::KeyIndex),
             (QStringList{"ABBA", "Queen"}));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey, sc::bands::KeyIndex),
             (QStringList{key(0), key(1)}));
}

void tst_frmBandEntry::editOfAnArtistGoneMeanwhile()
{
    m_cat->addBand(key(0), "Queen");
    m_boxes->answer(QMessageBox::Ok);
    // The window looks the artist up before it appears, so the message is all that is seen. The
    // action never runs and runEntry() answers false.
    const bool shown = runEntry(1, "Gone", [](frmBandEntry* w) { w->reject(); });
    QVERIFY(!shown);
    QCOMPARE(m_boxes->boxes().size(), 1u);
    QCOMPARE(m_boxes->boxes()[0],
             MessageScript::box("The artist \"Gone\" is no longer on file: it has been deleted or "
                                "renamed since the list was loaded. Nothing was changed.",
                                QMessageBox::Ok, QMessageBox::Warning));
    QCOMPARE(ui::shared().EntryMode, qint16(1)); // so the list is loaded again
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), QStringList{"Queen"});

    // Through the list: the row goes when the list reloads.
    ListWindow lw;
    // A second cursor renames the artist behind the list's back. The list still shows "Queen",
    // which is no longer on file when Edit is clicked.
    auto bands = m_cat->db()->openTable(sc::Bands);
    bands->moveFirst();
    bands->edit();
    bands->setField("BANDNAME", "Queen II");
    bands->update();
    lw.selectRow(0);
    m_boxes->answer(QMessageBox::Ok);
    // This driver is armed for a window that must not appear. If one did open, it would be
    // rejected rather than block the test, and ran() would reveal it.
    auto entry = ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) { w->reject(); }, 300);
    lw.click("cmdBand_1");
    QVERIFY(!entry.ran());
    // The script keeps the boxes from the whole test, so the count includes the one from the first
    // half.
    QCOMPARE(m_boxes->boxes().size(), 2u);
    QCOMPARE(lw.rows(), QStringList{"Queen II"});
}

void tst_frmBandEntry::allKeyValuesAllocated()
{
    m_cat->addBand(key(0), "One");
    m_cat->addBand(key(1), "Two");
    // Lowers the highest key the allocator may hand out to one already taken. With key(0) and
    // key(1) both used, the third artist finds none left.
    artists::BandKeyAllocator::of(m_cat->db()).setLastKey(key(1).toStdString());
    m_boxes->answer(QMessageBox::Ok);
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        QTest::keyClicks(edit(w, "txtName"), "Three");
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
        // The window stays open after the message, so the text typed so far is not thrown away.
        QVERIFY(w->isVisible());
        QCOMPARE(m_boxes->boxes().size(), 1u);
        QCOMPARE(m_boxes->boxes()[0], MessageScript::box("All Key Values allocated."));
        QTest::mouseClick(button(w, "cmdCancel"), Qt::LeftButton);
    });
    QVERIFY(shown);
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), (QStringList{"One", "Two"}));
}

void tst_frmBandEntry::deletedArtistsKeyWithheld()
{
    // The artists take key(0) to key(5). Deleting Artist 1 frees key(1), but the compilation row
    // still names it, so the next artist gets key(6). Deleting Artist 2 frees key(2), which no row
    // names, so that one is given out again.
    for (int i = 0; i < 6; ++i)
        m_cat->addBand(key(i), QStringLiteral("Artist %1").arg(i));
    m_cat->addComp("C1", "Compilation");
    m_cat->addCompTrk("C1", key(0), 2, "A", key(1));
    ListWindow lw;
    auto deleteArtist = [&](const QString& name) {
        // A name missing from the list gives -1, which selectRow() turns into an empty selection.
        lw.selectRow(static_cast<int>(lw.rows().indexOf(name)));
        m_boxes->answer(QMessageBox::Yes);
        lw.click("cmdDelete");
    };
    auto addArtist = [&](const QString& name) -> QString {
        // The driver must exist before the click, since the click does not return until the entry
        // window closes.
        auto entry = ModalDriver::whenShown<frmBandEntry>([&](frmBandEntry* w) {
            QTest::keyClicks(edit(w, "txtName"), name);
            QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
        });
        lw.click("cmdBand_0");
        // Returning a text instead of a key makes the caller's comparison fail with a readable
        // reason, and avoids calling at() on an empty record.
        if (!entry.ran())
            return QStringLiteral("(not shown)");
        return record(name).at("BANDKEY");
    };
    deleteArtist("Artist 1"); // which the row names in place 2
    QCOMPARE(addArtist("New one"), key(6));
    deleteArtist("Artist 2"); // named nowhere
    QCOMPARE(addArtist("New two"), key(2));
    // The row still reports the missing artist rather than naming a new one.
    QCOMPARE(m_cat->texts(sc::CompTrks, sc::comptrks::BandKey2), QStringList{key(1)});
    QVERIFY(!m_cat->texts(sc::Bands, sc::bands::BandKey).contains(key(1)));
}

void tst_frmBandEntry::ownCursorWhenTheGridIsInUse()
{
    // With this flag set and the slot empty, the entry window has to open a cursor of its own. It
    // must not leave that cursor in the shared slot afterwards.
    ui::shared().ArtistGridInUse = true;
    ui::shared().BandsTable.reset();
    std::weak_ptr<store::Cursor> own;
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        QTest::keyClicks(edit(w, "txtName"), "From the grid");
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
    });
    QVERIFY(shown);
    QVERIFY(!ui::shared().BandsTable);
    QCOMPARE(record("From the grid").at("BANDKEY"), key(0));

    // Another window's cursor in the slot stays open and in place.
    ui::shared().BandsTable = m_bands;
    QVERIFY(runEntry(2, {}, [&](frmBandEntry* w) {
        QTest::keyClicks(edit(w, "txtName"), "Second");
        QTest::mouseClick(button(w, "cmdOK"), Qt::LeftButton);
    }));
    // The slot must hold the same cursor as before and that cursor must still be open, because its
    // owner goes on using it.
    QCOMPARE(ui::shared().BandsTable, m_bands);
    QVERIFY(m_bands->isOpen());
    QCOMPARE(m_cat->count(sc::Bands), 2);
}

void tst_frmBandEntry::cancelEscapeAndCloseBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint16>("mode");
    // Cancel and Esc both report -1, whereas the close box leaves the mode at 2, the value the
    // opener set. None of the three stores anything.
    QTest::newRow("Cancel") << "Cancel" << qint16(-1);
    QTest::newRow("Esc") << "Esc" << qint16(-1);
    QTest::newRow("close box") << "close" << qint16(2);
}

void tst_frmBandEntry::cancelEscapeAndCloseBox()
{
    QFETCH(QString, how);
    QFETCH(qint16, mode);
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        QTest::keyClicks(edit(w, "txtName"), "Not stored");
        if (how == "Cancel")
            QTest::mouseClick(button(w, "cmdCancel"), Qt::LeftButton);
        else if (how == "Esc")
            QTest::keyClick(edit(w, "txtName"), Qt::Key_Escape);
        else
            w->close();
        // Checked inside the action, so it is the tested gesture that closed the window and
        // nothing the driver does later.
        QVERIFY(!w->isVisible());
    });
    QVERIFY(shown);
    QCOMPARE(ui::shared().EntryMode, mode);
    QCOMPARE(m_cat->count(sc::Bands), 0);
}

void tst_frmBandEntry::detailsHoldEightyCharacters()
{
    // The limit of 80 counts a line break as the two characters it takes in the table: 39 + 2 + 39
    // = 80. So 39 of the 45 letters typed on the second line fit.
    const QString first(39, QLatin1Char('a'));
    const QString second(45, QLatin1Char('b'));
    const bool shown = runEntry(2, {}, [&](frmBandEntry* w) {
        QTest::keyClicks(edit(w, "txtName"), "Details");
        QPlainTextEdit* details = detailsBox(w);
        QTest::keyClicks(details, first);
        // Plain Return means OK even in this box, so a line break needs Ctrl+Return.
        QTest::keyClick(details, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(details, second);
        // 39, a line break of two, then only 39 of the 45.
        QCOMPARE(details->toPlainText(), first + "\n" + second.left(39));
        // Typing at the start of a full box must be refused too, without pushing a character off
        // the end.
        details->moveCursor(QTextCursor::Start);
        QTest::keyClicks(details, "x");
        QCOMPARE(details->toPlainText(), first + "\n" + second.left(39));
        // Enter there is OK.
        QTest::keyClick(details, Qt::Key_Return);
    });
    QVERIFY(shown);
    QCOMPARE(record("Details").at("BANDDTLS"), first + "\r\n" + second.left(39));
}

void tst_frmBandEntry::importWrite_data()
{
    const QString forty = QStringLiteral("0123456789012345678901234567890123456789");
    QTest::addColumn<QStringList>("onFile");
    QTest::addColumn<QStringList>("names"); // written in turn
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("stored"); // names on file afterwards, in key order
    QTest::newRow("a new name") << QStringList{"Queen"} << QStringList{"Abba"} << QList<bool>{true}
                                << QStringList{"Queen", "Abba"};
    QTest::newRow("on file, other case") << QStringList{"Queen"} << QStringList{"QUEEN"}
                                         << QList<bool>{false} << QStringList{"Queen"};
    QTest::newRow("twice") << QStringList{} << QStringList{"Abba", "Abba"}
                           << QList<bool>{true, false} << QStringList{"Abba"};
    QTest::newRow("45 characters, cut to 40")
        << QStringList{} << QStringList{forty + "abcde"} << QList<bool>{true} << QStringList{forty};
    // Names are cut to 40 characters before the duplicate check. Both of these become the same 40
    // digits, so the first is written and the second is refused.
    QTest::newRow("two long names, one beginning")
        << QStringList{} << QStringList{forty + "abc", forty + "xyz"} << QList<bool>{true, false}
        << QStringList{forty};
    QTest::newRow("a long name whose beginning is on file")
        << QStringList{forty} << QStringList{forty + "more"} << QList<bool>{false}
        << QStringList{forty};
    QTest::newRow("empty") << QStringList{} << QStringList{""} << QList<bool>{false}
                           << QStringList{};
    // A tab does not stop the import, although HasNonPrintable() reports such a name.
    QTest::newRow("with a tab") << QStringList{} << QStringList{"Tab\there"} << QList<bool>{true}
                                << QStringList{"Tab\there"};
}

void tst_frmBandEntry::importWrite()
{
    QFETCH(QStringList, onFile);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, stored);
    // The names already on file get a country and details, so values carried over from them into
    // an imported record would show up in the blank-field checks below.
    for (int i = 0; i < onFile.size(); ++i)
        m_cat->addBand(key(i), onFile[i], "SE", "Details");
    ui::shared().BandsTable = m_bands;
    frmBandEntry entry; // never shown
    // ImportWrite() answers true when the name was stored and false when it was empty or already
    // on file. Calling it repeatedly on one object checks that a write leaves the window ready for
    // the next.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(entry.ImportWrite(names[i]), answers[i]);
    QVERIFY(!entry.isVisible());
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::KeyIndex), stored);
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey, sc::bands::KeyIndex).size(),
             stored.size());
    // Starts after the names that were on file, so it looks just at imported records. With Queen
    // on file under key(0), Abba is at index 1 and must have key(1).
    for (int i = static_cast<int>(onFile.size()); i < stored.size(); ++i) {
        const Record r = record(stored[i]);
        QCOMPARE(r.at("BANDKEY"), key(i));
        QCOMPARE(r.at("BANDDTLS"), QString());
        QCOMPARE(r.at("BANDCNTRY"), QString());
        QCOMPARE(r.at("LINK1KEY"), QString());
        QCOMPARE(r.at("LINK1DTLS"), QString());
    }
    QVERIFY(m_boxes->boxes().empty());
}

void tst_frmBandEntry::importWriteWithoutAKeyLeft()
{
    m_cat->addBand(key(0), "One");
    // One key remains below this limit. "Two" takes key(1), and "Three" is then turned down with
    // false.
    artists::BandKeyAllocator::of(m_cat->db()).setLastKey(key(1).toStdString());
    ui::shared().BandsTable = m_bands;
    frmBandEntry entry;
    QVERIFY(entry.ImportWrite("Two"));
    QVERIFY(!entry.ImportWrite("Three"));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::KeyIndex),
             (QStringList{"One", "Two"}));
}

void tst_frmBandEntry::importWriteRefusedByTheTable()
{
    ui::shared().BandsTable = m_bands;
    frmBandEntry entry;
    // A character the table's code page lacks: the engine refuses it and nothing is written.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, entry.ImportWrite(QStringLiteral("Ōtaku 日本")));
    QCOMPARE(m_cat->count(sc::Bands), 0);
    // The cursor is shared with the opener, so the failed write must not leave it in the middle of
    // a record.
    QVERIFY(!m_bands->editing());
    QVERIFY(entry.ImportWrite("Next"));
    // The refused name used up no key: the next one still receives key(0).
    QCOMPARE(record("Next").at("BANDKEY"), key(0));
}

void tst_frmBandEntry::hasNonPrintable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("nonPrintable");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters, blank and punctuation") << "AC/DC & The Who's" << false;
    // These are the two ends of the printable range, 32 to 126. Codes 31 and 127 below lie just
    // outside it, and accented letters count as non-printable as well.
    QTest::newRow("code 32 and 126") << " ~" << false;
    QTest::newRow("tab") << "Tab\there" << true;
    QTest::newRow("line feed") << "Line\nfeed" << true;
    QTest::newRow("code 31") << QString(QChar(31)) << true;
    QTest::newRow("code 127") << QString(QChar(127)) << true;
    QTest::newRow("accented letter") << QStringLiteral("Motörhead") << true;
    QTest::newRow("euro sign") << QStringLiteral("€uro") << true;
}

void tst_frmBandEntry::hasNonPrintable()
{
    QFETCH(QString, text);
    QFETCH(bool, nonPrintable);
    QCOMPARE(frmBandList::HasNonPrintable(text), nonPrintable);
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(tst_frmBandEntry)
#include "tst_bandentry.moc"
