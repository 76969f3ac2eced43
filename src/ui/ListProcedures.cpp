/*
 * Fills list widgets and combo boxes from a table and leads from a row back to its record's key.
 * The public functions wrap their widget in a ListRows, so both kinds share fill, selectByKey and
 * selectedKey. fill stores each record's key in a slot and puts the slot number on the row;
 * sorting moves rows but leaves the slots alone. A list must therefore be used with the key array
 * from its own last fill.
 */
#include "ui/ListProcedures.h"

#include "ui/SharedValues.h"
#include "ui/TextOrder.h"

#include <QComboBox>
#include <QListWidget>

#include <algorithm>
#include <vector>

namespace ui
{

namespace
{

constexpr char SortedProperty[] = "sorted";

// The two kinds of list, seen alike: rows of text with a slot number each.
struct ListRows {
    // One of the two pointers is set and the other null. The methods test listWidget first and
    // otherwise use combo unchecked, so a ListRows with both null must not be used.
    QListWidget* listWidget = nullptr;
    QComboBox* combo = nullptr;

    int count() const { return listWidget ? listWidget->count() : combo->count(); }
    void clear() const
    {
        if (listWidget)
            listWidget->clear();
        else
            combo->clear();
    }
    void add(const QString& text, qlonglong slot) const
    {
        if (listWidget) {
            auto* item = new QListWidgetItem(text);
            item->setData(Qt::UserRole, slot);
            listWidget->addItem(item);
        } else {
            combo->addItem(text, slot);
        }
    }
    QString text(int row) const
    {
        return listWidget ? listWidget->item(row)->text() : combo->itemText(row);
    }
    QVariant data(int row) const
    {
        return listWidget ? listWidget->item(row)->data(Qt::UserRole) : combo->itemData(row);
    }
    void select(int row) const
    {
        if (listWidget)
            listWidget->setCurrentRow(row);
        else
            combo->setCurrentIndex(row);
    }
    int selected() const
    {
        if (listWidget) {
            const QListWidgetItem* item = listWidget->currentItem();
            // A list can have a current item that is not selected, so being current is not enough
            // to count as chosen.
            return item && item->isSelected() ? listWidget->row(item) : -1;
        }
        return combo->currentIndex();
    }
    QWidget* widget() const
    {
        return listWidget ? static_cast<QWidget*>(listWidget) : static_cast<QWidget*>(combo);
    }
};

// Copies the rows out, sorts them and adds them again with their slots: rows "b" (slot 0) and "a"
// (slot 1) come back as "a" (slot 1) and "b" (slot 0). The key array needs no change, but the
// selection is lost with the clearing.
void sortRows(const ListRows& rows)
{
    std::vector<std::pair<QString, qlonglong>> all;
    all.reserve(static_cast<std::size_t>(rows.count()));
    for (int r = 0; r < rows.count(); ++r)
        all.emplace_back(rows.text(r), rows.data(r).toLongLong());
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return compareText(a.first, b.first) < 0;
    });
    rows.clear();
    for (const auto& [text, slot] : all)
        rows.add(text, slot);
}

void fill(KeyArray& keys, const ListRows& rows, const QString& tableName, const QString& indexName,
          const QString& keyFieldName, const QString& textFieldName)
{
    rows.clear();
    ClearKeyArray(keys);
    // Rows are sorted once at the end, also when the walk stops at an engine error. A combo
    // starts with no row chosen, as a list does, rather than on its first row.
    struct Finish {
        const ListRows& rows;
        ~Finish()
        {
            // Sorting must come before the combo's reset: it refills the combo from empty, and a
            // combo box then makes its first row current by itself.
            if (rows.widget()->property(SortedProperty).toBool())
                sortRows(rows);
            if (rows.combo)
                rows.combo->setCurrentIndex(-1);
        }
    } finish{rows};

    // Opened only after finish exists and both list and keys are emptied, so a table that fails to
    // open leaves an empty list and one empty key, not the previous contents.
    CursorRef cursor =
        openCursor(tableName.toStdString(), indexName.toStdString(), store::OpenMode::ReadOnly);
    const std::string keyField = keyFieldName.toStdString();
    const std::string textField = textFieldName.toStdString();
    const std::int64_t n = cursor->recordCount();
    keys.clear();
    keys.reserve(static_cast<qsizetype>(n) + 1);
    // The loop runs to n inclusive: three records give slots 0 to 3.
    for (std::int64_t i = 0; i <= n; ++i)
        keys.append(QString());
    qlonglong slot = 0;
    while (!cursor->eof()) {
        rows.add(NullToEmpty(cursor->field(textField)), slot);
        if (slot < keys.size())
            keys[slot] = NullToEmpty(cursor->field(keyField));
        else
            keys.insert(slot, NullToEmpty(cursor->field(keyField))); // keeps the empty last slot
        ++slot;
        cursor->moveNext();
    }
}

// Looks the key up in the array first, then searches the rows for that slot. With keys "A", "B",
// "" and rows sorted so that slot 1 stands first, " B " is trimmed to "B", found in slot 1, and
// row 0 is selected. An empty key finds slot 2 there, which no row carries, and gives -2.
int selectByKey(const ListRows& rows, const KeyArray& keys, QString& key)
{
    key = key.trimmed();
    const qsizetype slot = keys.indexOf(key);
    if (slot < 0)
        return -1;
    for (int r = 0; r < rows.count(); ++r) {
        const QVariant data = rows.data(r);
        // Without the validity test, a row that has no item data would convert to 0 and pass for
        // slot 0.
        if (data.isValid() && data.toLongLong() == slot) {
            rows.select(r);
            return r;
        }
    }
    return -2;
}

QString selectedKey(const ListRows& rows, const KeyArray& keys)
{
    const int row = rows.selected();
    if (row < 0)
        return QString();
    bool ok = false;
    const qlonglong slot = rows.data(row).toLongLong(&ok);
    // Rows not added by fill may carry no number, or one outside this array; both answer as if
    // nothing were selected.
    if (!ok || slot < 0 || slot >= keys.size())
        return QString();
    return keys[static_cast<qsizetype>(slot)];
}

} // namespace

// Only sets the mark. Rows already in the list keep their order until the next FillListFromTable,
// which reads it at its end.
void setListSorted(QWidget* list, bool sorted)
{
    list->setProperty(SortedProperty, sorted);
}

QString NullToEmpty(const store::Value& value)
{
    return QString::fromStdString(value.toText());
}

// "ab" with width 4 gains two blanks. The size test also keeps the blank count from going
// negative.
QString PadRight(const QString& text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

void ClearKeyArray(KeyArray& keys)
{
    keys = KeyArray{QString()};
}

void FillListFromTable(KeyArray& keys, QListWidget* list, const QString& tableName,
                       const QString& indexName, const QString& keyFieldName,
                       const QString& textFieldName)
{
    fill(keys, ListRows{list, nullptr}, tableName, indexName, keyFieldName, textFieldName);
}

void FillListFromTable(KeyArray& keys, QComboBox* list, const QString& tableName,
                       const QString& indexName, const QString& keyFieldName,
                       const QString& textFieldName)
{
    fill(keys, ListRows{nullptr, list}, tableName, indexName, keyFieldName, textFieldName);
}

int SelectListItemByKey(QListWidget* list, const KeyArray& keys, QString& key)
{
    return selectByKey(ListRows{list, nullptr}, keys, key);
}

int SelectListItemByKey(QComboBox* list, const KeyArray& keys, QString& key)
{
    return selectByKey(ListRows{nullptr, list}, keys, key);
}

QString SelectedItemKey(const QListWidget* list, const KeyArray& keys)
{
    // ListRows holds non-const pointers, so constness is cast away; selectedKey only reads through
    // them.
    return selectedKey(ListRows{const_cast<QListWidget*>(list), nullptr}, keys);
}

QString SelectedItemKey(const QComboBox* list, const KeyArray& keys)
{
    return selectedKey(ListRows{nullptr, const_cast<QComboBox*>(list)}, keys);
}

} // namespace ui
