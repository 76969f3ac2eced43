/*
 * Reads and writes a compilation's track rows through cursors that the caller owns. Loading walks
 * the rows of one key into records, and saving deletes those rows and appends the new ones inside
 * one transaction. The look-ups between artist keys and names, and the trial of a record, serve
 * the steps before that. These functions set the index they need on the shared cursor and move it,
 * so a caller must not count on its earlier index or position.
 */
#include "tracks/TrackStore.h"

#include "artists/BandNames.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/ExactKey.h"
#include "store/Schema.h"
#include "store/StoreError.h"

namespace tracks
{

namespace sc = store::schema;

namespace
{

QString text(const store::Cursor& c, std::string_view name)
{
    return QString::fromStdString(c.text(name));
}

void setIndexOrKeyIndex(store::Cursor& compTrks)
{
    // A store error here is taken to mean that the name index cannot be used; an error from the
    // key index goes on to the caller.
    try {
        compTrks.setIndex(sc::comptrks::NameIndex);
    } catch (const store::StoreError&) {
        compTrks.setIndex(sc::comptrks::KeyIndex);
    }
}

// Needs a record opened by addNew. A field that cannot hold its value throws, so each caller
// cancels the pending record before it goes on.
void setFields(store::Cursor& c, const TrackRecord& r)
{
    c.setField(sc::comptrks::CompKey, r.compKey.toStdString());
    c.setField(sc::comptrks::BandKey1, r.bandKeys[0].toStdString());
    c.setField(sc::comptrks::BandCol1, r.conjunctions[0].toStdString());
    c.setField(sc::comptrks::BandKey2, r.bandKeys[1].toStdString());
    c.setField(sc::comptrks::BandCol2, r.conjunctions[1].toStdString());
    c.setField(sc::comptrks::BandKey3, r.bandKeys[2].toStdString());
    c.setField(sc::comptrks::BandTracks, r.tracks);
}

} // namespace

LoadedRows readCompilationRows(store::Cursor& compTrks, const QString& compKey)
{
    LoadedRows out;
    compTrks.setIndex(sc::comptrks::KeyIndex);
    // An empty table is reported apart from a compilation without rows, because the window leaves
    // its totals blank only for the former.
    if (compTrks.recordCount() == 0) {
        out.tableEmpty = true;
        return out;
    }
    compTrks.moveFirst();
    const std::string compKeyField(sc::comptrks::CompKey);
    store::forEachExactKey(compTrks, compKeyField, compKey.toStdString(), sc::comps::KeyWidth, [&] {
        TrackRecord r;
        r.compKey = text(compTrks, sc::comptrks::CompKey);
        r.bandKeys = {text(compTrks, sc::comptrks::BandKey1),
                      text(compTrks, sc::comptrks::BandKey2),
                      text(compTrks, sc::comptrks::BandKey3)};
        r.conjunctions = {text(compTrks, sc::comptrks::BandCol1),
                          text(compTrks, sc::comptrks::BandCol2)};
        r.tracks = compTrks.field(sc::comptrks::BandTracks);
        out.rows.push_back(std::move(r));
        return true;
    });
    return out;
}

std::optional<QString> bandNameForKey(store::Cursor& bands, const QString& key)
{
    bands.setIndex(sc::bands::KeyIndex);
    bands.seek(store::SeekOp::Equal, key.toStdString());
    if (bands.noMatch())
        return std::nullopt;
    return text(bands, sc::bands::BandName);
}

std::optional<QString> bandKeyForName(store::Cursor& bands, const QString& name)
{
    // The seek leaves the cursor on the record it found, which is where the key is then read.
    if (!artists::seekBandName(bands, name))
        return std::nullopt;
    return text(bands, sc::bands::BandKey);
}

bool compilationOnFile(store::Cursor& comps, const QString& compKey)
{
    comps.setIndex(sc::comps::KeyIndex);
    bool found = false;
    store::forEachExactKey(comps, sc::comps::CompKey, compKey.toStdString(), sc::comps::KeyWidth,
                           [&] {
                               found = true;
                               // One exact match settles the question, so the walk ends here.
                               return false;
                           });
    return found;
}

std::optional<QString> recordProblem(store::Cursor& compTrks, const TrackRecord& record)
{
    compTrks.addNew();
    try {
        setFields(compTrks, record);
    } catch (const store::StoreError& e) {
        compTrks.cancelUpdate();
        return QString::fromStdString(e.what());
    }
    // Cancelled on success too: the record was only a trial.
    compTrks.cancelUpdate();
    return std::nullopt;
}

bool replaceCompilationRows(store::Catalogue& db, store::Cursor& compTrks, const QString& compKey,
                            const std::vector<TrackRecord>& records, store::Cursor* comps)
{
    bool onFile = true;
    {
        store::Transaction transaction(db);
        // Without a comps cursor the compilation counts as on file and no look-up is made.
        onFile = !comps || compilationOnFile(*comps, compKey);
        if (onFile && compTrks.recordCount() > 0) {
            setIndexOrKeyIndex(compTrks);
            store::forEachExactKey(compTrks, sc::comptrks::CompKey, compKey.toStdString(),
                                   sc::comps::KeyWidth, [&] {
                                       compTrks.deleteRecord();
                                       return true;
                                   });
        }
        // When the compilation is gone an empty list takes the records' place. The conditional
        // makes a temporary vector, which the loop keeps alive while it runs.
        for (const TrackRecord& r : onFile ? records : std::vector<TrackRecord>{}) {
            compTrks.addNew();
            try {
                setFields(compTrks, r);
                compTrks.update();
            } catch (...) {
                // The half-filled record is dropped before the error leaves; the transaction then
                // ends without a commit, which also brings back the deleted rows.
                compTrks.cancelUpdate();
                throw;
            }
        }
        if (onFile)
            transaction.commit(); // else rolled back: nothing was written
    }
    // Reached only after the transaction has ended, by commit or rollback; an error skips it.
    setIndexOrKeyIndex(compTrks);
    return onFile;
}

} // namespace tracks
