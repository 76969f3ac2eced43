#pragma once

#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/TextColumn.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace artists
{

// Leading and trailing blanks removed (blanks only: a tab stays).
QString trimBlanks(const QString& text);

// True when the text holds a character outside the printable range, codes 32 to 126.
bool hasNonPrintable(const QString& text);

// The first `count` characters of the text (a character outside the basic plane counts once).
QString firstCharacters(const QString& text, int count);

// Sets BANDSNAM and seeks the name as the index compares it (accents count, letter case and
// trailing blanks do not). Where several records match, the one spelled exactly so is preferred,
// else the first. Answers whether one was found; the cursor stands on it.
bool seekBandName(store::Cursor& bands, const QString& name);

// Whether any record bears the name (as the index compares it) other than the record of the
// bookmark `except` ("" for none).
bool bandNameTaken(store::Cursor& bands, const QString& name, const std::string& except = {});
// The same (no record excepted), for a caller that holds the name in UTF-8 as well and asks for
// names in the index's order (Cursor::seekOnward).
bool bandNameTakenInOrder(store::Cursor& bands, const QString& name, const std::string& utf8);

// The number of the name field of the table the cursor is on, as fields() lists it; StoreError
// when it has none.
std::size_t bandNameField(const store::Cursor& bands);

// Calls each(name) with every BANDNAME in BANDSNAM order (null as ""), read into one buffer: a
// million names, no allocation each. While the table stays as it was, from the names the walk
// before kept (store::Cursor::textColumn), reading no record. The cursor ends past the last one.
template <typename Each> void forEachBandName(store::Cursor& bands, Each each)
{
    const std::size_t field = bandNameField(bands);
    bands.setIndex(store::schema::bands::NameIndex);
    if (const std::shared_ptr<const store::TextColumn> names = bands.textColumn(field)) {
        for (std::size_t row = 0; row < names->size(); ++row)
            each(names->text(row));
        return;
    }
    std::string name;
    for (; !bands.eof(); bands.moveNext()) {
        name.clear();
        bands.appendText(field, name);
        each(std::string_view(name));
    }
}

// Appends UTF-8 text (a name as the engine reads it) to a block of characters.
void appendUtf8(QString& chars, std::string_view text);

// The width of the name field of the table the cursor is on.
int bandNameWidth(const store::Cursor& bands);

// The name as the name field stores it: its first characters that fit the field's width, which
// in a UTF-8 table counts bytes (cut at a character's boundary).
QString fitBandName(const QString& name, const store::Cursor& bands);

} // namespace artists
