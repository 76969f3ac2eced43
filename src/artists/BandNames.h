#pragma once

#include "store/Cursor.h"

#include <QString>

#include <string>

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

// The width of the name field of the table the cursor is on.
int bandNameWidth(const store::Cursor& bands);

} // namespace artists
