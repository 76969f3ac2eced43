/*
 * Looks up, measures, trims and converts artist names on their way between the screen and the
 * BANDS table. Lookups seek the name index and then walk the run of records whose names compare
 * equal, so they change the cursor's index and position. Text from the table is turned from UTF-8
 * into UTF-16 by a fast decoder that leaves anything unusual to Qt. A name to be stored can be cut
 * to the field's width, counted in bytes or characters according to the code page.
 */
#include "artists/BandNames.h"

#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/TextOrder.h"

#include <algorithm>

namespace artists
{

namespace sch = store::schema;

namespace
{

const std::string& bandNameField()
{
    static const std::string name(sch::bands::BandName);
    return name;
}

// Equal as the name index compares: accents count, letter case and trailing blanks do not.
bool sameIndexKey(const QString& a, const QString& b)
{
    return ui::compareText(a, b) == 0;
}

} // namespace

QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == QLatin1Char(' '))
        ++from;
    while (to > from && text[to - 1] == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

bool hasNonPrintable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return true;
    }
    return false;
}

QString firstCharacters(const QString& text, int count)
{
    qsizetype end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

bool seekBandName(store::Cursor& bands, const QString& name)
{
    bands.setIndex(sch::bands::NameIndex);
    bands.seek(store::SeekOp::Equal, name.toStdString());
    if (bands.noMatch())
        return false;
    // Kept because the loop moves the cursor off the first match; without it, a name spelled
    // differently from all its matches would leave the cursor past the run.
    const std::string first = bands.bookmark();
    for (; !bands.eof(); bands.moveNext()) {
        const QString found = QString::fromStdString(bands.text(bandNameField()));
        if (!sameIndexKey(found, name))
            break;
        if (found == name)
            return true;
    }
    bands.setBookmark(first);
    return true;
}

namespace
{

// Seeks the first record of the name's run and walks on until a name compares unequal. `utf8` must
// hold the same text as `name`: one is sought, the other compared.
bool nameTaken(store::Cursor& bands, const QString& name, const std::string& utf8,
               const std::string& except, bool onward)
{
    bands.setIndex(sch::bands::NameIndex);
    if (onward)
        bands.seekOnward(store::SeekOp::Equal, utf8);
    else
        bands.seek(store::SeekOp::Equal, utf8);
    if (bands.noMatch())
        return false;
    for (; !bands.eof(); bands.moveNext()) {
        if (!sameIndexKey(QString::fromStdString(bands.text(bandNameField())), name))
            break;
        // The excepted record does not end the walk, since another record with an equal name may
        // follow it.
        if (except.empty() || !bands.isAt(except))
            return true;
    }
    return false;
}

} // namespace

bool bandNameTaken(store::Cursor& bands, const QString& name, const std::string& except)
{
    return nameTaken(bands, name, name.toStdString(), except, false);
}

bool bandNameTakenInOrder(store::Cursor& bands, const QString& name, const std::string& utf8)
{
    return nameTaken(bands, name, utf8, {}, true);
}

std::size_t bandNameField(const store::Cursor& bands)
{
    const auto fields = bands.fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (store::sameName(fields[i].name, sch::bands::BandName))
            return i;
    throw store::StoreError("Table " + std::string(sch::Bands) + " has no field " +
                            std::string(sch::bands::BandName) + ".");
}

int bandNameWidth(const store::Cursor& bands)
{
    for (const store::FieldDef& f : bands.fields()) {
        if (store::sameName(f.name, sch::bands::BandName))
            return f.width;
    }
    // A missing field is not an error here, unlike above: the schema's width stands in.
    return sch::bands::NameWidth;
}

namespace
{

// Well-formed UTF-8 (what the engine reads, nearly always) straight into UTF-16 at `out`, which
// has room for as many units as the text has bytes. Answers the units written, or -1 at the
// first sequence that is not well formed.
qsizetype decodeWellFormed(std::string_view text, QChar* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    QChar* o = out;
    while (p < end) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            *o++ = QChar(static_cast<char16_t>(lead));
            ++p;
            continue;
        }
        int extra = 0;
        char32_t v = 0, least = 0;
        // C0 and C1 are left out because they could only begin an overlong form of a character
        // below 80 hex. `least` is the smallest value that needs this length.
        if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1, v = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2, v = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3, v = lead & 0x07, least = 0x10000;
        } else {
            return -1;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text does not lead past it.
        if (end - p <= extra)
            return -1;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return -1;
            v = (v << 6) | (p[k] & 0x3Fu);
        }
        if (v < least || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))
            return -1;
        p += extra + 1;
        if (v < 0x10000) {
            *o++ = QChar(static_cast<char16_t>(v));
        } else {
            // The pair carries the 20 bits left after subtracting: 1F600 becomes F600, whose upper
            // ten bits, 3D, give D83D and whose lower ten, 200, give DE00.
            v -= 0x10000;
            *o++ = QChar(static_cast<char16_t>(0xD800 + (v >> 10)));
            *o++ = QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return o - out;
}

} // namespace

void appendUtf8(QString& chars, std::string_view text)
{
    const auto size = static_cast<qsizetype>(text.size());
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) { // most names: no decoding
        chars.append(QLatin1StringView(text.data(), size));
        return;
    }
    // Decoded in place, without a string of its own: UTF-16 never takes more units than UTF-8
    // takes bytes. Anything not well formed is read as Qt reads it.
    const qsizetype at = chars.size();
    chars.resize(at + size);
    // Qt drops a byte order mark that begins the text.
    const qsizetype written =
        text.starts_with("\xEF\xBB\xBF") ? -1 : decodeWellFormed(text, chars.data() + at);
    // Cuts the block to what was decoded; after a failure that is its old length, so no
    // half-decoded text stays ahead of Qt's reading.
    chars.resize(at + std::max<qsizetype>(written, 0));
    if (written < 0)
        chars.append(QString::fromUtf8(text.data(), size));
}

QString fitBandName(const QString& name, const store::Cursor& bands)
{
    const int width = bandNameWidth(bands);
    if (!bands.codePage().isUtf8())
        return firstCharacters(name, width);
    qsizetype end = 0;
    int bytes = 0;
    while (end < name.size()) {
        const bool pair =
            name[end].isHighSurrogate() && end + 1 < name.size() && name[end + 1].isLowSurrogate();
        const char16_t u = name[end].unicode();
        // Bytes the character takes in UTF-8; a surrogate pair is one character of four.
        const int size = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // A character that does not fit whole ends the name: with a width of 5, "abcdé" would need
        // 6 bytes and is cut to "abcd".
        if (bytes + size > width)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return name.left(end);
}

} // namespace artists
