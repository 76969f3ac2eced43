/*
 * Holds the fixed description of the catalogue's tables and indexes and finds entries by name.
 * Both lists are built on first use from the names and widths in the header and stay unchanged
 * afterwards, so the pointers handed out by findTable and indexesOf remain good while the program
 * runs. Lookups go through sameName, so "comptrks" finds the entry "COMPTRKS".
 */
#include "Schema.h"

#include <algorithm>
#include <cctype>

namespace store
{

bool sameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is defined only for unsigned char values and EOF, so a negative char has
               // to be converted first.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

namespace schema
{

namespace
{
FieldDef text(std::string_view name, int width)
{
    return {std::string(name), FieldType::Character, width, 0};
}
FieldDef number(std::string_view name, int width)
{
    return {std::string(name), FieldType::Numeric, width, 0};
}
IndexDef index(std::string_view name, std::string_view table, std::string_view field)
{
    return {std::string(name), std::string(table), {std::string(field)}};
}
} // namespace

const std::vector<TableDef>& tables()
{
    // checkFields in Table.cpp holds opened files against these types and widths: a width changed
    // here makes existing tables refuse writes.
    static const std::vector<TableDef> defs = {
        {std::string(Bands),
         {text(bands::BandKey, bands::KeyWidth), text(bands::BandName, bands::NameWidth),
          text(bands::BandDtls, 80), text(bands::BandCntry, 2), text(bands::Link1Key, 10),
          text(bands::Link1Dtls, 2)}},
        {std::string(Comps),
         {text(comps::CompKey, comps::KeyWidth), text(comps::CompName, 60),
          text(comps::CompDtls, 80), text(comps::CompFmt, 4), number(comps::CompTracks, 2),
          number(comps::CompBands, 2), number(comps::CompYear, 4), text(comps::CompNotes, 80),
          text(comps::CompLoc, 1)}},
        {std::string(CompTrks),
         {text(comptrks::CompKey, comps::KeyWidth), text(comptrks::BandKey1, bands::KeyWidth),
          text(comptrks::BandCol1, 1), text(comptrks::BandKey2, bands::KeyWidth),
          text(comptrks::BandCol2, 1), text(comptrks::BandKey3, bands::KeyWidth),
          number(comptrks::BandTracks, 3)}},
        {std::string(Countrys), {text(countrys::CntryKey, 2), text(countrys::CntryName, 30)}},
    };
    return defs;
}

const std::vector<IndexDef>& indexes()
{
    // The two COMPTRKS entries KeyIndex and NameIndex share the key field CompKey, so both names
    // give the same order.
    static const std::vector<IndexDef> defs = {
        index(bands::KeyIndex, Bands, bands::BandKey),
        index(bands::NameIndex, Bands, bands::BandName),
        index(comps::KeyIndex, Comps, comps::CompKey),
        index(comps::NameIndex, Comps, comps::CompName),
        index(comptrks::KeyIndex, CompTrks, comptrks::CompKey),
        index(comptrks::NameIndex, CompTrks, comptrks::CompKey),
        index(std::string(comptrks::BandIndexPrefix) + "1", CompTrks, comptrks::BandKey1),
        index(std::string(comptrks::BandIndexPrefix) + "2", CompTrks, comptrks::BandKey2),
        index(std::string(comptrks::BandIndexPrefix) + "3", CompTrks, comptrks::BandKey3),
        index(countrys::NameIndex, Countrys, countrys::CntryName),
    };
    return defs;
}

const TableDef* findTable(std::string_view name)
{
    for (const auto& t : tables())
        if (sameName(t.name, name))
            return &t;
    return nullptr;
}

std::vector<const IndexDef*> indexesOf(std::string_view table)
{
    // Stays empty for an unknown table.
    std::vector<const IndexDef*> out;
    for (const auto& i : indexes())
        if (sameName(i.table, table))
            out.push_back(&i);
    return out;
}

} // namespace schema
} // namespace store
