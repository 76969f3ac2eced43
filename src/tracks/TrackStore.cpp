#include "tracks/TrackStore.h"

#include "artists/BandNames.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/TextOrder.h"

namespace tracks
{

namespace sc = store::schema;

namespace
{

std::string field(std::string_view name)
{
    return std::string(name);
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Keys the index holds together: equal in its order (trailing blanks and letter case ignored).
bool sameIndexKey(const QString& a, const QString& b)
{
    return ui::compareText(a, b) == 0;
}

std::string paddedKey(const QString& key)
{
    return withoutTrailingBlanks(key)
        .leftJustified(sc::comps::KeyWidth, QLatin1Char(' '))
        .toStdString();
}

QString text(const store::Cursor& c, std::string_view name)
{
    return QString::fromStdString(c.text(field(name)));
}

void setIndexOrKeyIndex(store::Cursor& compTrks)
{
    try {
        compTrks.setIndex(field(sc::comptrks::NameIndex));
    } catch (const store::StoreError&) {
        compTrks.setIndex(field(sc::comptrks::KeyIndex));
    }
}

void setFields(store::Cursor& c, const TrackRecord& r)
{
    c.setField(field(sc::comptrks::CompKey), r.compKey.toStdString());
    c.setField(field(sc::comptrks::BandKey1), r.bandKeys[0].toStdString());
    c.setField(field(sc::comptrks::BandCol1), r.conjunctions[0].toStdString());
    c.setField(field(sc::comptrks::BandKey2), r.bandKeys[1].toStdString());
    c.setField(field(sc::comptrks::BandCol2), r.conjunctions[1].toStdString());
    c.setField(field(sc::comptrks::BandKey3), r.bandKeys[2].toStdString());
    c.setField(field(sc::comptrks::BandTracks), r.tracks);
}

} // namespace

LoadedRows readCompilationRows(store::Cursor& compTrks, const QString& compKey)
{
    LoadedRows out;
    compTrks.setIndex(field(sc::comptrks::KeyIndex));
    if (compTrks.recordCount() == 0) {
        out.tableEmpty = true;
        return out;
    }
    compTrks.moveFirst();
    const QString wanted = withoutTrailingBlanks(compKey);
    compTrks.seek(store::SeekOp::GreaterOrEqual, paddedKey(compKey));
    if (compTrks.noMatch())
        return out;
    for (; !compTrks.eof(); compTrks.moveNext()) {
        const QString key = text(compTrks, sc::comptrks::CompKey);
        if (!sameIndexKey(key, wanted))
            break;
        if (key != wanted)
            continue;
        TrackRecord r;
        r.compKey = key;
        r.bandKeys = {text(compTrks, sc::comptrks::BandKey1),
                      text(compTrks, sc::comptrks::BandKey2),
                      text(compTrks, sc::comptrks::BandKey3)};
        r.conjunctions = {text(compTrks, sc::comptrks::BandCol1),
                          text(compTrks, sc::comptrks::BandCol2)};
        r.tracks = compTrks.field(field(sc::comptrks::BandTracks));
        out.rows.push_back(std::move(r));
    }
    return out;
}

std::optional<QString> bandNameForKey(store::Cursor& bands, const QString& key)
{
    bands.setIndex(field(sc::bands::KeyIndex));
    bands.seek(store::SeekOp::Equal, key.toStdString());
    if (bands.noMatch())
        return std::nullopt;
    return text(bands, sc::bands::BandName);
}

std::optional<QString> bandKeyForName(store::Cursor& bands, const QString& name)
{
    if (!artists::seekBandName(bands, name))
        return std::nullopt;
    return text(bands, sc::bands::BandKey);
}

bool compilationOnFile(store::Cursor& comps, const QString& compKey)
{
    const QString wanted = withoutTrailingBlanks(compKey);
    comps.setIndex(field(sc::comps::KeyIndex));
    comps.seek(store::SeekOp::GreaterOrEqual, paddedKey(compKey));
    if (comps.noMatch())
        return false;
    for (; !comps.eof(); comps.moveNext()) {
        const QString key = text(comps, sc::comps::CompKey);
        if (key == wanted)
            return true;
        if (!sameIndexKey(key, wanted))
            break;
    }
    return false;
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
    compTrks.cancelUpdate();
    return std::nullopt;
}

void replaceCompilationRows(store::Catalogue& db, store::Cursor& compTrks, const QString& compKey,
                            const std::vector<TrackRecord>& records)
{
    const QString wanted = withoutTrailingBlanks(compKey);
    {
        store::Transaction transaction(db);
        if (compTrks.recordCount() > 0) {
            setIndexOrKeyIndex(compTrks);
            compTrks.seek(store::SeekOp::GreaterOrEqual, paddedKey(compKey));
            if (!compTrks.noMatch()) {
                for (; !compTrks.eof(); compTrks.moveNext()) {
                    const QString key = text(compTrks, sc::comptrks::CompKey);
                    if (key == wanted)
                        compTrks.deleteRecord();
                    else if (!sameIndexKey(key, wanted))
                        break;
                }
            }
        }
        for (const TrackRecord& r : records) {
            compTrks.addNew();
            try {
                setFields(compTrks, r);
                compTrks.update();
            } catch (...) {
                compTrks.cancelUpdate();
                throw;
            }
        }
        transaction.commit();
    }
    setIndexOrKeyIndex(compTrks);
}

} // namespace tracks
