#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A small catalogue with three spellings of one artist to merge:
//   BANDS  K1 "The Beatles" (no details, country or link), K2 "Beatles, The" (details, GB, a
//          link), K3 "Beatles" (details, US), K4 "Queen"
//   C1     K1; K2 & K4; K4 W K3
//   C2     K2 F K3 (names K1 twice after the merge); K1 F K2 W K3 (three times); K4
//   GONE   K3, a row whose COMPKEY names no compilation
namespace mergefixture
{

inline void add(store::Cursor& c,
                std::initializer_list<std::pair<const char*, store::Value>> fields)
{
    c.addNew();
    for (const auto& [name, value] : fields)
        c.setField(name, value);
    c.update();
}

inline void build(store::Catalogue& db)
{
    store::Transaction t(db);
    auto bands = db.openTable("BANDS");
    add(*bands, {{"BANDKEY", "K1"}, {"BANDNAME", "The Beatles"}});
    add(*bands, {{"BANDKEY", "K2"},
                 {"BANDNAME", "Beatles, The"},
                 {"BANDDTLS", "Liverpool"},
                 {"BANDCNTRY", "GB"},
                 {"LINK1KEY", "L1"},
                 {"LINK1DTLS", "FC"}});
    add(*bands, {{"BANDKEY", "K3"},
                 {"BANDNAME", "Beatles"},
                 {"BANDDTLS", "Other details"},
                 {"BANDCNTRY", "US"}});
    add(*bands, {{"BANDKEY", "K4"}, {"BANDNAME", "Queen"}});
    auto comps = db.openTable("COMPS");
    add(*comps, {{"COMPKEY", "C1"}, {"COMPNAME", "One"}, {"COMPTRACKS", 6}, {"COMPBANDS", 3}});
    add(*comps, {{"COMPKEY", "C2"}, {"COMPNAME", "Two"}, {"COMPTRACKS", 6}, {"COMPBANDS", 3}});
    auto rows = db.openTable("COMPTRKS");
    const auto row = [&](const char* comp, const char* k1, const char* c1, const char* k2,
                         const char* c2, const char* k3, int tracks) {
        add(*rows, {{"COMPKEY", comp},
                    {"BANDKEY1", k1},
                    {"BANDCOL1", c1},
                    {"BANDKEY2", k2},
                    {"BANDCOL2", c2},
                    {"BANDKEY3", k3},
                    {"BANDTRACKS", tracks}});
    };
    row("C1", "K1", "", "", "", "", 1);
    row("C1", "K2", "&", "K4", "", "", 2);
    row("C1", "K4", "W", "K3", "", "", 3);
    row("C2", "K2", "F", "K3", "", "", 1);
    row("C2", "K1", "F", "K2", "W", "K3", 2);
    row("C2", "K4", "", "", "", "", 3);
    row("GONE", "K3", "", "", "", "", 1);
    t.commit();
}

// The live records of a table in record order, fields joined by "|".
inline std::vector<std::string> records(store::Catalogue& db, const std::string& table)
{
    std::vector<std::string> out;
    auto c = db.openTable(table, store::OpenMode::ReadOnly);
    const auto fields = c->fields();
    for (; !c->eof(); c->moveNext()) {
        std::string r;
        for (std::size_t i = 0; i < fields.size(); ++i)
            r += (i ? "|" : "") + c->text(fields[i].name);
        out.push_back(r);
    }
    return out;
}

} // namespace mergefixture
