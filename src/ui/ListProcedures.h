#pragma once

#include "store/Value.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QWidget;

namespace ui
{

// The key-array convention: every row of a list carries, as its item data (Qt::UserRole, a
// qlonglong), a slot number into a parallel array of record keys. The array has one slot per
// record plus a last slot that stays empty. Rows may be in another order than the slots (a
// sorted list), so the item data, not the row number, leads to the key. Counters are 64-bit.
using KeyArray = QStringList;

// A list sorts its rows by text in the order of the text indexes (ui/TextOrder.h), equal texts
// in the order they came, when it is marked with setListSorted. The mark is the dynamic property
// "sorted", so a .ui file can set it too.
void setListSorted(QWidget* list, bool sorted);

// The value as text; null gives the empty text, a number its plain decimal form.
QString NullToEmpty(const store::Value& value);

// The text followed by (width minus its length) blanks; a longer text is returned unchanged.
QString PadRight(const QString& text, int width);

// Leaves the array with its one empty slot 0.
void ClearKeyArray(KeyArray& keys);

// Empties the list and the array, then adds one row per record of the table (in the index's
// order when one is named), through a cursor of its own on CatalogueDb. A record whose text field
// is null shows as an empty row and still carries its slot. No row is chosen afterwards, a combo's
// included. Engine errors (store::StoreError) leave the list as far as it was filled.
void FillListFromTable(KeyArray& keys, QListWidget* list, const QString& tableName,
                       const QString& indexName, const QString& keyFieldName,
                       const QString& textFieldName);
void FillListFromTable(KeyArray& keys, QComboBox* list, const QString& tableName,
                       const QString& indexName, const QString& keyFieldName,
                       const QString& textFieldName);

// Trims the key in place, then selects the row whose slot is the first slot holding that key
// exactly. Answers the row, -1 when no slot holds the key, -2 when no row carries that slot; on
// -1 and -2 the selection is unchanged.
int SelectListItemByKey(QListWidget* list, const KeyArray& keys, QString& key);
int SelectListItemByKey(QComboBox* list, const KeyArray& keys, QString& key);

// The key of the selected row; the empty key when no row is selected (for a country: none).
QString SelectedItemKey(const QListWidget* list, const KeyArray& keys);
QString SelectedItemKey(const QComboBox* list, const KeyArray& keys);

} // namespace ui
