/*
 * Lists compilations by name, with each one's key under a role of its own. The rows take one of
 * two forms, chosen by fill: records of the name index, whose text is read when asked for, or two
 * blocks of text, names and keys, copied beforehand. The other methods first look which form is in
 * use; in the block form, row r of both blocks must stay the same compilation.
 */
#include "compilations/CompilationListModel.h"

#include "store/Cursor.h"
#include "store/IndexRows.h"
#include "store/Schema.h"

#include <optional>

namespace compilations
{

namespace sc = store::schema;

namespace
{

void appendUtf8(QString& chars, const std::string& text)
{
    chars.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

CompilationListModel::CompilationListModel(QObject* parent) : ui::ListNamesModel(parent) {}

QVariant CompilationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    QString text;
    switch (role) {
    case Qt::DisplayRole:
        text = name(index.row());
        break;
    case KeyRole:
        text = key(index.row());
        break;
    default:
        return {};
    }
    noteLost();
    return text;
}

// Reads from the key block when there are no records. Otherwise the field is appended to m_buffer,
// which is reused between calls and so must be emptied first; a key that can't be read gives an
// empty text.
QString CompilationListModel::key(int r) const
{
    const store::IndexRows* records = names().records();
    if (!records)
        return m_keys.name(r);
    if (r < 0 || r >= size())
        return {};
    m_buffer.clear();
    if (!records->appendFieldText(static_cast<std::size_t>(r), sc::comps::CompKey, m_buffer))
        return {};
    return QString::fromUtf8(m_buffer.data(), static_cast<qsizetype>(m_buffer.size()));
}

// Tests a record by trying to read its key. Rows held as text are copies, so they never count as
// gone.
bool CompilationListModel::recordGone(int r) const
{
    const store::IndexRows* records = names().records();
    if (!records || r < 0 || r >= size())
        return false;
    m_buffer.clear();
    return !records->appendFieldText(static_cast<std::size_t>(r), sc::comps::CompKey, m_buffer);
}

bool CompilationListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    // Qt wants the last row included, the erase calls want the row after it: row 3 with count 2 is
    // 3 to 4 here and 3 to 5 below.
    beginRemoveRows(parent, row, row + count - 1);
    // Only the block form keeps keys here; records carry their own.
    if (!names().fromTable())
        m_keys.erase(row, row + count);
    eraseRows(row, row + count);
    endRemoveRows();
    return true;
}

void CompilationListModel::fill(const std::shared_ptr<store::Cursor>& comps)
{
    std::optional<store::IndexRows> records;
    QString names, keys;
    // Each list of starts has one entry more than there are rows: "Ab" and "Cde" give 0, 2, 5.
    // Offsets count QString characters, not UTF-8 bytes.
    std::vector<qsizetype> nameStarts{0}, keyStarts{0};
    // Moves the collected data into the model, so it can run only once per fill, either after a
    // failure or at the end.
    const auto publish = [&] {
        beginResetModel();
        if (records) {
            setRecords(std::move(*records));
            m_keys.setBlock({}, {});
        } else {
            setBlock(std::move(names), std::move(nameStarts));
            m_keys.setBlock(std::move(keys), std::move(keyStarts));
        }
        endResetModel();
    };
    try {
        // Setting the index moves to the first record; an empty table is at its end at once.
        comps->setIndex(sc::comps::NameIndex);
        // A character name is never null: every record has its row, its text read when shown.
        const auto fields = comps->fields();
        for (std::size_t f = 0; f < fields.size() && !records; ++f)
            if (store::sameName(fields[f].name, sc::comps::CompName))
                records = store::IndexRows::of(comps, f);
        if (!records) {
            // A name that is not plain text (a memo, a number): read each by a walk.
            const std::string nameField(sc::comps::CompName);
            const std::string keyField(sc::comps::CompKey);
            for (comps->moveFirst(); !comps->eof(); comps->moveNext()) {
                const store::Value name = comps->field(nameField);
                // Skipped before anything is appended, so a null name leaves no key without a
                // name.
                if (name.isNull())
                    continue;
                appendUtf8(names, name.toText());
                nameStarts.push_back(names.size());
                appendUtf8(keys, comps->text(keyField));
                keyStarts.push_back(keys.size());
            }
        }
    } catch (...) {
        publish(); // the list shows what was read
        // The caller still learns of the failure.
        throw;
    }
    publish();
}

} // namespace compilations
