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

CompilationListModel::CompilationListModel(QObject* parent) : QAbstractListModel(parent) {}

int CompilationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QModelIndex CompilationListModel::index(int row, int column, const QModelIndex& parent) const
{
    return row >= 0 && row < m_rows && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                        : QModelIndex();
}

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

QString CompilationListModel::key(int r) const
{
    const store::IndexRows* records = m_names.records();
    if (!records)
        return m_keys.name(r);
    if (r < 0 || r >= m_rows)
        return {};
    m_buffer.clear();
    if (!records->appendFieldText(static_cast<std::size_t>(r), sc::comps::CompKey, m_buffer))
        return {};
    return QString::fromUtf8(m_buffer.data(), static_cast<qsizetype>(m_buffer.size()));
}

bool CompilationListModel::recordGone(int r) const
{
    const store::IndexRows* records = m_names.records();
    if (!records || r < 0 || r >= m_rows)
        return false;
    m_buffer.clear();
    return !records->appendFieldText(static_cast<std::size_t>(r), sc::comps::CompKey, m_buffer);
}

void CompilationListModel::noteLost() const
{
    if (m_lostTold || !m_names.lostRecords())
        return;
    m_lostTold = true;
    // Not while the view is reading the rows: once it is done.
    QMetaObject::invokeMethod(const_cast<CompilationListModel*>(this),
                              &CompilationListModel::rowsOutdated, Qt::QueuedConnection);
}

bool CompilationListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_names.erase(row, row + count);
    if (!m_names.fromTable())
        m_keys.erase(row, row + count);
    m_rows = m_names.size();
    endRemoveRows();
    return true;
}

void CompilationListModel::fill(const std::shared_ptr<store::Cursor>& comps)
{
    std::optional<store::IndexRows> records;
    QString names, keys;
    std::vector<qsizetype> nameStarts{0}, keyStarts{0};
    const auto publish = [&] {
        beginResetModel();
        if (records) {
            m_names.setRecords(std::move(*records));
            m_keys.setBlock({}, {});
        } else {
            m_names.setBlock(std::move(names), std::move(nameStarts));
            m_keys.setBlock(std::move(keys), std::move(keyStarts));
        }
        m_rows = m_names.size();
        m_lostTold = false;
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
        throw;
    }
    publish();
}

} // namespace compilations
