/*
 * Fills list boxes and combo boxes from a country table and checks the link between their rows and
 * a separate KeyArray. Each row carries a slot number, and the key of the row is found at that
 * slot, so rows may be sorted without touching the keys. The array has one slot more than there
 * are records, and that last slot is empty. Most cases run on both widget kinds through one
 * wrapper. A new temporary catalogue is installed before each data row and dropped after it, with
 * the shared values reset both times.
 */
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"
#include "ui/ListProcedures.h"
#include "ui/SharedValues.h"

#include <QComboBox>
#include <QListWidget>
#include <QtTest/QTest>

#include <memory>

namespace sc = store::schema;
using ui::KeyArray;

namespace
{

// One list of either kind, so that every case runs on both.
struct AnyList {
    // Exactly one of the two pointers is set, for the life of the object; the methods test combo
    // to learn the kind.
    std::unique_ptr<QListWidget> listWidget;
    std::unique_ptr<QComboBox> combo;

    explicit AnyList(bool isCombo)
    {
        if (isCombo)
            combo = std::make_unique<QComboBox>();
        else
            listWidget = std::make_unique<QListWidget>();
    }
    QWidget* widget() const
    {
        // The cast is needed because the two pointer types are unrelated and the conditional
        // operator finds no common type by itself.
        return combo ? static_cast<QWidget*>(combo.get()) : listWidget.get();
    }
    // Field names are fixed to the country table, so another table name serves just for the error
    // case. An empty index name gives record order.
    void fill(KeyArray& keys, const QString& table, const QString& index) const
    {
        if (combo)
            ui::FillListFromTable(keys, combo.get(), table, index, "CNTRYKEY", "CNTRYNAME");
        else
            ui::FillListFromTable(keys, listWidget.get(), table, index, "CNTRYKEY", "CNTRYNAME");
    }
    // Returns the row, or a negative answer when nothing was selected: -1 for an unknown key, -2
    // for a key whose slot has no row. The key is changed in place, its blanks trimmed.
    int select(const KeyArray& keys, QString& key) const
    {
        return combo ? ui::SelectListItemByKey(combo.get(), keys, key)
                     : ui::SelectListItemByKey(listWidget.get(), keys, key);
    }
    QString selectedKey(const KeyArray& keys) const
    {
        return combo ? ui::SelectedItemKey(combo.get(), keys)
                     : ui::SelectedItemKey(listWidget.get(), keys);
    }
    int count() const { return combo ? combo->count() : listWidget->count(); }
    QStringList texts() const
    {
        QStringList out;
        for (int r = 0; r < count(); ++r)
            out << (combo ? combo->itemText(r) : listWidget->item(r)->text());
        return out;
    }
    qlonglong slotOf(int row) const
    {
        // QComboBox::itemData() reads Qt::UserRole by default, so both branches fetch the slot
        // from the same role.
        return (combo ? combo->itemData(row) : listWidget->item(row)->data(Qt::UserRole))
            .toLongLong();
    }
    int selectedRow() const
    {
        if (combo)
            return combo->currentIndex();
        // The selection is asked for, not the current row, because a list widget can have a
        // current item that is not selected.
        const auto items = listWidget->selectedItems();
        return items.isEmpty() ? -1 : listWidget->row(items.first());
    }
};

} // namespace

class tst_ListProcedures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nullToEmpty();
    void padRight_data();
    void padRight();
    void clearKeyArray();
    void emptyTable_data();
    void emptyTable();
    void fillsRowsWithSlots_data();
    void fillsRowsWithSlots();
    void selectByKey_data();
    void selectByKey();
    void sortedList_data();
    void sortedList();
    void countriesInReadingOrder_data();
    void countriesInReadingOrder();
    void listWidgetSortingItself();
    void engineErrorEndsFill_data();
    void engineErrorEndsFill();

private:
    // Called by the tests that want this set and not by init(), because emptyTable() needs a table
    // without records and selectByKey() adds its own.
    void addCountries() const;
    std::unique_ptr<testsupport::TempCatalogue> m_cat;
};

void tst_ListProcedures::init()
{
    // Qt Test runs init() before each data row, so values left by one row cannot reach the next.
    // If a check here fails, the test body is not run.
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>();
    QVERIFY(m_cat->isValid());
    m_cat->install();
}

void tst_ListProcedures::cleanup()
{
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
}

// Record order: GB, "  " (no country), US, a row without a name, DE, se (lower case).
void tst_ListProcedures::addCountries() const
{
    m_cat->addCountry("GB", "United Kingdom");
    m_cat->addCountry("", "(none)");
    m_cat->addCountry("US", "United States");
    m_cat->addCountry("XX", QString());
    m_cat->addCountry("DE", "Germany");
    m_cat->addCountry("se", "sweden");
}

static void addKinds()
{
    QTest::addColumn<bool>("combo");
}

void tst_ListProcedures::nullToEmpty()
{
    // A null QString and an empty one compare equal, so this accepts either; what matters is that
    // a null value does not fail.
    QCOMPARE(ui::NullToEmpty(store::Value()), QString(""));
    QCOMPARE(ui::NullToEmpty(store::Value("Abba")), QString("Abba"));
    // The two bytes are the UTF-8 form of one letter, so the text must come out four characters
    // long, not five.
    QCOMPARE(ui::NullToEmpty(store::Value(std::string("caf\xc3\xa9"))),
             QStringLiteral("caf\u00e9"));
    QCOMPARE(ui::NullToEmpty(store::Value(12)), QString("12"));
}

void tst_ListProcedures::padRight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("3 of 10") << "ABC" << 10 << "ABC       ";
    QTest::newRow("10 of 10") << "ABCDEFGHIJ" << 10 << "ABCDEFGHIJ";
    QTest::newRow("empty") << "" << 10 << "          ";
    // The width is a minimum: a text of 11 characters is not cut to 10.
    QTest::newRow("longer than width unchanged") << "ABCDEFGHIJK" << 10 << "ABCDEFGHIJK";
}

void tst_ListProcedures::padRight()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(ui::PadRight(text, width), expected);
}

void tst_ListProcedures::clearKeyArray()
{
    KeyArray keys{"A", "B", ""};
    ui::ClearKeyArray(keys);
    // A cleared array is not empty but holds one empty slot, the same state that filling from an
    // empty table leaves.
    QCOMPARE(keys, KeyArray{QString()});
}

// Also called by the data functions of other tests that need just the two widget kinds; the rows
// land in the table of whichever test is running.
void tst_ListProcedures::emptyTable_data()
{
    addKinds();
    QTest::newRow("list") << false;
    QTest::newRow("combo") << true;
}

void tst_ListProcedures::emptyTable()
{
    QFETCH(bool, combo);
    AnyList list(combo);
    KeyArray keys{"stale", "keys"};
    list.fill(keys, "Countrys", "cntrynam");
    QCOMPARE(list.count(), 0);
    QCOMPARE(keys, KeyArray{QString()});
    QCOMPARE(list.selectedKey(keys), QString());
    // Trimmed, the two blanks become an empty key. That matches slot 0, here the closing empty
    // slot, and no row carries its number.
    QString key = "  ";
    QCOMPARE(list.select(keys, key), -2); // the empty last slot has no row
}

void tst_ListProcedures::fillsRowsWithSlots_data()
{
    emptyTable_data();
}

void tst_ListProcedures::fillsRowsWithSlots()
{
    QFETCH(bool, combo);
    addCountries();
    AnyList list(combo);
    KeyArray keys{"old"};
    list.fill(keys, "Countrys", "cntrynam");
    // Index order (letter case ignored); the nameless record shows as an empty row.
    QCOMPARE(list.texts(),
             (QStringList{"", "(none)", "Germany", "sweden", "United Kingdom", "United States"}));
    // Slots follow the walk, one more slot than records, the last one empty.
    QCOMPARE(keys, (KeyArray{"XX", "", "DE", "se", "GB", "US", ""}));
    // The index already delivers the rows in display order, so here slot and row number agree;
    // sortedList() covers the case where they differ.
    for (int r = 0; r < list.count(); ++r)
        QCOMPARE(list.slotOf(r), qlonglong(r));
    QCOMPARE(list.selectedRow(), -1); // a filled list starts with nothing chosen
    QCOMPARE(list.selectedKey(keys), QString());

    // Filling again starts afresh.
    list.fill(keys, "Countrys", "");
    // Six and not twelve: the old rows are removed first. With no index the keys now follow the
    // order in which the records were added.
    QCOMPARE(list.count(), 6);
    QCOMPARE(keys, (KeyArray{"GB", "", "US", "XX", "DE", "se", ""}));
}

void tst_ListProcedures::selectByKey_data()
{
    QTest::addColumn<bool>("combo");
    QTest::addColumn<bool>("blankCountry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("selected"); // text of the selected row afterwards; "-" none

    // The prefix tells the two widget kinds apart in the test output.
    for (bool combo : {false, true}) {
        const QByteArray kind = combo ? "combo: " : "list: ";
        QTest::newRow(kind + "exact key") << combo << true << "DE" << 1 << "DE"
                                          << "Germany";
        QTest::newRow(kind + "key with blanks") << combo << true << " US  " << 4 << "US"
                                                << "United States";
        // Besides the closing slot there is now a real record with an empty key, and it must win:
        // row 0 and not -2.
        QTest::newRow(kind + "two blanks find the blank key") << combo << true << "  " << 0 << ""
                                                              << "(none)";
        QTest::newRow(kind + "two blanks without a blank key") << combo << false << "  " << -2 << ""
                                                               << "-";
        // Keys are compared exactly, although the index on names ignores letter case: "de" does
        // not find "DE".
        QTest::newRow(kind + "letter case counts") << combo << true << "de" << -1 << "de"
                                                   << "-";
        QTest::newRow(kind + "unknown key") << combo << true << "FR" << -1 << "FR"
                                            << "-";
    }
}

void tst_ListProcedures::selectByKey()
{
    QFETCH(bool, combo);
    QFETCH(bool, blankCountry);
    QFETCH(QString, key);
    QFETCH(int, answer);
    QFETCH(QString, trimmed);
    QFETCH(QString, selected);

    // By name the rows are "(none)", Germany, sweden, United Kingdom, United States, so "DE" is
    // row 1 and "US" row 4. Without the blank country each moves up by one.
    m_cat->addCountry("GB", "United Kingdom");
    if (blankCountry)
        m_cat->addCountry("", "(none)");
    m_cat->addCountry("US", "United States");
    m_cat->addCountry("DE", "Germany");
    m_cat->addCountry("se", "sweden");
    AnyList list(combo);
    KeyArray keys;
    list.fill(keys, "Countrys", "cntrynam");

    QCOMPARE(list.select(keys, key), answer);
    QCOMPARE(key, trimmed);
    // A dash marks "no row selected", because an empty text could be the label of a real row.
    if (selected == "-") {
        QCOMPARE(list.selectedRow(), -1);
        QCOMPARE(list.selectedKey(keys), QString());
    } else {
        QCOMPARE(list.texts().at(list.selectedRow()), selected);
        QCOMPARE(list.selectedKey(keys), trimmed);
    }

    // -1 and -2 leave an earlier selection as it was.
    QString first = "GB";
    // Gives the list a known selection, so that a failed search afterwards can be seen to leave it
    // alone.
    const int gbRow = list.select(keys, first);
    QVERIFY(gbRow >= 0);
    QString again = key;
    if (answer < 0) {
        QCOMPARE(list.select(keys, again), answer);
        QCOMPARE(list.selectedRow(), gbRow);
        QCOMPARE(list.selectedKey(keys), QString("GB"));
    }
}

void tst_ListProcedures::sortedList_data()
{
    emptyTable_data();
}

void tst_ListProcedures::sortedList()
{
    QFETCH(bool, combo);
    addCountries();
    AnyList list(combo);
    // Sorting is switched on before the fill, so rows move as they arrive while the slots stay in
    // record order.
    ui::setListSorted(list.widget(), true);
    KeyArray keys;
    list.fill(keys, "Countrys", ""); // record order; the list sorts its rows
    QCOMPARE(list.texts(),
             (QStringList{"", "(none)", "Germany", "sweden", "United Kingdom", "United States"}));
    QCOMPARE(keys, (KeyArray{"GB", "", "US", "XX", "DE", "se", ""}));
    QCOMPARE(list.selectedRow(), -1);

    QString key = "se";
    // "se" was added last and has slot 5, yet its row is 3 after sorting. "GB" below has slot 0
    // and row 4. Using the slot as a row number would select the wrong country.
    QCOMPARE(list.select(keys, key), 3);
    QCOMPARE(list.selectedKey(keys), QString("se"));
    key = "GB";
    QCOMPARE(list.select(keys, key), 4);
    QCOMPARE(list.texts().at(list.selectedRow()), QString("United Kingdom"));
    QCOMPARE(list.selectedKey(keys), QString("GB"));
}

void tst_ListProcedures::countriesInReadingOrder_data()
{
    QTest::addColumn<bool>("combo");
    QTest::addColumn<bool>("byIndex"); // false: record order, the list sorts its rows
    QTest::newRow("combo, cntrynam") << true << true;
    QTest::newRow("combo, sorted list") << true << false;
    QTest::newRow("list, cntrynam") << false << true;
    QTest::newRow("list, sorted list") << false << false;
}

// The index and a sorted list give one order: accented letters beside their base letter.
void tst_ListProcedures::countriesInReadingOrder()
{
    QFETCH(bool, combo);
    QFETCH(bool, byIndex);
    // By plain character code the accented capitals would all come after "Zaïre". In reading order
    // "Åland" comes first, and "Éire" stands between "Ecuador" and "Österreich".
    const QStringList names = {QStringLiteral("United States"), QStringLiteral("Österreich"),
                               QStringLiteral("Curaçao"),       QStringLiteral("Côte d'Ivoire"),
                               QStringLiteral("Éire"),          QStringLiteral("Ecuador"),
                               QStringLiteral("Zaïre"),         QStringLiteral("Åland")};
    int key = 0;
    for (const QString& n : names)
        m_cat->addCountry(QString::number(++key), n);
    AnyList list(combo);
    // Either the index or the widget does the ordering, not both, so each way is tested alone.
    ui::setListSorted(list.widget(), !byIndex);
    KeyArray keys;
    list.fill(keys, "Countrys", byIndex ? "cntrynam" : "");
    QCOMPARE(list.texts(), (QStringList{QStringLiteral("Åland"), QStringLiteral("Côte d'Ivoire"),
                                        QStringLiteral("Curaçao"), QStringLiteral("Ecuador"),
                                        QStringLiteral("Éire"), QStringLiteral("Österreich"),
                                        QStringLiteral("United States"), QStringLiteral("Zaïre")}));
}

void tst_ListProcedures::listWidgetSortingItself()
{
    addCountries();
    QListWidget list;
    // Uses Qt's own sorting switch instead of ui::setListSorted(). Inserting an item may then move
    // others, so the slot has to travel with the item; the test looks at the text of the found
    // row, not at its number.
    list.setSortingEnabled(true);
    KeyArray keys;
    ui::FillListFromTable(keys, &list, "Countrys", "", "CNTRYKEY", "CNTRYNAME");
    QString key = "US";
    const int row = ui::SelectListItemByKey(&list, keys, key);
    QVERIFY(row >= 0);
    QCOMPARE(list.item(row)->text(), QString("United States"));
    QCOMPARE(ui::SelectedItemKey(&list, keys), QString("US"));
}

void tst_ListProcedures::engineErrorEndsFill_data()
{
    emptyTable_data();
}

void tst_ListProcedures::engineErrorEndsFill()
{
    QFETCH(bool, combo);
    addCountries();
    AnyList list(combo);
    KeyArray keys;
    // A good fill first, so that the failing one has six rows and seven slots to clear.
    list.fill(keys, "Countrys", "cntrynam");
    QVERIFY_THROWS_EXCEPTION(store::StoreError, list.fill(keys, "NOSUCH", ""));
    // The error is thrown on to the caller, but list and keys are already back in the empty state,
    // so no old row points at a missing slot.
    QCOMPARE(list.count(), 0);
    QCOMPARE(keys, KeyArray{QString()});
    QVERIFY_THROWS_EXCEPTION(store::StoreError, list.fill(keys, "Countrys", "NOSUCHINDEX"));
    // Table and index are valid here, so it is the unknown key field that must raise the error.
    QListWidget other;
    QVERIFY_THROWS_EXCEPTION(
        store::StoreError,
        ui::FillListFromTable(keys, &other, "Countrys", "cntrynam", "NOFIELD", "CNTRYNAME"));
}

QTEST_MAIN(tst_ListProcedures)
#include "tst_listprocedures.moc"
