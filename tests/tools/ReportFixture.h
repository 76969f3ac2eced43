#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <initializer_list>
#include <string>
#include <utility>

// A small catalogue that holds one of each thing the relations check finds, and enough to order
// every report: the reports and the check are compared with their expected texts over it.
//
//   artists  0000000001 "Café Tacuba" (ES), 0000000002 "CAFE TACUBA" (a possible duplicate),
//            0000000003 "Queen" (a country key that names none; details with a comma and quotes),
//            0000000004 "Yes" (details that HTML must escape), 0000000005 "Nobody" (on no row)
//   BEST88   three rows, totals right; MIX: no conjunction before artist 2, a code that is none,
//            a key that names no artist, totals wrong; SOLO: Yes with Yes (one row, counted once);
//            EMPTY: no rows; and one row under the key GONE, which names no compilation.
namespace reportfixture
{

using Fields = std::initializer_list<std::pair<const char*, store::Value>>;

inline void add(store::Cursor& cursor, Fields fields)
{
    cursor.addNew();
    for (const auto& [name, value] : fields)
        cursor.setField(name, value);
    cursor.update();
}

inline void build(const std::string& folder)
{
    store::createCatalogue(folder);
    auto db = store::Catalogue::open(folder);
    store::Transaction t(*db);
    auto countries = db->openTable("Countrys");
    add(*countries, {{"CNTRYKEY", "ES"}, {"CNTRYNAME", "Spain"}});
    add(*countries, {{"CNTRYKEY", "NO"}, {"CNTRYNAME", "Norway"}});
    auto bands = db->openTable("BANDS");
    add(*bands, {{"BANDKEY", "0000000001"},
                 {"BANDNAME", "Café Tacuba"},
                 {"BANDDTLS", "Mexican rock"},
                 {"BANDCNTRY", "ES"}});
    add(*bands, {{"BANDKEY", "0000000002"}, {"BANDNAME", "CAFE TACUBA"}});
    add(*bands, {{"BANDKEY", "0000000003"},
                 {"BANDNAME", "Queen"},
                 {"BANDDTLS", "London, 1970 \"the\" band"},
                 {"BANDCNTRY", "XX"}});
    add(*bands,
        {{"BANDKEY", "0000000004"}, {"BANDNAME", "Yes"}, {"BANDDTLS", "<b>prog</b> & more"}});
    add(*bands, {{"BANDKEY", "0000000005"}, {"BANDNAME", "Nobody"}});
    auto comps = db->openTable("COMPS");
    auto comp = [&](const char* key, const char* name, int year, const char* format, int tracks,
                    int bandCount) {
        add(*comps, {{"COMPKEY", key},
                     {"COMPNAME", name},
                     {"COMPYEAR", year},
                     {"COMPFMT", format},
                     {"COMPTRACKS", tracks},
                     {"COMPBANDS", bandCount}});
    };
    comp("BEST88", "Best of 1988", 1988, "CD", 6, 3);
    comp("MIX", "Mixed Up", 1990, "LP", 9, 2);
    comp("SOLO", "Solo Singles", 1975, "MC", 5, 2);
    comp("EMPTY", "Empty Shelf", 2001, "CD", 0, 0);
    auto rows = db->openTable("COMPTRKS");
    auto row = [&](const char* comp, const char* k1, const char* c1, const char* k2, const char* c2,
                   const char* k3, int tracks) {
        add(*rows, {{"COMPKEY", comp},
                    {"BANDKEY1", k1},
                    {"BANDCOL1", c1},
                    {"BANDKEY2", k2},
                    {"BANDCOL2", c2},
                    {"BANDKEY3", k3},
                    {"BANDTRACKS", tracks}});
    };
    row("BEST88", "0000000001", "F", "0000000003", "W", "0000000004", 3);
    row("BEST88", "0000000003", "", "", "", "", 2);
    row("BEST88", "0000000004", "&", "0000000002", "", "", 1);
    row("MIX", "0000000003", "", "0000000004", "", "", 2);
    row("MIX", "0000000001", "X", "0000000002", "", "", 1);
    row("MIX", "0000000004", "&", "00000000ZZ", "", "", 1);
    row("SOLO", "0000000003", "", "", "", "", 4);
    row("SOLO", "0000000004", "&", "0000000004", "", "", 1);
    row("GONE", "0000000003", "", "", "", "", 1);
    t.commit();
}

} // namespace reportfixture
