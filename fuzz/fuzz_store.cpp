// libFuzzer target: the table reader and writer, the journal reader and the index cache reader,
// on a folder held in memory. The first byte chooses which; the rest is the file's bytes.
#include "MemoryFileSystem.h"

#include "store/Catalogue.h"
#include "store/Check.h"
#include "store/Collation.h"
#include "store/Cursor.h"
#include "store/DbfFormat.h"
#include "store/Journal.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace store;

namespace
{

const std::string Folder = "/catalogue";

std::shared_ptr<Catalogue> openIn(const std::shared_ptr<MemoryFileSystem>& fs)
{
    Catalogue::Options options;
    options.fileSystem = fs;
    options.flush = false;
    options.lockTimeoutMs = 0;
    return Catalogue::open(Folder, options);
}

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_store: %s\n", what);
        std::abort();
    }
}

// Reads every field of every record in the cursor's order; answers how many.
std::int64_t walk(Cursor& c)
{
    std::int64_t n = 0;
    const auto fields = c.fields();
    for (; !c.eof(); c.moveNext()) {
        for (const auto& f : fields) {
            c.field(f.name);
            c.text(f.name);
        }
        ++n;
    }
    return n;
}

// A write either goes through or is refused with StoreError, and a refusal leaves every file's
// bytes as they were.
template <typename F> void write(MemoryFileSystem& fs, F&& f)
{
    std::map<std::string, std::string> before;
    for (const auto& [name, bytes] : fs.files())
        before[name] = *bytes;
    try {
        f();
    } catch (const StoreError&) {
        for (const auto& [name, bytes] : fs.files())
            if (name.size() > 4 && sameName(name.substr(name.size() - 4), ".dbf"))
                require(before.count(name) && before[name] == *bytes,
                        "a refused write changed a table");
    }
}

void exerciseTable(const std::shared_ptr<MemoryFileSystem>& fs, const std::string& name)
{
    auto db = openIn(fs);
    std::unique_ptr<Cursor> c;
    try {
        c = db->openTable(name);
    } catch (const StoreError&) {
        return;
    }
    const std::int64_t count = c->recordCount();
    require(walk(*c) == count, "a walk in record order missed records");
    for (const IndexDef* ix : schema::indexesOf(name)) {
        try {
            c->setIndex(ix->name);
        } catch (const StoreError&) {
            continue;
        }
        require(walk(*c) == count, "a walk in index order missed records");
        c->setIndex(ix->name);
        bool textKey = false;
        for (const auto& f : c->fields())
            if (sameName(f.name, ix->fields.front())) {
                textKey = f.type == FieldType::Character; // the first of that name is the key
                break;
            }
        if (!c->eof() && textKey) {
            // A text key read back finds its record, unless bytes were replaced on reading.
            const std::string key = c->text(ix->fields.front());
            c->seek(SeekOp::Equal, key);
            require(!c->noMatch() || key.find("\xEF\xBF\xBD") != std::string::npos,
                    "a seek missed a key on file");
        }
    }
    c->setIndex("");
    const auto fields = c->fields();
    write(*fs, [&] {
        if (c->eof())
            return;
        c->edit();
        for (const auto& f : fields)
            c->setField(f.name, c->field(f.name));
        c->update();
    });
    c->cancelUpdate();
    write(*fs, [&] {
        c->addNew();
        for (const auto& f : fields)
            c->setField(f.name, f.type == FieldType::Numeric ? Value(7) : Value("A"));
        c->update();
    });
    c->cancelUpdate();
    write(*fs, [&] {
        c->moveFirst();
        c->deleteRecord();
    });
    checkCatalogue(Folder, fs);
}

std::uint64_t fnv1a(const std::string& b)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : b)
        h = (h ^ ch) * 1099511628211ULL;
    return h;
}

template <typename T> void put(std::string& out, T v)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}

// Four tables of a few records, as the engine writes them; made once, copied for each input.
std::shared_ptr<MemoryFileSystem> makeSampleFolder();
std::shared_ptr<MemoryFileSystem> sampleFolder()
{
    static const auto made = makeSampleFolder();
    auto fs = std::make_shared<MemoryFileSystem>(Folder);
    for (const auto& [name, bytes] : made->files())
        fs->put(name, *bytes);
    return fs;
}

std::shared_ptr<MemoryFileSystem> makeSampleFolder()
{
    auto fs = std::make_shared<MemoryFileSystem>(Folder);
    for (const auto& def : schema::tables())
        fs->put(def.name + ".DBF", buildEmptyTable(def, CodePage::windows1252()));
    auto db = openIn(fs);
    auto c = db->openTable("BANDS");
    const char* names[] = {"Delta", "alpha", "Charlie", "bravo", "alpha"};
    for (int i = 0; i < 5; ++i) {
        c->addNew();
        c->setField("BANDKEY", "000000000" + std::to_string(i));
        c->setField("BANDNAME", names[i]);
        c->update();
    }
    c->setIndex("BANDSNAM"); // saved as a cache when the catalogue closes
    return fs;
}

void exerciseJournal(const std::string& payload)
{
    auto fs = sampleFolder();
    std::uint64_t id = 0;
    {
        auto lock = fs->open(Folder + "/" + LockFileName, FileSystem::Access::OwnRead);
        if (const auto header = lockfile::readHeader(*lock))
            id = header->id;
    }
    std::string journal("BRELLONJ", 8);
    put<std::uint32_t>(journal, 1);
    put<std::uint64_t>(journal, id);
    journal += payload;
    put<std::uint64_t>(journal, fnv1a(journal));
    fs->put(JournalFileName, journal);
    checkCatalogue(Folder, fs);
    try {
        auto db = openIn(fs);
        auto c = db->openTable("BANDS");
        walk(*c);
    } catch (const StoreError&) {
    }
}

std::uint64_t hashWords(const std::uint32_t* p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29);
}

void exerciseCache(const std::string& payload)
{
    auto fs = sampleFolder();
    const auto it = fs->files().find("BANDS.BANDSNAM.bix");
    require(it != fs->files().end(), "no index cache was saved");
    // The engine's own header (magic, format, hash of the keys), then the fuzzer's bytes with
    // the order's checksum made right, so that only the ordering itself can be wrong.
    std::string cache = it->second->substr(0, 20) + payload;
    if (cache.size() >= 44) {
        std::vector<std::uint32_t> order((cache.size() - 44) / 4);
        if (!order.empty())
            std::memcpy(order.data(), cache.data() + 44, order.size() * 4);
        cache.resize(44 + order.size() * 4);
        put<std::uint64_t>(cache, hashWords(order.data(), order.size()));
    }
    *it->second = cache;
    auto db = openIn(fs);
    auto c = db->openTable("BANDS", OpenMode::ReadOnly);
    c->setIndex("BANDSNAM");
    std::vector<std::string> keys;
    std::vector<std::string> records;
    for (; !c->eof(); c->moveNext()) {
        keys.push_back(c->text("BANDNAME"));
        records.push_back(c->bookmark());
    }
    require(keys.size() == 5, "a cache served other than every live record");
    for (std::size_t i = 1; i < keys.size(); ++i) {
        require(collation::compare(keys[i - 1], keys[i]) <= 0,
                "a cache served records out of key order");
        for (std::size_t j = 0; j < i; ++j)
            require(records[j] != records[i], "a cache served a record twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
    switch (data[0] % 3) {
    case 0: {
        static const char* Names[] = {"BANDS", "COMPS", "COMPTRKS", "Countrys", "ITEMS"};
        const std::string name = Names[data[1] % 5];
        auto fs = std::make_shared<MemoryFileSystem>(Folder);
        fs->put(name + ".DBF", payload);
        if (data[1] & 0x80) // a UTF-8 table, named by its .cpg file
            fs->put(name + ".cpg", "UTF-8");
        exerciseTable(fs, name);
        break;
    }
    case 1:
        exerciseJournal(payload);
        break;
    case 2:
        exerciseCache(payload);
        break;
    }
    return 0;
}
