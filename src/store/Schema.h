#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace store
{

// The catalogue's tables, fields and indexes, each named here once.

enum class FieldType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Character;
    int width = 0;
    int decimals = 0;
};

struct IndexDef {
    std::string name;
    std::string table;
    // Key fields, compared in this order; records with equal keys keep the order they were written.
    std::vector<std::string> fields;
};

struct TableDef {
    std::string name;
    std::vector<FieldDef> fields;
};

namespace schema
{

inline constexpr std::string_view Bands = "BANDS";
inline constexpr std::string_view Comps = "COMPS";
inline constexpr std::string_view CompTrks = "COMPTRKS";
inline constexpr std::string_view Countrys = "Countrys";

namespace bands
{
inline constexpr std::string_view BandKey = "BANDKEY";
inline constexpr std::string_view BandName = "BANDNAME";
inline constexpr std::string_view BandDtls = "BANDDTLS";
inline constexpr std::string_view BandCntry = "BANDCNTRY";
inline constexpr std::string_view Link1Key = "LINK1KEY";
inline constexpr std::string_view Link1Dtls = "LINK1DTLS";
inline constexpr std::string_view KeyIndex = "BANDSKEY";
inline constexpr std::string_view NameIndex = "BANDSNAM";
inline constexpr int KeyWidth = 10;
inline constexpr int NameWidth = 40;
} // namespace bands

namespace comps
{
inline constexpr std::string_view CompKey = "COMPKEY";
inline constexpr std::string_view CompName = "COMPNAME";
inline constexpr std::string_view CompDtls = "COMPDTLS";
inline constexpr std::string_view CompFmt = "COMPFMT";
inline constexpr std::string_view CompTracks = "COMPTRACKS";
inline constexpr std::string_view CompBands = "COMPBANDS";
inline constexpr std::string_view CompYear = "COMPYEAR";
inline constexpr std::string_view CompNotes = "COMPNOTES";
inline constexpr std::string_view CompLoc = "COMPLOC";
inline constexpr std::string_view KeyIndex = "COMPSKEY";
inline constexpr std::string_view NameIndex = "COMPSNAM";
inline constexpr int KeyWidth = 10;
} // namespace comps

namespace comptrks
{
inline constexpr std::string_view CompKey = "COMPKEY";
inline constexpr std::string_view BandKey1 = "BANDKEY1";
inline constexpr std::string_view BandCol1 = "BANDCOL1";
inline constexpr std::string_view BandKey2 = "BANDKEY2";
inline constexpr std::string_view BandCol2 = "BANDCOL2";
inline constexpr std::string_view BandKey3 = "BANDKEY3";
inline constexpr std::string_view BandTracks = "BANDTRACKS";
inline constexpr std::string_view KeyIndex = "COMPTKEY";
inline constexpr std::string_view NameIndex = "Comptnam";
// "COMPTBA" followed by the artist's place, 1 to 3.
inline constexpr std::string_view BandIndexPrefix = "COMPTBA";
} // namespace comptrks

namespace countrys
{
inline constexpr std::string_view CntryKey = "CNTRYKEY";
inline constexpr std::string_view CntryName = "CNTRYNAME";
inline constexpr std::string_view NameIndex = "cntrynam";
} // namespace countrys

// Every table of a new catalogue, with its fields in file order.
const std::vector<TableDef>& tables();
// Every index the engine keeps.
const std::vector<IndexDef>& indexes();

const TableDef* findTable(std::string_view name); // case ignored; nullptr when unknown
std::vector<const IndexDef*> indexesOf(std::string_view table); // case ignored

} // namespace schema

// Letter case ignored, ASCII only (table, field and index names are ASCII).
bool sameName(std::string_view a, std::string_view b);

} // namespace store
