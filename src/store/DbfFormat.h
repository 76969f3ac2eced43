#pragma once

#include "CodePage.h"
#include "Schema.h"
#include "Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

// The dBASE III file layout. Byte offsets are from the start of the file (header) or of the
// 32-byte field descriptor. All integers are little-endian.
namespace dbf
{
inline constexpr int VersionOffset = 0;    // 0x03: dBASE III without memo
inline constexpr int UpdateYearOffset = 1; // years since 1900; some tools write two digits
inline constexpr int UpdateMonthOffset = 2;
inline constexpr int UpdateDayOffset = 3;
inline constexpr int RecordCountOffset = 4;   // uint32: records, deleted ones included
inline constexpr int HeaderLengthOffset = 8;  // uint16: where the first record starts
inline constexpr int RecordLengthOffset = 10; // uint16: deletion flag plus the fields
inline constexpr int LanguageOffset = 29;     // language driver: the code page
inline constexpr int HeaderSize = 32;

inline constexpr int FieldNameOffset = 0; // 11 bytes, zero padded
inline constexpr int FieldNameSize = 11;
inline constexpr int FieldTypeOffset = 11;
inline constexpr int FieldAddressOffset = 12; // 4 bytes some tools fill; never trusted
inline constexpr int FieldLengthOffset = 16;
inline constexpr int FieldDecimalsOffset = 17;
inline constexpr int DescriptorSize = 32;

inline constexpr std::uint8_t Version3 = 0x03;
inline constexpr std::uint8_t Version3Memo = 0x83;
inline constexpr int MaxDecimals = 15; // dBASE's limit for a number field
inline constexpr std::uint8_t Terminator = 0x0D;
inline constexpr std::uint8_t EndOfFile = 0x1A;
inline constexpr char LiveFlag = ' ';
inline constexpr char DeletedFlag = '*';
} // namespace dbf

struct FieldLayout {
    std::string name;
    char rawType = 'C';
    FieldType type = FieldType::Character; // other types are read as Character text
    int offset = 0;                        // within the record, after the deletion flag
    int width = 0;
    int decimals = 0;
    std::string unusable; // why the field can be neither read nor written; empty when it can
};

struct DbfLayout {
    std::uint8_t version = dbf::Version3;
    std::uint32_t statedRecords = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t language = 0;
    bool knownVersion = true; // 0x03, or 0x83 (with a memo file)
    std::vector<FieldLayout> fields;

    int fieldIndex(std::string_view name) const; // case ignored; -1 unknown
};

// Reads the header; a layout that cannot be used raises StoreError, a flaw that leaves the
// records readable adds a warning.
DbfLayout parseHeader(std::string_view bytes, std::uint64_t fileSize, const std::string& file,
                      std::vector<std::string>& warnings);

// A whole empty table file for a definition: header, descriptors, terminator, end marker.
std::string buildEmptyTable(const TableDef& def, const CodePage& codePage);

// The 32 header bytes with a new record count and today's date, keeping the rest of `old`.
std::string updatedHeader(std::string_view old, std::uint32_t records);

// Field values to and from their bytes. encodeField raises StoreError naming the field when the
// value cannot be held. Bytes that hold no value of the field's type (a number field holding
// "nan", a date of month 13, text that is not valid UTF-8) read as null, or with the undecodable
// bytes replaced, and `problem` (when given) is set to what was wrong; a blank field is null
// and no problem.
Value decodeField(const FieldLayout& field, std::string_view bytes, const CodePage& codePage,
                  std::string* problem = nullptr);
std::string encodeField(const FieldLayout& field, const Value& value, const CodePage& codePage,
                        const std::string& table);
// A character field's bytes without their trailing blanks and NULs: what decodeField decodes, and
// what a walk over many records decodes straight into its buffer.
std::string_view characterBytes(std::string_view bytes);

std::uint32_t readU32(std::string_view bytes, int offset);
std::uint16_t readU16(std::string_view bytes, int offset);

} // namespace store
