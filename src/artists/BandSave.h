#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace store
{
class QuerySource;
}

namespace artists
{

// Where an artist entry window writes: a BANDS cursor, or the artist grid's query source. Names
// are checked and keys allocated on names(), so that bookmarks and seeks name the same records.
class BandWriteTarget
{
public:
    virtual ~BandWriteTarget() = default;
    virtual store::Cursor& names() = 0;
    virtual std::shared_ptr<store::Catalogue> catalogue() = 0;
    virtual void addNew() = 0;
    // Stands on the record loaded for editing and starts editing it; false when it is gone.
    virtual bool editLoaded() = 0;
    virtual void setField(std::string_view field, const std::string& value) = 0;
    virtual void update() = 0;
    virtual bool editing() = 0;
    virtual void cancelUpdate() = 0;
    // Whether the window shows the link fields (LINK1KEY, LINK1DTLS), and so writes them.
    virtual bool writesLinks() const = 0;
};

// A BANDS cursor (the first edition's): the loaded record is found again by its bookmark and
// must still bear the key it was loaded with.
class CursorBandTarget final : public BandWriteTarget
{
public:
    CursorBandTarget(store::Cursor& bands, std::shared_ptr<store::Catalogue> db,
                     std::string loadedBookmark = {}, QString loadedKey = {});
    store::Cursor& names() override { return m_bands; }
    std::shared_ptr<store::Catalogue> catalogue() override { return m_db; }
    void addNew() override;
    bool editLoaded() override;
    void setField(std::string_view field, const std::string& value) override;
    void update() override;
    bool editing() override;
    void cancelUpdate() override;
    bool writesLinks() const override { return true; }

private:
    store::Cursor& m_bands;
    std::shared_ptr<store::Catalogue> m_db;
    std::string m_loadedBookmark;
    QString m_loadedKey;
};

// The artist grid's query source (the second edition's), with a BANDS cursor of the source's
// catalogue for names. The row edited is the source's current row: gone when it has moved since
// it was loaded.
class SourceBandTarget final : public BandWriteTarget
{
public:
    SourceBandTarget(store::QuerySource& source, store::Cursor& names,
                     std::string loadedBookmark = {});
    store::Cursor& names() override { return m_names; }
    std::shared_ptr<store::Catalogue> catalogue() override;
    void addNew() override;
    bool editLoaded() override;
    void setField(std::string_view field, const std::string& value) override;
    void update() override;
    bool editing() override;
    void cancelUpdate() override;
    bool writesLinks() const override { return false; }

private:
    store::QuerySource& m_source;
    store::Cursor& m_names;
    std::string m_loadedBookmark;
};

// What an entry window's boxes hold at OK.
struct BandEntry {
    bool adding = true;
    QString loadedName;         // editing: the name as loaded
    std::string loadedBookmark; // editing: the record loaded, not its own duplicate
    QString name;               // blanks trimmed
    QString details;            // in its stored form
    QString country;            // the country's key; blanks for none
    QString link1Key;
    QString link1Dtls;
};

enum class BandSaveOutcome {
    Saved,
    NoName,    // the name is empty
    NameTaken, // another artist bears the name (as the name index compares)
    NoKeyLeft, // adding, and every key is allocated
    Gone,      // editing, and the record loaded is no longer on file
};

// The checks and the write of an entry window's OK. Nothing is written unless it answers Saved;
// engine errors (StoreError) reach the caller with the pending write dropped.
BandSaveOutcome saveBand(BandWriteTarget& target, const BandEntry& entry);

// A new artist of that name (cut to the name field's width) with a new key and empty details
// (and links); false when that name is on file or no key is left. Engine errors reach the caller,
// with nothing written.
bool importBand(BandWriteTarget& target, const QString& name);

// What importBand answers for each of the names imported one after another, appended to
// `written` in their order as each is written or refused, so that after an engine error it tells
// how far the writes got. The names are checked in the name index's order, where equal names
// stand together, and their keys come from one walk of the key index; the records are written in
// the names' order, with the keys importBand would give them.
void importBands(BandWriteTarget& target, const std::vector<QString>& names,
                 std::vector<bool>& written);

} // namespace artists
