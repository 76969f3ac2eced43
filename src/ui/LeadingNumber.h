#pragma once

#include <string_view>

class QString;

namespace ui
{

// The value of the number a text begins with, as the numeric boxes and the tracks cells are read.
// Blanks, tabs and line feeds are skipped wherever they stand. Then an optional sign, digits with
// at most one decimal point and an optional exponent (E, either case, with its own sign), or a
// hexadecimal ("&H") or octal ("&O") number; reading stops at the first character that cannot
// continue the number. A text that does not begin with a number gives 0, so "3 abc" gives 3 and
// "abc" or "" give 0. A number beyond the range of a double gives an infinity of its sign; the
// caller refuses what its field cannot hold.
double leadingNumber(std::string_view text);
double leadingNumber(const QString& text);

} // namespace ui
