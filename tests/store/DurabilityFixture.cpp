/*
 * Builds catalogues, runs named operations on them and judges what an interrupted run leaves on
 * disk. A scenario starts from a copy of a template folder; expected() runs it once undisturbed
 * and records table bytes and cursor views before and after, and classify() and verifyRecovered()
 * hold results against that record. changesOf() counts the disk changes of one run through
 * FaultyFileSystem, which gives the range of positions at which interrupt() can cut the power.
 * Templates, expectations and change counts are kept in function-local statics, the last two by
 * scenario name, so two scenarios must not share a name.
 */
#include "DurabilityFixture.h"

#include "store/Check.h"
#include "store/DbfFormat.h"
#include "store/Journal.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace store;

namespace durability
{

namespace
{

// Pads n with zeros to nine digits, so key('B', 12) is "B000000012" and keys with one prefix sort
// as their numbers do. n must not be negative or have more than nine digits: 9 - digits.size() is
// unsigned and would wrap.
std::string key(char prefix, int n)
{
    std::string digits = std::to_string(n);
    return prefix + std::string(9 - digits.size(), '0') + digits;
}

void addBand(Cursor& c, const std::string& k, const std::string& name)
{
    c.addNew();
    c.setField(schema::bands::BandKey, k);
    c.setField(schema::bands::BandName, name);
    c.setField(schema::bands::BandDtls, "Details of " + name);
    c.setField(schema::bands::BandCntry, "NZ");
    c.update();
}

// bands is stored as given, not counted from the rows, so the caller has to keep it in step with
// the addRow() calls it makes.
void addComp(Cursor& c, const std::string& k, const std::string& name, int bands)
{
    c.addNew();
    c.setField(schema::comps::CompKey, k);
    c.setField(schema::comps::CompName, name);
    c.setField(schema::comps::CompFmt, "CD");
    c.setField(schema::comps::CompTracks, 18);
    c.setField(schema::comps::CompBands, bands);
    c.setField(schema::comps::CompYear, 1994);
    c.update();
}

void addRow(Cursor& c, const std::string& comp, const std::string& band, int tracks)
{
    c.addNew();
    c.setField(schema::comptrks::CompKey, comp);
    c.setField(schema::comptrks::BandKey1, band);
    c.setField(schema::comptrks::BandCol1, "1");
    c.setField(schema::comptrks::BandTracks, tracks);
    c.update();
}

// Puts the cursor on the record with that key; a base without it is a broken test.
void seekKey(Cursor& c, std::string_view index, const std::string& k)
{
    c.setIndex(std::string(index));
    c.seek(SeekOp::Equal, k);
    if (c.noMatch())
        throw std::logic_error("no record " + k + " in " + c.tableName());
}

// Rows of one compilation stand together in the key index, so the walk starts at the sought key
// and ends at the first row with another key or at the end of the table.
void deleteRowsOf(Catalogue& db, const std::string& comp)
{
    auto rows = db.openTable(schema::CompTrks);
    rows->setIndex(schema::comptrks::KeyIndex);
    rows->seek(SeekOp::Equal, comp);
    while (!rows->eof() && rows->text(schema::comptrks::CompKey) == comp) {
        rows->deleteRecord();
        // The step is needed after a deletion too: the loop counts on the cursor keeping its place
        // on the deleted record.
        rows->moveNext();
    }
}

void seed(const std::string& folder)
{
    auto db = Catalogue::open(folder);
    {
        Transaction t(*db);
        auto bands = db->openTable(schema::Bands);
        // Names run against the keys, from "Band 99" for key 1 down to "Band 88" for key 12, so
        // key order and name order differ.
        for (int i = 1; i <= 12; ++i)
            addBand(*bands, key('B', i), "Band " + std::to_string(100 - i));
        auto countries = db->openTable(schema::Countrys);
        for (const auto& [k, name] :
             {std::pair{"NZ", "New Zealand"}, std::pair{"AU", "Australia"}}) {
            countries->addNew();
            countries->setField(schema::countrys::CntryKey, k);
            countries->setField(schema::countrys::CntryName, name);
            countries->update();
        }
        auto comps = db->openTable(schema::Comps);
        auto rows = db->openTable(schema::CompTrks);
        for (int c = 1; c <= 3; ++c) {
            addComp(*comps, key('C', c), "Compilation " + std::to_string(c), 3);
            // Compilation c gets bands 3c - 2 to 3c: 1 to 3, then 4 to 6, then 7 to 9. Bands 10 to
            // 12 stay in no compilation.
            for (int r = 1; r <= 3; ++r)
                addRow(*rows, key('C', c), key('B', c * 3 + r - 3), r + c);
        }
        t.commit();
    }
    auto bands = db->openTable(schema::Bands);
    // Band 6 is free to go because the scenarios seek only bands 3 and 4. The third row of
    // compilation 2 goes on naming it.
    seekKey(*bands, schema::bands::KeyIndex, key('B', 6));
    bands->deleteRecord(); // a deleted record among live ones, as real tables have
}

// The scenarios count on the records seed() makes: the keys they seek must exist there and the
// keys they append must be unused. Each one opens its own cursors, which close when the lambda
// returns, before the caller looks at the result.
std::vector<Scenario> makeScenarios()
{
    using schema::Bands;
    std::vector<Scenario> s;
    s.push_back({"update", false, [](Catalogue& db) {
                     auto c = db.openTable(std::string(Bands));
                     seekKey(*c, schema::bands::KeyIndex, key('B', 3));
                     c->edit();
                     c->setField(schema::bands::BandName, "A renamed band");
                     c->setField(schema::bands::BandDtls, "Changed details");
                     c->update();
                 }});
    // Seeded bands end at key 12, so 13 is the next unused one.
    s.push_back({"append", false, [](Catalogue& db) {
                     auto c = db.openTable(std::string(Bands));
                     addBand(*c, key('B', 13), "Newcomers");
                 }});
    s.push_back({"delete", false, [](Catalogue& db) {
                     auto c = db.openTable(std::string(Bands));
                     seekKey(*c, schema::bands::KeyIndex, key('B', 4));
                     c->deleteRecord();
                 }});
    // Needs the unseeded template, in which key 1 is not taken yet.
    s.push_back({"first write to a new catalogue", true, [](Catalogue& db) {
                     auto c = db.openTable(std::string(Bands));
                     addBand(*c, key('B', 1), "The first band");
                 }});
    // The compilation and its three rows lie in different tables, so a cut in the middle can leave
    // one table changed and the other not, the case classify() calls Mixed.
    s.push_back({"delete a compilation with its rows", false, [](Catalogue& db) {
                     Transaction t(db);
                     auto comps = db.openTable(schema::Comps);
                     seekKey(*comps, schema::comps::KeyIndex, key('C', 2));
                     comps->deleteRecord();
                     deleteRowsOf(db, key('C', 2));
                     t.commit();
                 }});
    s.push_back({"append to two tables", false, [](Catalogue& db) {
                     Transaction t(db);
                     auto comps = db.openTable(schema::Comps);
                     addComp(*comps, key('C', 4), "Compilation 4", 3);
                     auto rows = db.openTable(schema::CompTrks);
                     for (int r = 1; r <= 3; ++r)
                         addRow(*rows, key('C', 4), key('B', r), r);
                     t.commit();
                 }});
    // Replaces the three seeded rows by four, for bands 12 down to 9 with 2, 4, 6 and 8 tracks,
    // and then raises the stored band count from 3 to 4 to match. Deletions, appends and an edit
    // thus share one transaction.
    s.push_back({"save a compilation's artist rows", false, [](Catalogue& db) {
                     Transaction t(db);
                     deleteRowsOf(db, key('C', 1));
                     auto rows = db.openTable(schema::CompTrks);
                     for (int r = 1; r <= 4; ++r)
                         addRow(*rows, key('C', 1), key('B', 13 - r), 2 * r);
                     auto comps = db.openTable(schema::Comps);
                     seekKey(*comps, schema::comps::KeyIndex, key('C', 1));
                     comps->edit();
                     comps->setField(schema::comps::CompBands, 4);
                     comps->update();
                     t.commit();
                 }});
    // The prefix 'I' keeps these 200 keys, numbered 0 to 199, apart from the seeded 'B' keys.
    s.push_back({"import of 200 names", false, [](Catalogue& db) {
                     Transaction t(db);
                     auto c = db.openTable(std::string(Bands));
                     for (int i = 0; i < 200; ++i)
                         addBand(*c, key('I', i), "Imported " + std::to_string(i));
                     t.commit();
                 }});
    return s;
}

// Template folders, one per kind of base, copied for every run.
const std::string& templateFolder(bool newCatalogue)
{
    // Static, so the templates last until the program ends; a local QTemporaryDir would delete
    // them on return.
    static QTemporaryDir dir;
    static std::map<bool, std::string> made;
    auto it = made.find(newCatalogue);
    if (it != made.end())
        return it->second;
    const std::string folder = dir.path().toStdString() + (newCatalogue ? "/new" : "/seeded");
    createCatalogue(folder);
    if (!newCatalogue)
        seed(folder);
    // The entry is made only after creating and seeding have succeeded, so a failure is not
    // remembered as a finished template. References into a std::map stay valid when more entries
    // are added.
    return made.emplace(newCatalogue, folder).first->second;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string upper(std::string s)
{
    // Goes through unsigned char because std::toupper is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool isTableFile(const std::string& name)
{
    return name.size() > 4 && upper(name.substr(name.size() - 4)) == ".DBF";
}

// Reads four bytes, lowest first: 01 02 00 00 is 1 + 2 * 256 = 513. The unsigned char casts stop a
// byte of 128 or more from being sign-extended over its neighbours. Nothing checks the range, so
// the caller must know that b holds at least at + 4 bytes.
std::uint32_t u32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

} // namespace

// Built on the first call and never changed afterwards, so references to the scenarios hold for
// the rest of the program.
const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = makeScenarios();
    return all;
}

const Scenario& scenario(const std::string& name)
{
    for (const auto& s : scenarios())
        if (s.name == name)
            return s;
    throw std::logic_error("no scenario " + name);
}

std::vector<std::string> scenarioNames(bool multiTableOnly)
{
    std::vector<std::string> names;
    for (const auto& s : scenarios()) {
        // Runs the scenario if it has not run yet, even when no filter is asked for, so the first
        // call here can take as long as all the scenarios together.
        const Expected& e = expected(s);
        int changed = 0;
        // Counts the tables whose bytes the operation alters; with multiTableOnly a scenario needs
        // at least two. at() throws if a table from before is gone afterwards.
        for (const auto& [table, bytes] : e.beforeBytes)
            changed += e.afterBytes.at(table) != bytes ? 1 : 0;
        if (!multiTableOnly || changed > 1)
            names.push_back(s.name);
    }
    return names;
}

// Copies only the files directly in the folder, not subfolders. Files of the same name in the
// target are replaced and others there are left alone.
void copyFolder(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(),
                                       std::filesystem::path(to) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
}

void makeBase(const std::string& folder, const Scenario& s)
{
    copyFolder(templateFolder(s.newCatalogue), folder);
}

std::map<std::string, std::string> allFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // An entry that is not a regular file gets a fixed marker as content, so it still shows up
    // when two results are compared.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? readFile(entry.path().string()) : std::string("<folder>");
    return files;
}

TableBytes tableBytes(const std::string& folder)
{
    TableBytes tables;
    for (auto& [name, bytes] : allFiles(folder)) {
        if (!isTableFile(name))
            continue;
        // The size test lets a file cut off inside its header pass through here, so that
        // classify() can report it as torn.
        for (int i = dbf::UpdateYearOffset; i <= dbf::UpdateDayOffset && i < int(bytes.size()); ++i)
            bytes[static_cast<std::size_t>(i)] = '\0';
        tables[upper(name)] = bytes;
    }
    return tables;
}

// Walks the table twice, first for the records and then for the index order. Neither loop moves to
// the first record itself, so both count on setIndex() doing that. The cursor ends past the last
// record with its index changed.
TableView viewThrough(Cursor& c)
{
    TableView v;
    const auto fields = c.fields();
    c.setIndex("");
    for (; !c.eof(); c.moveNext()) {
        std::string record;
        // The bar after each field keeps neighbours apart: "ab" and "c" give "ab|c|", while "a"
        // and "bc" give "a|bc|".
        for (const auto& f : fields)
            record += c.text(f.name) + "|";
        v.records.push_back(record);
    }
    const auto indexes = schema::indexesOf(c.tableName());
    if (!indexes.empty()) {
        c.setIndex(indexes.front()->name);
        for (; !c.eof(); c.moveNext())
            v.byIndex.push_back(c.text(indexes.front()->fields.front()));
    }
    // Asked of the cursor instead of taken from the records gathered, so comparing two views also
    // tests the count the store reports.
    v.count = c.recordCount();
    return v;
}

CatalogueView viewOf(Catalogue& db)
{
    CatalogueView view;
    for (const auto& def : schema::tables()) {
        auto c = db.openTable(def.name, OpenMode::ReadOnly);
        view[def.name] = viewThrough(*c);
    }
    return view;
}

// The caller owns the cursors. They are keyed by table name as in viewOf(), so what viewThrough()
// reads from them can be compared directly with a view from fresh cursors.
std::map<std::string, std::unique_ptr<Cursor>> openAll(Catalogue& db)
{
    std::map<std::string, std::unique_ptr<Cursor>> cursors;
    for (const auto& def : schema::tables())
        cursors[def.name] = db.openTable(def.name);
    return cursors;
}

CatalogueView viewThrough(std::map<std::string, std::unique_ptr<Cursor>>& cursors)
{
    CatalogueView view;
    for (auto& [name, c] : cursors)
        view[name] = viewThrough(*c);
    return view;
}

// Prints counts and records but not byIndex, so views that differ only in index order come out as
// the same text.
std::string describe(const CatalogueView& view)
{
    std::string out;
    for (const auto& [name, t] : view) {
        out += name + " (" + std::to_string(t.count) + "):\n";
        for (const auto& r : t.records)
            out += "  " + r + "\n";
    }
    return out;
}

const Expected& expected(const Scenario& s)
{
    static std::map<std::string, Expected> cache;
    auto it = cache.find(s.name);
    if (it != cache.end())
        return it->second;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    Expected e;
    // Taken while no catalogue is open on the folder; afterBytes likewise waits until the block
    // below has closed it, so whatever closing writes is included.
    e.beforeBytes = tableBytes(folder);
    {
        auto db = Catalogue::open(folder);
        e.beforeView = viewOf(*db);
        s.run(*db);
        e.afterView = viewOf(*db);
    }
    e.afterBytes = tableBytes(folder);
    // Cached only when the whole run has succeeded. Callers may keep the reference, since std::map
    // does not move its entries.
    return cache.emplace(s.name, std::move(e)).first->second;
}

const char* stateName(State state)
{
    switch (state) {
    case State::Before:
        return "before";
    case State::After:
        return "after";
    case State::Mixed:
        return "some tables before, some after";
    case State::Torn:
        return "torn";
    }
    return "?";
}

// Judges only the tables that existed before the operation; extra ones in now are not looked at. A
// table the operation leaves alone can reveal damage but says nothing about before or after, so it
// sets neither flag.
State classify(const TableBytes& now, const Expected& e, std::string* detail)
{
    bool anyBefore = false, anyAfter = false, torn = false;
    std::string what;
    for (const auto& [table, before] : e.beforeBytes) {
        const auto it = now.find(table);
        const std::string& after = e.afterBytes.at(table);
        if (it == now.end()) {
            torn = true;
            what += table + " is missing; ";
        } else if (before == after) {
            if (it->second != before) {
                torn = true;
                what += table + " changed although the operation leaves it alone; ";
            }
        } else if (it->second == before) {
            anyBefore = true;
            what += table + " before; ";
        } else if (it->second == after) {
            anyAfter = true;
            what += table + " after; ";
        } else {
            torn = true;
            what += table + " is neither before nor after (" + std::to_string(it->second.size()) +
                    " bytes; before " + std::to_string(before.size()) + ", after " +
                    std::to_string(after.size()) + "); ";
        }
    }
    if (detail)
        *detail = what;
    // Damage outranks the rest: one torn table makes the whole state Torn, whatever the others
    // show.
    if (torn)
        return State::Torn;
    if (anyBefore && anyAfter)
        return State::Mixed;
    // With neither flag set, as for an operation that changes no table, the answer is Before.
    return anyAfter ? State::After : State::Before;
}

std::string headerAgreement(const std::string& folder)
{
    std::string problems;
    for (const auto& [name, bytes] : allFiles(folder)) {
        if (!isTableFile(name))
            continue;
        // Has to come before the u16() and u32() calls, which do not check the length.
        if (bytes.size() < 32) {
            problems += name + " is shorter than a header; ";
            continue;
        }
        // Header, records and one end marker: a header of 193 bytes and 12 records of 50 make 193
        // + 600 + 1 = 794. The product is taken in 64 bits so that a damaged, huge record count
        // cannot overflow it.
        const std::uint64_t expectedSize = u16(bytes, dbf::HeaderLengthOffset) +
                                           std::uint64_t(u32(bytes, dbf::RecordCountOffset)) *
                                               u16(bytes, dbf::RecordLengthOffset) +
                                           1;
        if (bytes.size() != expectedSize)
            problems += name + ": the header counts " +
                        std::to_string(u32(bytes, dbf::RecordCountOffset)) + " records, so " +
                        std::to_string(expectedSize) + " bytes, but the file has " +
                        std::to_string(bytes.size()) + "; ";
        else if (static_cast<std::uint8_t>(bytes.back()) != dbf::EndOfFile)
            problems += name + " does not end with the end marker; ";
    }
    return problems;
}

std::string verifyRecovered(const std::string& folder, const Expected& e, bool allowBefore,
                            bool allowAfter, State* found)
{
    CatalogueView view;
    try {
        // Opening comes first because it plays back the journal. The catalogue closes again at the
        // end of the try block, before the files are read below.
        auto db = Catalogue::open(folder);
        view = viewOf(*db);
    } catch (const StoreError& x) {
        return std::string("the catalogue cannot be opened: ") + x.what();
    }
    std::string detail;
    const State state = classify(tableBytes(folder), e, &detail);
    // Set even when the state turns out not to be allowed, but left untouched when the catalogue
    // could not be opened.
    if (found)
        *found = state;
    // Mixed and Torn fail whatever the caller allows.
    if (!((state == State::Before && allowBefore) || (state == State::After && allowAfter)))
        return std::string("the tables are ") + stateName(state) + ": " + detail;
    // The bytes decide which view is due, so cursors showing the old records over new files, or
    // the reverse, are caught.
    const CatalogueView& want = state == State::Before ? e.beforeView : e.afterView;
    if (view != want)
        return "the cursors show\n" + describe(view) + "instead of\n" + describe(want);
    if (std::string h = headerAgreement(folder); !h.empty())
        return h;
    const CheckReport report = checkCatalogue(folder);
    if (!report.sound() || report.journalState != "none") {
        std::string problems;
        for (const auto& f : report.findings)
            for (const auto& p : f.problems)
                problems += f.file + ": " + p + "; ";
        return "check finds the catalogue unsound (journal " + report.journalState +
               "): " + problems;
    }
    if (std::filesystem::exists(std::filesystem::path(folder) / JournalFileName))
        return "the journal is still there after opening";
    return {};
}

int Changes::count(faults::Op op) const
{
    return static_cast<int>(std::count(sequence.begin(), sequence.end(), op));
}

const Changes& changesOf(const Scenario& s)
{
    static std::map<std::string, Changes> cache;
    auto it = cache.find(s.name);
    if (it != cache.end())
        return it->second;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/catalogue";
    makeBase(folder, s);
    auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
    Catalogue::Options options;
    options.fileSystem = fs;
    auto db = Catalogue::open(folder, options);
    // Armed only after opening, so change 1 is the first one the operation itself makes.
    // interrupt() arms at the same point, which is why its n matches these numbers.
    fs->arm();
    s.run(*db);
    Changes c; // what closing the catalogue does later is no part of the operation
    c.total = fs->changes();
    c.sequence = fs->sequence();
    c.growths = fs->growths();
    fs->disarm();
    db.reset();
    return cache.emplace(s.name, std::move(c)).first->second;
}

// The folder must hold a fresh base of the scenario for n to mean the same change as in
// changesOf(). A false answer means that n lies past the last change or that the operation met the
// cut without raising.
bool interrupt(const std::string& folder, const Scenario& s, int n)
{
    auto fs = std::make_shared<faults::FaultyFileSystem>(folder);
    Catalogue::Options options;
    options.fileSystem = fs;
    // Declared after fs and so destroyed before it, as the open files keep a plain reference to
    // the file system. The power is still off then, so closing cannot alter the files.
    auto db = Catalogue::open(folder, options);
    fs->cutPowerAt(n);
    fs->arm();
    try {
        s.run(*db);
    } catch (const StoreError&) {
        return true;
    }
    return false;
}

std::string journalBytes(const std::string& folder)
{
    const auto path = std::filesystem::path(folder) / JournalFileName;
    return std::filesystem::exists(path) ? readFile(path.string()) : std::string();
}

// Tries the positions in order, each on a fresh base, since an interrupted folder is no valid
// start for the next run.
int firstHotPoint(const Scenario& s)
{
    const Expected& e = expected(s);
    for (int n = 1; n <= changesOf(s).total; ++n) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/catalogue";
        makeBase(folder, s);
        interrupt(folder, s, n);
        Journal journal;
        // Both halves are needed: a journal can be complete before any table is written, and then
        // there is nothing to play back.
        if (Journal::parse(journalBytes(folder), journal) && tableBytes(folder) != e.beforeBytes)
            return n;
    }
    throw std::logic_error("no interruption of " + s.name + " leaves a hot journal");
}

} // namespace durability
