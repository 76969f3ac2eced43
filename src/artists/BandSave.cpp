#include "artists/BandSave.h"

#include "artists/BandKeyAllocator.h"
#include "artists/BandNames.h"
#include "store/Collation.h"
#include "store/QuerySource.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/ListProcedures.h"

#include <algorithm>

namespace artists
{

namespace sch = store::schema;

// The cursor is held by reference and must outlive the target. The bookmark and key serve
// editLoaded alone, so a caller that adds can leave them out.
CursorBandTarget::CursorBandTarget(store::Cursor& bands, std::shared_ptr<store::Catalogue> db,
                                   std::string loadedBookmark, QString loadedKey)
    : m_bands(bands), m_db(std::move(db)), m_loadedBookmark(std::move(loadedBookmark)),
      m_loadedKey(std::move(loadedKey))
{
}

void CursorBandTarget::addNew()
{
    m_bands.addNew();
}

bool CursorBandTarget::editLoaded()
{
    try {
        // The duplicate check may have moved this same cursor. A bookmark that can no longer be
        // set counts as a missing record, not as an error.
        m_bands.setBookmark(m_loadedBookmark);
    } catch (const store::StoreError&) {
        return false;
    }
    if (ui::NullToEmpty(m_bands.field(sch::bands::BandKey)) != m_loadedKey)
        return false; // another artist in its place
    m_bands.edit();
    return true;
}

void CursorBandTarget::setField(std::string_view field, const std::string& value)
{
    m_bands.setField(std::string(field), value);
}

void CursorBandTarget::update()
{
    m_bands.update();
}

bool CursorBandTarget::editing()
{
    // The guard asks this after a failure, when the cursor may be closed; the open test keeps
    // editing() from being called on it then.
    return m_bands.isOpen() && m_bands.editing();
}

void CursorBandTarget::cancelUpdate()
{
    m_bands.cancelUpdate();
}

SourceBandTarget::SourceBandTarget(store::QuerySource& source, store::Cursor& names,
                                   std::string loadedBookmark)
    : m_source(source), m_names(names), m_loadedBookmark(std::move(loadedBookmark))
{
}

std::shared_ptr<store::Catalogue> SourceBandTarget::catalogue()
{
    return m_source.catalogue();
}

void SourceBandTarget::addNew()
{
    m_source.addNew();
}

// Nothing is moved back here: a different current row answers false, and saveBand reports Gone.
bool SourceBandTarget::editLoaded()
{
    // The source starts editing its current row at the first setField.
    return m_source.bookmark() == m_loadedBookmark;
}

void SourceBandTarget::setField(std::string_view field, const std::string& value)
{
    m_source.setField(std::string(field), value);
}

void SourceBandTarget::update()
{
    m_source.update();
}

bool SourceBandTarget::editing()
{
    return m_source.editing();
}

void SourceBandTarget::cancelUpdate()
{
    m_source.cancelUpdate();
}

namespace
{

std::string nextKey(BandWriteTarget& target)
{
    // The local pointer keeps the catalogue alive during the allocation. Callers read an empty key
    // as none left.
    const auto db = target.catalogue();
    return BandKeyAllocator::of(db).NextBandKey(*db, target.names());
}

// Writes what the steps set, unless they answer false; a failure drops the pending write before
// it reaches the caller.
template <typename Steps> void writeGuarded(BandWriteTarget& target, Steps steps)
{
    try {
        // False skips the update without cancelling, so steps must answer it before they begin a
        // pending write.
        if (steps())
            target.update();
    } catch (...) {
        // The failure may have come before a write was begun or after it ended; there is then
        // nothing to cancel.
        if (target.editing())
            target.cancelUpdate();
        throw;
    }
}

} // namespace

BandSaveOutcome saveBand(BandWriteTarget& target, const BandEntry& entry)
{
    if (entry.name.isEmpty())
        return BandSaveOutcome::NoName;
    // An unchanged name skips the check, so details can still be saved when another record already
    // has an equal name. Changing "Abba" to "ABBA" is checked, but passes over its own record.
    if (entry.adding || entry.name != entry.loadedName) {
        // The record being edited is not its own duplicate (a change of letter case only).
        const std::string except = entry.adding ? std::string() : entry.loadedBookmark;
        if (bandNameTaken(target.names(), entry.name, except))
            return BandSaveOutcome::NameTaken;
    }
    BandSaveOutcome outcome = BandSaveOutcome::Saved;
    writeGuarded(target, [&] {
        if (entry.adding) {
            // Taken before addNew because the allocation works on the names cursor, which may be
            // the one about to hold the new record.
            const std::string key = nextKey(target);
            if (key.empty()) {
                outcome = BandSaveOutcome::NoKeyLeft;
                return false;
            }
            target.addNew();
            target.setField(sch::bands::BandKey, key);
        } else if (!target.editLoaded()) {
            outcome = BandSaveOutcome::Gone;
            return false;
        }
        target.setField(sch::bands::BandName, entry.name.toStdString());
        target.setField(sch::bands::BandDtls, entry.details.toStdString());
        target.setField(sch::bands::BandCntry, entry.country.toStdString());
        if (target.writesLinks()) {
            target.setField(sch::bands::Link1Key, entry.link1Key.toStdString());
            target.setField(sch::bands::Link1Dtls, entry.link1Dtls.toStdString());
        }
        return true;
    });
    return outcome;
}

namespace
{

// A new record for an imported name, with empty details (and links).
void writeImported(BandWriteTarget& target, const std::string& key, const QString& stored)
{
    target.addNew();
    writeGuarded(target, [&] {
        target.setField(sch::bands::BandKey, key);
        target.setField(sch::bands::BandName, stored.toStdString());
        target.setField(sch::bands::BandDtls, std::string());
        if (target.writesLinks()) {
            target.setField(sch::bands::Link1Key, std::string());
            target.setField(sch::bands::Link1Dtls, std::string());
        }
        return true;
    });
}

} // namespace

bool importBand(BandWriteTarget& target, const QString& name)
{
    // What is checked is what will be stored: two long names that share their beginning are one.
    const QString stored = fitBandName(name, target.names());
    if (trimBlanks(stored).isEmpty())
        return false;
    if (bandNameTaken(target.names(), stored))
        return false;
    const std::string key = nextKey(target);
    if (key.empty())
        return false;
    writeImported(target, key, stored);
    return true;
}

void importBands(BandWriteTarget& target, const std::vector<QString>& names,
                 std::vector<bool>& written)
{
    store::Cursor& bands = target.names();
    static const store::CodePage utf8 = *store::CodePage::byNumber(65001);
    struct Name {
        QString stored;
        std::string utf8;
        // The first bytes of its sort key, where most comparisons end ("The ..." takes eight).
        std::uint64_t lead[2] = {0, 0};
        std::uint32_t line = 0;
        bool written = false;
    };
    std::vector<Name> all(names.size());
    std::vector<Name*> sorted;
    sorted.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Name& n = all[i];
        n.stored = fitBandName(names[i], bands);
        n.line = static_cast<std::uint32_t>(i);
        if (trimBlanks(n.stored).isEmpty())
            continue; // never written
        n.utf8 = n.stored.toStdString();
        // Any width of four bytes or more gives the same first sixteen bytes: primaries only.
        std::string field = n.utf8;
        if (field.size() < 4)
            field.resize(4, ' ');
        n.lead[0] = store::collation::keyChunk(utf8, field, 0);
        n.lead[1] = store::collation::keyChunk(utf8, field, 8);
        sorted.push_back(&n);
    }
    // The index's order, and among equal names the order of the lines.
    std::sort(sorted.begin(), sorted.end(), [](const Name* a, const Name* b) {
        if (a->lead[0] != b->lead[0])
            return a->lead[0] < b->lead[0];
        if (a->lead[1] != b->lead[1])
            return a->lead[1] < b->lead[1];
        const int c = store::collation::compare(a->utf8, b->utf8);
        return c != 0 ? c < 0 : a->line < b->line;
    });
    // Of equal names only the first can be new; the rest find it on file by the time they come.
    std::size_t wanted = 0;
    for (std::size_t k = 0; k < sorted.size();) {
        Name& first = *sorted[k];
        std::size_t end = k + 1;
        while (end < sorted.size() && sorted[end]->lead[0] == first.lead[0] &&
               sorted[end]->lead[1] == first.lead[1] &&
               store::collation::compare(sorted[end]->utf8, first.utf8) == 0)
            ++end;
        if (!bandNameTakenInOrder(bands, first.stored, first.utf8)) {
            first.written = true;
            ++wanted;
        }
        k = end;
    }
    const auto db = target.catalogue();
    const std::vector<std::string> keys = BandKeyAllocator::of(db).NextBandKeys(*db, bands, wanted);
    std::size_t next = 0;
    const store::AppendBatch batch(bands);
    for (const Name& n : all) {
        if (!n.written || next == keys.size()) { // on file, or no key left
            written.push_back(false);
            continue;
        }
        writeImported(target, keys[next++], n.stored);
        written.push_back(true);
    }
}

} // namespace artists
