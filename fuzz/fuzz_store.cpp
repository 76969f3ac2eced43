// libFuzzer target: the table reader and writer, the journal reader, the index cache reader and
// the change log reader, on a folder held in memory, and the import's line reader. The first
// byte chooses which; the rest is the file's bytes.
#include "MemoryFileSystem.h"

#include "artists/ImportLines.h"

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

// Flushing and waiting for locks are turned off at no loss: in this folder a flush does nothing
// and every lock is granted at once.
std::shared_ptr<Catalogue> openIn(const std::shared_ptr<MemoryFileSystem>& fs)
{
    Catalogue::Options options;
    options.fileSystem = fs;
    options.flush = false;
    options.lockTimeoutMs = 0;
    return Catalogue::open(Folder, options);
}

// Aborts instead of throwing, so no handler for StoreError can swallow a broken rule, and
// libFuzzer records the input as a crash.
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
    // Starts where the cursor stands and leaves it at the end, so a caller must place the cursor
    // again before using a record.
    std::int64_t n = 0;
    const auto fields = c.fields();
    for (; !c.eof(); c.moveNext()) {
        for (const auto& f : fields) {
            // The values are dropped; what matters is that both ways of reading a field cope with
            // whatever bytes the record holds.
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
    // A deep copy, because the files are shared strings that a write changes in place.
    std::map<std::string, std::string> before;
    for (const auto& [name, bytes] : fs.files())
        before[name] = *bytes;
    try {
        f();
    } catch (const StoreError&) {
        // Only table files are compared, and one that was not there before the write fails too. An
        // exception other than StoreError is not caught, so it ends the run as a failure.
        for (const auto& [name, bytes] : fs.files())
            if (name.size() > 4 && sameName(name.substr(name.size() - 4), ".dbf"))
                require(before.count(name) && before[name] == *bytes,
                        "a refused write changed a table");
    }
}

void exerciseTable(const std::shared_ptr<MemoryFileSystem>& fs, const std::string& name)
{
    // Outside the try on purpose of the test: a folder with a damaged table must still open, while
    // the table itself may be refused below.
    auto db = openIn(fs);
    std::unique_ptr<Cursor> c;
    try {
        c = db->openTable(name);
    } catch (const StoreError&) {
        return;
    }
    // Read once, before any write, and used as the measure for the walk in record order and for
    // each index.
    const std::int64_t count = c->recordCount();
    require(walk(*c) == count, "a walk in record order missed records");
    for (const IndexDef* ix : schema::indexesOf(name)) {
        try {
            // An index that cannot be set on this table, for instance because the fuzzed header
            // lacks its field, is passed over and the others are still tried.
            c->setIndex(ix->name);
        } catch (const StoreError&) {
            continue;
        }
        require(walk(*c) == count, "a walk in index order missed records");
        // The walk ended past the last record; setting the index again brings the cursor back to
        // the first one, whose key is then sought.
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
            // The three bytes are U+FFFD in UTF-8, the replacement character. A key containing it
            // no longer matches the bytes in the record, so a miss is allowed.
            require(!c->noMatch() || key.find("\xEF\xBF\xBD") != std::string::npos,
                    "a seek missed a key on file");
        }
    }
    c->setIndex("");
    const auto fields = c->fields();
    // Writes each field of a record back with its own value. Values read from a damaged record may
    // be refused, which write() accepts.
    write(*fs, [&] {
        if (c->eof())
            return;
        c->edit();
        for (const auto& f : fields)
            c->setField(f.name, c->field(f.name));
        c->update();
    });
    // A refused update can leave the edit pending; dropping it lets the next write start afresh.
    c->cancelUpdate();
    write(*fs, [&] {
        c->addNew();
        // Every type other than Numeric gets the text "A", so a field that does not take it leads
        // to a refusal, which is a fair outcome.
        for (const auto& f : fields)
            c->setField(f.name, f.type == FieldType::Numeric ? Value(7) : Value("A"));
        c->update();
    });
    c->cancelUpdate();
    write(*fs, [&] {
        c->moveFirst();
        c->deleteRecord();
    });
    // The findings are ignored: the check has only to get through the damaged folder without a
    // crash or an exception.
    checkCatalogue(Folder, fs);
}

// Xors in each byte, then multiplies, wrapping at 64 bits. It has to agree with the engine's own
// checksum, or the files built here would be turned away before their contents are read. The loop
// takes unsigned char because a negative char would spread its sign over the upper bits.
std::uint64_t fnv1a(const std::string& b)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : b)
        h = (h ^ ch) * 1099511628211ULL;
    return h;
}

// Appends the value lowest byte first whatever the host's byte order: put<std::uint32_t>(out, 1)
// adds 01 00 00 00. Callers name T because its size sets the number of bytes written.
template <typename T> void put(std::string& out, T v)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}

// Four tables of a few records, as the engine writes them; made once, copied for each input.
std::shared_ptr<MemoryFileSystem> makeSampleFolder();
std::shared_ptr<MemoryFileSystem> sampleFolder()
{
    // Built on the first call and then only read. The copies below get strings of their own, so
    // one input cannot spoil the sample for the next.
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
    // Mixed case and a repeated "alpha" make the name order differ from the record order and give
    // the index two equal keys.
    const char* names[] = {"Delta", "alpha", "Charlie", "bravo", "alpha"};
    for (int i = 0; i < 5; ++i) {
        c->addNew();
        // Ten-character keys, "0000000000" to "0000000004".
        c->setField("BANDKEY", "000000000" + std::to_string(i));
        c->setField("BANDNAME", names[i]);
        c->update();
    }
    c->setIndex("BANDSNAM"); // saved as a cache when the catalogue closes
    return fs;
}

// Wraps the payload as a journal: magic, the number 1, the id from the lock file, the payload,
// then a checksum over all of that. The right id and checksum let the reader get as far as the
// fuzzed part.
void exerciseJournal(const std::string& payload)
{
    auto fs = sampleFolder();
    std::uint64_t id = 0;
    {
        // The inner block closes the lock file before the journal is put in place. Without a
        // readable header the id stays 0.
        auto lock = fs->open(Folder + "/" + LockFileName, FileSystem::Access::OwnRead);
        if (const auto header = lockfile::readHeader(*lock))
            id = header->id;
    }
    std::string journal("BRELLONJ", 8);
    put<std::uint32_t>(journal, 1);
    put<std::uint64_t>(journal, id);
    journal += payload;
    // The checksum is worked out before put() starts appending, so it covers everything but
    // itself.
    put<std::uint64_t>(journal, fnv1a(journal));
    fs->put(JournalFileName, journal);
    // Runs before openIn, so the check meets the journal as it was placed.
    checkCatalogue(Folder, fs);
    // Refusing a damaged journal with StoreError is a fair answer; a crash or another exception is
    // not.
    try {
        auto db = openIn(fs);
        auto c = db->openTable("BANDS");
        walk(*c);
    } catch (const StoreError&) {
    }
}

// Hashes whole 32-bit words, in order, so two swapped entries change the result. It must match the
// engine's checksum of the cached order. With n at 0 the pointer is not read.
std::uint64_t hashWords(const std::uint32_t* p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29);
}

// Replaces the saved index cache with a fuzzed one. The index must still come out right, whether
// the cache is used or set aside: each live record once, in key order, and no exception, since
// nothing here catches one.
void exerciseCache(const std::string& payload)
{
    auto fs = sampleFolder();
    const auto it = fs->files().find("BANDS.BANDSNAM.bix");
    require(it != fs->files().end(), "no index cache was saved");
    // The engine's own header (magic, format, hash of the keys), then the fuzzer's bytes with
    // the order's checksum made right, so that only the ordering itself can be wrong.
    std::string cache = it->second->substr(0, 20) + payload;
    // The order starts at byte 44: the 20 kept bytes and 24 from the payload. A 35-byte payload
    // makes 55 bytes, so (55 - 44) / 4 = 2 words; the file is cut to 52 bytes and the checksum
    // brings it to 60. Anything shorter than 44 goes in as it is, without a checksum.
    if (cache.size() >= 44) {
        std::vector<std::uint32_t> order((cache.size() - 44) / 4);
        // An empty vector's data() may be null, which memcpy must not be given even for a length
        // of 0.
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
    // The sample has five records, none deleted. The count alone would let a repeated record hide
    // a missing one, so bookmarks are compared as well.
    require(keys.size() == 5, "a cache served other than every live record");
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // Equal neighbours are allowed, because "alpha" is there twice.
        require(collation::compare(keys[i - 1], keys[i]) <= 0,
                "a cache served records out of key order");
        for (std::size_t j = 0; j < i; ++j)
            require(records[j] != records[i], "a cache served a record twice");
    }
}

// The key ends in 9, clear of the sample's 0 to 4.
void addEcho(Cursor& c)
{
    c.addNew();
    c.setField("BANDKEY", "0000000009");
    c.setField("BANDNAME", "Echo");
    c.update();
}

// Goes back to the first record itself, unlike walk(), so it can be called again on the same
// cursor.
std::vector<std::string> bandNames(Cursor& c)
{
    std::vector<std::string> names;
    for (c.moveFirst(); !c.eof(); c.moveNext())
        names.push_back(c.text("BANDNAME"));
    return names;
}

// A catalogue catching up with another's commit through a change log the fuzzer changed: the
// real log with bytes overwritten or added (offset, value triples), its checksum made right,
// so that everything past the checksum is reached. The log read alone must survive a round trip.
void exerciseChangeLog(std::uint8_t selector, const std::string& payload)
{
    {
        // First the payload alone, framed as a log. Parsing may refuse it, but whatever is
        // accepted must serialize to bytes that parse and serialize to themselves. The comparison
        // is with the first serialization, not with the fuzzed bytes.
        std::string framed("BRELLONC", 8);
        put<std::uint32_t>(framed, 1);
        framed += payload;
        put<std::uint64_t>(framed, fnv1a(framed));
        ChangeLog log;
        if (ChangeLog::parse(framed, log)) {
            const std::string again = log.serialize();
            ChangeLog back;
            require(ChangeLog::parse(again, back) && back.serialize() == again,
                    "a change log did not read back as it was written");
        }
    }
    auto fs = sampleFolder();
    auto reader = openIn(fs);
    auto c = reader->openTable("BANDS", OpenMode::ReadOnly);
    // Reads the table before the other catalogue commits, so this cursor has an older state to
    // catch up from.
    bandNames(*c);
    {
        auto writer = openIn(fs);
        auto w = writer->openTable("BANDS");
        // The selector steers the commit: selector % 5 picks the record, 0x08 renames it instead
        // of deleting it, 0x10 adds another. With 0x1A, 26 % 5 = 1 picks the second record, which
        // is renamed "Zulu", and "Echo" is added.
        for (int i = 0; i < selector % 5 && !w->eof(); ++i)
            w->moveNext();
        if (selector & 0x08) {
            w->edit();
            w->setField("BANDNAME", "Zulu");
            w->update();
        } else {
            w->deleteRecord();
        }
        if (selector & 0x10)
            addEcho(*w);
    }
    const auto it = fs->files().find(ChangeLogFileName);
    require(it != fs->files().end() && it->second->size() > 20, "a commit wrote no change log");
    // Drops the 12 bytes in front (magic and format number) and the 8-byte checksum at the end.
    // The size test above leaves at least one byte of body.
    std::string body = it->second->substr(12, it->second->size() - 20);
    const std::string original = body;
    // Each triple is the offset's low byte, its high byte and the new value; one or two bytes left
    // over are ignored. The remainder by size + 1 lets an offset fall just past the end, which
    // appends. In a body of 100 bytes, 05 01 41 gives 261 % 101 = 59, so byte 59 becomes 0x41.
    for (std::size_t i = 0; i + 3 <= payload.size(); i += 3) {
        const std::size_t at =
            (static_cast<unsigned char>(payload[i]) |
             static_cast<std::size_t>(static_cast<unsigned char>(payload[i + 1])) << 8) %
            (body.size() + 1);
        if (at == body.size())
            body += payload[i + 2];
        else
            body[at] = payload[i + 2];
    }
    // Cuts the body to between 0 and 7 eighths: with selector 0x23, 100 bytes become 100 * 3 / 8 =
    // 37.
    if (selector & 0x20)
        body.resize(body.size() * (selector & 0x07) / 8);
    std::string log = it->second->substr(0, 12) + body;
    put<std::uint64_t>(log, fnv1a(log));
    *it->second = log;
    std::int64_t walked = 0;
    // The older cursor now meets the changed log. Since that log may tell it anything, only the
    // walk and the record count have to agree.
    for (c->moveFirst(); !c->eof(); c->moveNext())
        ++walked;
    require(walked == c->recordCount(), "a walk after catching up missed records");
    // Holds when no triple changed a byte and nothing was cut. Only then must the reader show
    // exactly what a newly opened catalogue shows.
    if (body == original) {
        auto fresh = openIn(fs)->openTable("BANDS", OpenMode::ReadOnly);
        require(bandNames(*c) == bandNames(*fresh), "a true change log left a reader behind");
    }
}

// The line reader whole, against the same bytes fed in small pieces and against the rule: lines
// end at CR, CRLF or LF, blanks at both ends are dropped, the rest is counted and only the first
// characters kept.
void exerciseImportLines(std::uint8_t selector, const std::string& bytes)
{
    // One byte sets three things: the top bit the encoding, % 9 the characters kept (1 to 9), bits
    // 4 to 6 the piece size (1 to 8). 0xB2 means UTF-8, 178 % 9 + 1 = 8 characters and pieces of 4
    // bytes.
    const bool utf8 = selector & 0x80;
    const std::size_t keep = selector % 9 + 1;
    const std::size_t piece = (selector >> 4 & 0x07) + 1;
    // UTF-8 continuation bytes have the form 10xxxxxx and do not begin a character. In the other
    // encoding each byte is one.
    const auto starts = [&](char c) {
        return !utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    };
    // Feeds the splitter pieces of the given size. Small pieces tear CRLF pairs and multi-byte
    // characters apart, so the splitter has to carry its state from one call to the next.
    const auto split = [&](std::size_t size) {
        std::vector<artists::ImportLine> lines;
        artists::ImportLineSplitter splitter(utf8, keep);
        for (std::size_t at = 0; at < bytes.size(); at += size) {
            const char* p = bytes.data() + at;
            const char* end = p + std::min(size, bytes.size() - at);
            while (p < end) {
                bool ended = false;
                // take() answers how many bytes it used, so the rest of a piece after a line end
                // is offered again.
                p += splitter.take(p, end, ended);
                if (ended)
                    lines.push_back(splitter.line());
            }
        }
        if (splitter.finish())
            lines.push_back(splitter.line());
        return lines;
    };
    const auto whole = split(bytes.size() + 1);
    const auto pieces = split(piece);
    require(whole.size() == pieces.size(), "pieces gave another number of lines");
    // The rule, on the whole bytes at once.
    std::vector<std::string> expected;
    std::size_t begin = 0;
    // Runs one past the last byte, so that a line without an ending is closed too.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        // At the end of the input an empty rest is no line: "a\n" gives one line, "a\n\n" two.
        if (i < bytes.size() || i > begin)
            expected.push_back(bytes.substr(begin, i - begin));
        if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n')
            ++i;
        begin = i + 1;
    }
    require(expected.size() == whole.size(), "the lines are not those the rule gives");
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const artists::ImportLine& a = whole[n];
        const artists::ImportLine& b = pieces[n];
        require(a.kept == b.kept && a.length == b.length && a.nonPrintable == b.nonPrintable,
                "pieces gave another line");
        std::string line = expected[n];
        // Judged on the line before its blanks are dropped; a tab or any byte above 126 counts.
        bool nonPrintable = false;
        for (char c : line)
            nonPrintable = nonPrintable || static_cast<unsigned char>(c) < 32 ||
                           static_cast<unsigned char>(c) > 126;
        const std::size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos
                   ? ""
                   : line.substr(first, line.find_last_not_of(' ') + 1 - first);
        std::int64_t length = 0;
        std::size_t cut = 0;
        // length++ counts only bytes that start a character, and the test sees the value before
        // the increment. With keep at 3, "abcde" sets cut to 3 at the "d", while length goes on to
        // 5.
        for (std::size_t i = 0; i < line.size(); ++i)
            if (starts(line[i]) && length++ == static_cast<std::int64_t>(keep))
                cut = i;
        // Nothing had to be cut, so cut is still 0 and would otherwise keep an empty text.
        if (length <= static_cast<std::int64_t>(keep))
            cut = line.size();
        require(a.length == length, "a line's length is not its characters'");
        require(a.nonPrintable == nonPrintable, "a line's characters were misjudged");
        require(a.kept == line.substr(0, cut), "a line kept other than its first characters");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both leading bytes are needed: the first picks the target, the second is its option byte
    // where it takes one.
    if (size < 2)
        return 0;
    const std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
    switch (data[0] % 5) {
    case 0: {
        static const char* Names[] = {"BANDS", "COMPS", "COMPTRKS", "Countrys", "ITEMS"};
        // The low part and the top bit of one byte are both used: 0x80 is 128, and 128 % 5 = 3
        // gives "Countrys" with a UTF-8 .cpg file.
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
    case 3:
        exerciseChangeLog(data[1], payload);
        break;
    case 4:
        exerciseImportLines(data[1], payload);
        break;
    }
    return 0;
}
