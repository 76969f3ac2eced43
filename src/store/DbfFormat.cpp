/*
 * Translates between the bytes of a dBASE III table and the program's own layout and values.
 * parseHeader turns the start of a file into a DbfLayout, parsing one descriptor at a time and
 * working out where each field lies in a record. decodeField and encodeField then use such a
 * FieldLayout to read or write the bytes of one field, while buildEmptyTable and updatedHeader
 * produce header bytes. Reading is lenient, with odd content becoming a null or a warning where it
 * can; writing refuses with StoreError. Nothing here touches a file or keeps state between calls,
 * so the caller does the reading and writing.
 */
#include "DbfFormat.h"

#include "StoreError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace store
{

// Little-endian whatever the machine: bytes 10 27 00 00 (hex) give 0x2710, or 10000. The caller
// must make sure that b holds four bytes from o on.
std::uint32_t readU32(std::string_view b, int o)
{
    // Going through unsigned char matters where char is signed: a byte such as 0x80 would
    // otherwise widen to a negative number and set all the higher bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[o])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
}

std::uint16_t readU16(std::string_view b, int o)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[o]) |
                                      static_cast<unsigned char>(b[o + 1]) << 8);
}

namespace
{

// Overwrites four bytes in place, low byte first, the inverse of readU32. The string must already
// reach past o + 3, since nothing is appended.
void putU32(std::string& b, int o, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[o + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU16(std::string& b, int o, std::uint16_t v)
{
    b[o] = static_cast<char>(v & 0xFF);
    b[o + 1] = static_cast<char>(v >> 8);
}

// Puts today's local date into the header as three single bytes. For 2024 the year byte is 124.
// The header must already have its full fixed size.
void stampDate(std::string& header)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the tm declared here, so other threads converting times do not share its
    // result.
    localtime_r(&now, &tm);
    header[dbf::UpdateYearOffset] = static_cast<char>(tm.tm_year); // years since 1900
    header[dbf::UpdateMonthOffset] = static_cast<char>(tm.tm_mon + 1);
    header[dbf::UpdateDayOffset] = static_cast<char>(tm.tm_mday);
}

// Strips NULs as well as blanks, at both ends, because unwritten fields may hold either. The
// result is a view into s and is valid only as long as the caller's bytes are.
std::string_view trimBlanks(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0'))
        --e;
    return s.substr(b, e - b);
}

std::string hexByte(std::uint8_t b)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    return std::string("0x") + Hex[b >> 4] + Hex[b & 0xF];
}

// The month must be 1 to 12, as it indexes the array; decodeField checks that first. 2000 is a
// leap year and 1900 is not.
int daysIn(int year, int month)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

// A dBASE number: blanks, an optional sign, digits with at most one decimal point. Nothing
// else: no exponent, no comma, no "nan".
bool isPlainNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            digits = true;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // At least one digit is required, so "", "-" and "." are refused, while "5." and ".5" pass.
    return digits;
}

std::string fieldName(const std::string& table, const FieldLayout& f)
{
    return "field " + f.name + " of table " + table;
}

} // namespace

// A linear search in file order. parseHeader lets two fields of one name through, and then the
// first is the one found by name.
int DbfLayout::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (sameName(fields[i].name, name))
            return static_cast<int>(i);
    return -1;
}

namespace
{

// One field descriptor (the number-th) as a field, all but its offset.
FieldLayout parseDescriptor(std::string_view d, std::size_t number, std::uint8_t version,
                            const std::string& file, std::vector<std::string>& warnings)
{
    // Builds the exception without throwing it, so that the throw stands visibly at each place
    // where parsing ends.
    const auto broken = [&](const std::string& why) {
        return StoreError("Cannot open table \"" + file + "\": " + why);
    };
    FieldLayout f;
    const std::string_view rawName = d.substr(dbf::FieldNameOffset, dbf::FieldNameSize);
    // The name ends at its first NUL, and bytes after that are ignored. When there is no NUL, find
    // gives npos and min falls back to the full size of the name area.
    f.name = std::string(rawName.substr(0, std::min(rawName.find('\0'), rawName.size())));
    while (!f.name.empty() && f.name.back() == ' ')
        f.name.pop_back();
    if (f.name.empty())
        throw broken("field descriptor " + std::to_string(number) + " has no name.");
    for (char ch : f.name)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            throw broken("field descriptor " + std::to_string(number) + " has an unreadable name.");
    f.rawType =
        static_cast<char>(std::toupper(static_cast<unsigned char>(d[dbf::FieldTypeOffset])));
    f.width = static_cast<unsigned char>(d[dbf::FieldLengthOffset]);
    f.decimals = static_cast<unsigned char>(d[dbf::FieldDecimalsOffset]);
    switch (f.rawType) {
    case 'C':
        f.type = FieldType::Character;
        // Some tools keep wide character fields' high length byte in the decimals place.
        if (f.decimals != 0 && version == dbf::Version3) {
            // A width byte of 44 with 1 in the decimals place makes 44 + 256 = 300. Decimals are
            // then cleared, since they were part of the width.
            f.width += f.decimals * 256;
            f.decimals = 0;
        }
        break;
    case 'N':
    case 'F':
        f.type = FieldType::Numeric;
        break;
    case 'D':
        f.type = FieldType::Date;
        break;
    case 'L':
        f.type = FieldType::Logical;
        break;
    case 'M': // a block number in the .dbt file; the table says what it makes of it
        f.type = FieldType::Character;
        break;
    // An unknown type does not stop the table from opening: its width is still known, so the
    // fields after it keep their right offsets, and its raw bytes are shown as text.
    default:
        f.type = FieldType::Character;
        warnings.push_back(file + ": field " + f.name + " has type '" +
                           printable(std::string(1, f.rawType)) + "', read as plain text.");
        break;
    }
    // A width of 0 is refused outright; encodeField relies on this when it sets the first byte of
    // a logical field.
    if (f.width == 0)
        throw broken("field " + f.name + " has a width of 0.");
    // Such a field stays in the layout, because its bytes still take up room in the record. The
    // text in unusable makes decodeField return null and encodeField throw, while the other fields
    // work as usual.
    if (f.type == FieldType::Numeric && (f.decimals > f.width || f.decimals > dbf::MaxDecimals)) {
        f.unusable =
            "field " + f.name + " has " + std::to_string(f.decimals) + " decimals, more than " +
            (f.decimals > f.width ? "its width of " + std::to_string(f.width)
                                  : "dBASE allows (" + std::to_string(dbf::MaxDecimals) + ")");
        warnings.push_back(file + ": " + f.unusable + "; it can be neither read nor written.");
    }
    return f;
}

} // namespace

// Here bytes is the beginning of the file and fileSize the length of the whole file. What leaves
// the record layout unknown throws StoreError; what can be read around is added to warnings, and
// parsing goes on.
DbfLayout parseHeader(std::string_view bytes, std::uint64_t fileSize, const std::string& file,
                      std::vector<std::string>& warnings)
{
    auto broken = [&](const std::string& why) {
        return StoreError("Cannot open table \"" + file + "\": " + why);
    };
    if (bytes.size() < dbf::HeaderSize)
        throw broken("the file is too short to be a dBASE table.");
    DbfLayout layout;
    layout.version = static_cast<std::uint8_t>(bytes[dbf::VersionOffset]);
    // Only the low three bits decide whether the format is readable. 0x43 passes with a warning,
    // as its low bits are 011, while 0x30 is refused, as its low bits are 000.
    if ((layout.version & 0x07) != 0x03)
        throw broken("it is not a dBASE III table (version byte " + std::to_string(layout.version) +
                     ").");
    if (layout.version != dbf::Version3 && layout.version != dbf::Version3Memo) {
        layout.knownVersion = false;
        warnings.push_back(file + ": the version byte " + hexByte(layout.version) +
                           " is not one this program knows; read as a dBASE III table.");
    }
    // The count is only what the header states; it is not compared with the file size here, hence
    // the name statedRecords.
    layout.statedRecords = readU32(bytes, dbf::RecordCountOffset);
    layout.headerLength = readU16(bytes, dbf::HeaderLengthOffset);
    layout.recordLength = readU16(bytes, dbf::RecordLengthOffset);
    layout.language = static_cast<std::uint8_t>(bytes[dbf::LanguageOffset]);

    if (layout.recordLength == 0)
        throw broken("the header gives a record length of 0.");
    // The smallest length accepted is the fixed header and one byte for the terminator. A table
    // without fields gets past this check and is refused after the loop.
    if (layout.headerLength < dbf::HeaderSize + 1)
        throw broken("the header length " + std::to_string(layout.headerLength) + " is too small.");
    if (layout.headerLength > fileSize)
        throw broken("the header length " + std::to_string(layout.headerLength) +
                     " runs past the end of the file.");

    // Descriptors run until the terminator or the stated header length, whichever comes first.
    std::size_t at = dbf::HeaderSize;
    bool terminated = false;
    // Offsets come from adding up widths, not from the address stored in the descriptor. Fields 10
    // and 5 wide start at 1 and 11 and leave offset at 16, the smallest record length that can
    // hold them.
    int offset = 1; // after the deletion flag
    while (at < layout.headerLength && at < bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[at]) == dbf::Terminator) {
            terminated = true;
            break;
        }
        // Checked against both limits before substr, so that a descriptor is never parsed from a
        // partial piece or from record data.
        if (at + dbf::DescriptorSize > layout.headerLength ||
            at + dbf::DescriptorSize > bytes.size())
            throw broken("a field descriptor runs past the header (header length " +
                         std::to_string(layout.headerLength) + ").");
        FieldLayout f = parseDescriptor(bytes.substr(at, dbf::DescriptorSize),
                                        layout.fields.size() + 1, layout.version, file, warnings);
        f.offset = offset;
        offset += f.width;
        // Checked after each field, so a field accepted into the layout lies wholly inside the
        // record.
        if (offset > layout.recordLength)
            throw broken("field " + f.name + " runs past the record length " +
                         std::to_string(layout.recordLength) + ".");
        layout.fields.push_back(std::move(f));
        at += dbf::DescriptorSize;
    }
    if (layout.fields.empty())
        throw broken("the table has no fields.");
    // With two 32-byte descriptors after a 32-byte header, at is 96. If the stated length is also
    // 96 and byte 96 is the terminator, the length becomes 97. Without this, each record would be
    // read one byte too early.
    if (!terminated && at < bytes.size() &&
        static_cast<std::uint8_t>(bytes[at]) == dbf::Terminator) {
        // The terminator stands just past the stated length: the length is off by one.
        warnings.push_back(file + ": the header length is one byte short; records are read from "
                                  "after the terminator.");
        layout.headerLength = static_cast<std::uint16_t>(at + 1);
        terminated = true;
    }
    if (!terminated)
        warnings.push_back(file +
                           ": the field descriptors are not followed by the 0x0D terminator.");
    // Extra bytes at the end of a record do no harm to the fields, whose offsets are counted from
    // the front, so this is only a warning.
    if (offset < layout.recordLength)
        warnings.push_back(file + ": records are " + std::to_string(layout.recordLength) +
                           " bytes, longer than their fields (" + std::to_string(offset) + ").");
    return layout;
}

// Gives the complete bytes of a table without records: header, descriptors, terminator and
// end-of-file mark. Both the header length and the record length must fit in 16 bits, as that is
// all the header has for them.
std::string buildEmptyTable(const TableDef& def, const CodePage& codePage)
{
    const std::size_t headerLength = dbf::HeaderSize + def.fields.size() * dbf::DescriptorSize + 1;
    // Starting from NULs leaves the header bytes not set below at 0 and ends short field names
    // with a NUL.
    std::string h(headerLength, '\0');
    h[dbf::VersionOffset] = static_cast<char>(dbf::Version3);
    stampDate(h);
    // The 1 is the deletion flag in front of the fields, which parseHeader also counts.
    int recordLength = 1;
    for (const auto& f : def.fields)
        recordLength += f.width;
    putU32(h, dbf::RecordCountOffset, 0);
    putU16(h, dbf::HeaderLengthOffset, static_cast<std::uint16_t>(headerLength));
    putU16(h, dbf::RecordLengthOffset, static_cast<std::uint16_t>(recordLength));
    h[dbf::LanguageOffset] = static_cast<char>(codePage.languageByte());
    int offset = 1;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const auto& f = def.fields[i];
        const std::size_t d = dbf::HeaderSize + i * dbf::DescriptorSize;
        // At most one byte less than the name area is copied, so a NUL always follows the name; a
        // longer name is cut.
        std::memcpy(&h[d + dbf::FieldNameOffset], f.name.data(),
                    std::min<std::size_t>(f.name.size(), dbf::FieldNameSize - 1));
        h[d + dbf::FieldTypeOffset] = static_cast<char>(f.type);
        putU32(h, static_cast<int>(d) + dbf::FieldAddressOffset,
               static_cast<std::uint32_t>(offset));
        h[d + dbf::FieldLengthOffset] = static_cast<char>(f.width);
        h[d + dbf::FieldDecimalsOffset] = static_cast<char>(f.decimals);
        offset += f.width;
    }
    // The terminator is the last byte counted in headerLength. The end-of-file mark added next
    // lies beyond it, where the first record would begin.
    h[headerLength - 1] = static_cast<char>(dbf::Terminator);
    h += static_cast<char>(dbf::EndOfFile);
    return h;
}

// Returns only the fixed part of the header, without descriptors, to be written over the start of
// the file. Bytes other than the count and the date are kept from old, which must hold at least
// the fixed header.
std::string updatedHeader(std::string_view old, std::uint32_t records)
{
    std::string h(old.substr(0, dbf::HeaderSize));
    putU32(h, dbf::RecordCountOffset, records);
    stampDate(h);
    return h;
}

// Drops blanks and NULs at the end only; leading blanks belong to the text. The result is a view
// into the given bytes.
std::string_view characterBytes(std::string_view bytes)
{
    std::size_t e = bytes.size();
    // Wide fields are mostly blank: eight blanks (or NULs) at a time.
    constexpr std::uint64_t Blanks = 0x2020202020202020ULL;
    for (std::uint64_t v = 0; e >= 8; e -= 8) {
        // memcpy reads eight bytes from any alignment. Byte order does not matter, as the patterns
        // compared with are eight equal bytes. For "Smith" in a 20-byte field, e goes from 20 to
        // 12, the next group holds the "h", and the byte loop brings e to 5. A group mixing blanks
        // and NULs also falls to the byte loop, which gives the same result.
        std::memcpy(&v, bytes.data() + e - 8, 8);
        if (v != Blanks && v != 0)
            break;
    }
    while (e > 0 && (bytes[e - 1] == ' ' || bytes[e - 1] == '\0'))
        --e;
    return bytes.substr(0, e);
}

// Never throws for bad content itself: an unreadable number or date becomes null and the reason
// goes to problem, if given. problem is set only when something is wrong and is not cleared
// otherwise, so a caller reusing a string must empty it first.
Value decodeField(const FieldLayout& field, std::string_view bytes, const CodePage& codePage,
                  std::string* problem)
{
    // No problem is reported here, because parseDescriptor has already warned about the field once
    // for the whole table.
    if (!field.unusable.empty())
        return Value();
    auto bad = [&](const char* what) {
        if (problem)
            *problem = "\"" + printable(bytes) + "\" " + what;
        return Value();
    };
    switch (field.type) {
    case FieldType::Character: {
        const std::string_view text = characterBytes(bytes);
        bool replaced = false;
        // Unlike a bad number or date, text with undecodable bytes is still returned, with
        // replacements, and the problem is reported beside it.
        Value v(codePage.decode(text, &replaced));
        if (replaced && problem)
            *problem = "\"" + printable(text) + "\" holds bytes that are not UTF-8";
        return v;
    }
    case FieldType::Numeric: {
        if (bytes.find_first_not_of('\0') == std::string_view::npos)
            return Value(); // never written
        std::size_t b = 0, e = bytes.size();
        // Only blanks are trimmed here. A NUL among the digits stays in t and makes isPlainNumber
        // refuse it.
        while (b < e && bytes[b] == ' ')
            ++b;
        while (e > b && bytes[e - 1] == ' ')
            --e;
        const std::string_view t = bytes.substr(b, e - b);
        if (t.empty() || t.find_first_not_of('*') == std::string_view::npos)
            return Value(); // blank, or dBASE's mark of a number that did not fit
        if (!isPlainNumber(t))
            return bad("is not a number");
        double v = 0;
        // from_chars does not accept a leading "+", which isPlainNumber allows, so it is stepped
        // over. Unlike strtod, from_chars also ignores the locale's decimal point.
        const char* first = t.data() + (t[0] == '+' ? 1 : 0);
        const auto r = std::from_chars(first, t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            return bad("is not a number");
        return Value(v);
    }
    case FieldType::Date: {
        const std::string_view t = trimBlanks(bytes);
        if (t.empty() || t == "00000000")
            return Value();
        if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string_view::npos)
            return bad("is not a date");
        // stoi cannot throw here, as t is known to be eight digits. "20240229" gives "2024-02-29",
        // while "20230229" is reported, as that February has 28 days.
        const int year = std::stoi(std::string(t.substr(0, 4)));
        const int month = std::stoi(std::string(t.substr(4, 2)));
        const int day = std::stoi(std::string(t.substr(6, 2)));
        if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
            return bad("is not a date");
        return Value(std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" +
                     std::string(t.substr(6, 2)));
    }
    case FieldType::Logical: {
        const std::string_view t = trimBlanks(bytes);
        if (t.empty())
            return Value();
        // Only the first character counts. Anything else, such as the "?" that encodeField writes
        // for an empty text, reads as null without a problem being reported.
        switch (std::toupper(static_cast<unsigned char>(t[0]))) {
        case 'T':
        case 'Y':
            return Value("T");
        case 'F':
        case 'N':
            return Value("F");
        default:
            return Value();
        }
    }
    }
    return Value();
}

namespace
{

std::string encodeText(const FieldLayout& field, const Value& value, const CodePage& codePage,
                       const std::string& table)
{
    const auto width = static_cast<std::size_t>(field.width);
    const std::string text = value.toText();
    auto bytes = codePage.encode(text);
    // Encoding again as UTF-8 only serves to choose the message: if that fails too, the text
    // itself is malformed; if it works, the table's code page lacks a character.
    if (!bytes && !CodePage::byNumber(65001)->encode(text))
        throw StoreError("The value \"" + printable(text) + "\" for " + fieldName(table, field) +
                         " is not valid UTF-8 text.");
    if (!bytes)
        throw StoreError("The value \"" + printable(text) + "\" for " + fieldName(table, field) +
                         " holds a character that the table's code page cannot store.");
    // Text that is too long is refused, not cut. In a UTF-8 table, four "é" take 8 bytes and do
    // not fit a field of width 5.
    if (bytes->size() > width) {
        // In UTF-8 a character may take several bytes: the limit is in bytes there.
        const std::string limit = codePage.number() == 65001
                                      ? std::to_string(width) +
                                            " bytes in UTF-8, the table's code page; this text "
                                            "takes " +
                                            std::to_string(bytes->size())
                                      : std::to_string(width) + " characters";
        throw StoreError("The value \"" + printable(text) + "\" is too long for " +
                         fieldName(table, field) + " (at most " + limit + ").");
    }
    bytes->resize(width, ' ');
    return *bytes;
}

std::string encodeNumber(const FieldLayout& field, const Value& value, const std::string& table)
{
    const auto width = static_cast<std::size_t>(field.width);
    double v = 0;
    if (value.isNumber()) {
        v = value.number();
    } else {
        const std::string t(trimBlanks(value.text()));
        if (t.empty())
            return std::string(width, ' ');
        // The whole text must be used up, so "12abc" is refused. from_chars also takes "1e3",
        // "inf" and "nan"; the first is written out in full below, and the other two are caught by
        // the finite check.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            throw StoreError("The value \"" + printable(value.text()) + "\" for " +
                             fieldName(table, field) + " is not a number.");
    }
    if (!std::isfinite(v))
        throw StoreError("The value for " + fieldName(table, field) + " is not a finite number.");
    if (std::fabs(v) >= 1e300)
        throw StoreError("The number " + formatNumber(v) + " does not fit " +
                         fieldName(table, field) + " (" + std::to_string(width) +
                         " characters wide).");
    // Bounded by the field: a number that needs more digits than the field has is refused
    // before it is formatted, and the text is measured before it is made.
    const double limit = std::pow(10.0, field.width);
    if (std::fabs(v) >= limit)
        throw StoreError("The number " + formatNumber(v) + " does not fit " +
                         fieldName(table, field) + " (" + std::to_string(width) +
                         " characters wide).");
    const double scale = std::pow(10.0, field.decimals);
    // With 2 decimals, -0.004 scales to -0.4 and rounds to zero, so it is written as "0.00"
    // without a sign.
    if (std::round(v * scale) == 0)
        v = 0; // no "-0"
    std::string s(width, ' ');
    // to_chars is given exactly the field's width and reports an error instead of writing past it.
    // The fixed format keeps exponents out, which isPlainNumber would refuse on reading.
    const auto r =
        std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, field.decimals);
    if (r.ec != std::errc())
        throw StoreError("The number " + formatNumber(v) + " does not fit " +
                         fieldName(table, field) + " (" + std::to_string(width) +
                         " characters wide).");
    // Right-aligned, as dBASE writes numbers.
    const auto n = static_cast<std::size_t>(r.ptr - s.data());
    // The number stands at the left with blanks behind it; rotating by its length brings the
    // blanks to the front. "1.50" in a width of 7 becomes three blanks and "1.50".
    std::rotate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), s.end());
    return s;
}

} // namespace

// Returns exactly field.width bytes, so the result can be put at the field's offset without
// disturbing its neighbours, or throws StoreError. A null is written as blanks for all types.
std::string encodeField(const FieldLayout& field, const Value& value, const CodePage& codePage,
                        const std::string& table)
{
    const auto width = static_cast<std::size_t>(field.width);
    if (!field.unusable.empty())
        throw StoreError("Cannot write " + fieldName(table, field) + ": " + field.unusable + ".");
    if (value.isNull())
        return std::string(width, ' ');
    switch (field.type) {
    case FieldType::Character:
        return encodeText(field, value, codePage, table);
    case FieldType::Numeric:
        return encodeNumber(field, value, table);
    case FieldType::Date: {
        // Copied into a string in the same expression, because trimBlanks returns a view that must
        // not outlive the text it points into.
        std::string t(trimBlanks(value.toText()));
        std::string digits;
        for (char ch : t)
            if (ch != '-')
                digits += ch;
        if (digits.empty())
            return std::string(width, ' ');
        // "2024-03-05" and "20240305" both give "20240305". A date field of a width other than 8
        // can be read but takes no value other than blanks.
        if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos ||
            width != 8)
            throw StoreError("The value \"" + printable(t) + "\" for " + fieldName(table, field) +
                             " is not a date (YYYY-MM-DD).");
        return digits;
    }
    case FieldType::Logical: {
        std::string t(trimBlanks(value.toText()));
        // Stays "?" only for text that is empty after trimming, which decodeField reads back as
        // null.
        char c = '?';
        // Numbers are judged by value, not by their first digit: 0.5 is true, though its text
        // begins with "0".
        if (value.isNumber())
            c = value.number() != 0 ? 'T' : 'F';
        else if (!t.empty())
            switch (std::toupper(static_cast<unsigned char>(t[0]))) {
            case 'T':
            case 'Y':
            case '1':
                c = 'T';
                break;
            case 'F':
            case 'N':
            case '0':
                c = 'F';
                break;
            default:
                throw StoreError("The value \"" + printable(t) + "\" for " +
                                 fieldName(table, field) + " is not true or false.");
            }
        std::string s(width, ' ');
        s[0] = c;
        return s;
    }
    }
    return std::string(width, ' ');
}

} // namespace store
