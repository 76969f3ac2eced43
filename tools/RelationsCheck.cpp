#include "RelationsCheck.h"

#include "DuplicateArtists.h"
#include "KeyDirectory.h"
#include "Report.h"
#include "RowWalk.h"
#include "TableWalk.h"

#include "store/Collation.h"
#include "store/Conjunctions.h"
#include "store/FieldShares.h"
#include "store/IndexSort.h"
#include "store/Schema.h"
#include "store/Value.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tool
{

namespace
{

namespace sc = store::schema;

std::string quoted(std::string_view text)
{
    return "\"" + std::string(trimmedRight(text)) + "\"";
}

// A value that is not a number counts as 0, so a total left empty agrees with rows that add up to
// 0.
double numberOr0(const store::Value& v)
{
    return v.isNumber() ? v.number() : 0;
}

// A number field of the cursor's record, 0 when it holds none: read straight from its bytes
// when they are a plain number, else in full, which notes a bad value.
double numberOr0(const store::Cursor& c, std::size_t field)
{
    double v = 0;
    return c.number(field, v) ? v : numberOr0(c.field(field));
}

const std::string CompName = name(sc::comps::CompName);
const std::string CompTracks = name(sc::comps::CompTracks);
const std::string CompBands = name(sc::comps::CompBands);

std::string allCodes()
{
    std::string out;
    // Starts at 1, so entry 0 of the table is not listed; the comma goes before each listed code
    // but the first.
    for (std::size_t i = 1; i < store::Conjunctions.size(); ++i)
        out += (i > 1 ? ", " : "") + std::string(store::Conjunctions[i].code);
    return out;
}

class RelationsWalk
{
public:
    RelationsWalk(store::Catalogue& db, const std::function<void(const RelationFinding&)>& found)
        : m_found(found), m_folder(db.folder()),
          m_rows(openRead(db, sc::CompTrks, sc::comptrks::KeyIndex)),
          m_comps(openRead(db, sc::Comps)), m_bands(openRead(db, sc::Bands)),
          m_openRows([&db] { return openRead(db, sc::CompTrks); }),
          m_artists(*m_bands, fieldNumber(*m_bands, BandKey),
                    {fieldNumber(*m_bands, BandName), fieldNumber(*m_bands, BandKey)},
                    [&db] { return openRead(db, sc::Bands); }),
          m_compFields{fieldNumber(*m_comps, CompKey), fieldNumber(*m_comps, CompName),
                       fieldNumber(*m_comps, CompTracks), fieldNumber(*m_comps, CompBands)}
    {
        m_bands->setIndex(name(sc::bands::NameIndex));
        m_named.name = [this](std::uint32_t slot) { return m_artists.text(slot, 0); };
        m_named.key = [this](std::uint32_t slot) { return m_artists.text(slot, 1); };
        m_byName = m_bands->recordsInOrder();
    }

    // The compilations' directory, and each one's totals as it is read.
    void readCompilations()
    {
        const CompFields f = m_compFields;
        m_compilations.emplace(
            *m_comps, f.key, std::vector<std::size_t>{f.name, f.key},
            [this, f](const store::Cursor& c) {
                m_compTotals.push_back({numberOr0(c, f.tracks), numberOr0(c, f.bands)});
            });
        m_compSeen.assign(m_compilations->size(), false);
    }

    // Each artist's place in name order, for the possible duplicates; a record the name order
    // does not hold (none should) stays out.
    void rankByName()
    {
        m_named.rank.assign(m_artists.size(), KeyDirectory::None);
        const auto byName = m_artists.slotsOf(m_byName);
        std::vector<std::uint32_t>().swap(m_byName);
        for (std::size_t r = 0; r < byName.size(); ++r)
            m_named.rank[byName[r]] = static_cast<std::uint32_t>(r);
    }

    RelationCounts run()
    {
        // The possible duplicates are found on a thread of their own while this one reads the
        // compilations and walks the rows (both only read the artists' directory); the rows that
        // name their artists are counted once both are done.
        const unsigned threads = store::indexsort::threadsFor(m_artists.size()) > 1 ? 2 : 1;
        store::indexsort::onThreads(threads, [&](unsigned t) {
            if (t == threads - 1) {
                rankByName();
                m_duplicates = findDuplicateArtists(m_named);
                m_duplicateRows.emplace(m_duplicates, m_artists.size());
                m_duplicatesFound.store(true, std::memory_order_release);
            }
            if (t == 0) {
                readCompilations();
                walkRows();
            }
        });
        for (const Marks& m : m_marks)
            for (const std::uint32_t slot : m.named)
                if (m_duplicateRows->inGroup(slot))
                    m_duplicateRows->countRow(slot);
        std::vector<Marks>().swap(m_marks);
        m_named = NamedArtists();
        compilationsWithoutRows();
        for (const DuplicateGroup& g : m_duplicates)
            report(RelationKind::PossibleDuplicates, duplicatesNote(g, m_folder));
        artistsOnNoRow();
        return m_counts;
    }

private:
    void report(RelationKind kind, std::string text)
    {
        // Counted even when no function was given, so the summary and failed() do not depend on
        // anyone listening.
        ++m_counts.counts[static_cast<std::size_t>(kind)];
        if (m_found)
            m_found({kind, std::move(text)});
    }

    // The same, the text copied into one finding kept for the next: such findings are many.
    void reportKept(RelationKind kind, std::string_view text)
    {
        ++m_counts.counts[static_cast<std::size_t>(kind)];
        if (m_found) {
            m_kept.kind = kind;
            m_kept.text.assign(text);
            m_found(m_kept);
        }
    }

    struct Group {
        std::string key;
        bool found = false;
        std::string name;
        double tracks = 0, bands = 0; // as the compilation holds them
        double rowTracks = 0;
        std::int64_t rows = 0;
    };

    // Of compilations whose keys the index holds equal, the first in key order (the first in
    // record order) is the row's; every one of them counts as having rows. `first` is its slot
    // (None: no compilation has the key), `start` where its bytes start.
    void startGroup(std::string_view key, std::uint32_t first, std::uint32_t start)
    {
        m_group = Group();
        m_group.key = std::string(key);
        m_group.found = first != KeyDirectory::None;
        if (!m_group.found)
            return;
        for (auto s = first; s != KeyDirectory::None; s = m_compilations->next(s))
            m_compSeen[s] = true;
        m_group.name = m_compilations->textAt(start, 0);
        m_group.tracks = m_compTotals[first].tracks;
        m_group.bands = m_compTotals[first].bands;
    }

    void finishGroup()
    {
        const Group& g = m_group;
        // Without a compilation there are no totals to compare, and checkRow has already reported
        // those rows one by one.
        if (!g.found || g.rows == 0)
            return;
        std::string text;
        // If the compilation says 12 and its rows hold 5 and 6, the text is "COMPTRACKS is 12 but
        // its rows hold 11 tracks". A wrong row count is joined to it after "; ", so a compilation
        // wrong in both totals is still one finding.
        if (g.tracks != g.rowTracks)
            text = "COMPTRACKS is " + store::formatNumber(g.tracks) + " but its rows hold " +
                   store::formatNumber(g.rowTracks) + (g.rowTracks == 1 ? " track" : " tracks");
        if (g.bands != static_cast<double>(g.rows))
            text += (text.empty() ? "" : "; ") + std::string("COMPBANDS is ") +
                    store::formatNumber(g.bands) + " but it has " + std::to_string(g.rows) +
                    (g.rows == 1 ? " row" : " rows");
        if (!text.empty())
            report(RelationKind::TotalsDisagree,
                   "compilation " + quoted(g.key) + " " + quoted(g.name) + ": " + text);
    }

    // What a thread of the walk found of the artists, in its own memory.
    struct Marks {
        std::vector<std::uint64_t> used; // a bit by slot: the artist is on a row
        // Slots of artists a row names by their very keys (trailing blanks aside), once a row:
        // once the groups of possible duplicates are known, only those of a group.
        std::vector<std::uint32_t> named;
    };

    // What the look-up of a row found.
    struct LookedUp {
        // The first slot of each key (None: no artist has it, or the key is blank) and where
        // its bytes start.
        std::array<std::uint32_t, 3> first{}, start{};
        bool sameCompilation = false; // its compilation key is the one of the row before it
        std::uint32_t compilation = KeyDirectory::None; // first slot of the key, when not the same
        std::uint32_t compilationStart = 0;             // and where its bytes start
    };

    // Rows read one after another, looked up by whichever thread takes them. Each row's texts
    // stand in one block, so that little memory passes between the threads.
    struct Share {
        static constexpr std::size_t Fields = 6; // COMPKEY, the three artist keys, the two codes
        std::string texts;
        std::vector<std::uint32_t> ends; // of each row's fields in texts
        // Read with the rows, or else their bookmarks, where the thread that looks the share up
        // reads them.
        bool textsRead = true;
        std::string marks;
        std::vector<std::uint32_t> markEnds;
        std::vector<store::Value> tracks; // read and used by the reading thread alone
        std::vector<LookedUp> found;
        std::size_t size = 0;  // rows read into it
        bool lookedUp = false; // under the walk's mutex
        std::exception_ptr failed;

        std::string_view text(std::size_t row, std::size_t field) const
        {
            const std::size_t at = row * Fields + field;
            const std::uint32_t begin = at == 0 ? 0 : ends[at - 1];
            return std::string_view(texts).substr(begin, ends[at] - begin);
        }
    };
    static constexpr std::size_t ShareRows = 1024;

    // A row of a share as the check reads it.
    struct Row {
        std::string_view compKey;
        std::array<std::string_view, 3> keys;
        std::array<std::string_view, 2> cols;
        const store::Value& tracks;
        const LookedUp& found;
    };

    // The artists of a share's rows, each key's look-up in steps some rows apart, so that the
    // look-ups wait on memory together rather than one after another.
    void lookUp(Share& share, Marks& marks) const
    {
        const bool groupsKnown = m_duplicatesFound.load(std::memory_order_acquire);
        KeyDirectory::Probe compilation;
        constexpr std::size_t Ahead = 8, Probes = 32; // Probes > 2 * Ahead
        std::array<std::array<KeyDirectory::Probe, 3>, Probes> probes;
        const auto key = [&](std::size_t row, std::size_t p) { return share.text(row, 1 + p); };
        const std::size_t n = share.size;
        for (std::size_t i = 0; i < n + 2 * Ahead; ++i) {
            if (i < n) {
                LookedUp& f = share.found[i];
                f = LookedUp();
                for (std::size_t p = 0; p < 3; ++p) {
                    f.first[p] = KeyDirectory::None;
                    if (!blank(key(i, p)))
                        m_artists.probe(key(i, p), probes[i % Probes][p]);
                }
                f.sameCompilation = i > 0 && sameIndexKey(share.text(i, 0), share.text(i - 1, 0));
                if (!f.sameCompilation) {
                    m_compilations->probe(share.text(i, 0), compilation);
                    f.compilation = m_compilations->find(compilation, f.compilationStart);
                }
            }
            if (i >= Ahead && i - Ahead < n) { // the buckets are in: the records' bytes asked for
                const std::size_t r = i - Ahead;
                for (std::size_t p = 0; p < 3; ++p)
                    if (!blank(key(r, p)))
                        m_artists.advance(probes[r % Probes][p]);
            }
            if (i >= 2 * Ahead && i - 2 * Ahead < n) {
                const std::size_t r = i - 2 * Ahead;
                LookedUp& f = share.found[r];
                for (std::size_t p = 0; p < 3; ++p) {
                    if (blank(key(r, p)))
                        continue;
                    f.first[p] = m_artists.find(probes[r % Probes][p], f.start[p]);
                    if (f.first[p] == KeyDirectory::None)
                        continue;
                    const std::string_view k = trimmedRight(key(r, p));
                    bool earlier = false;
                    for (std::size_t q = 0; q < p; ++q)
                        earlier = earlier || trimmedRight(key(r, q)) == k;
                    for (auto s = f.first[p]; s != KeyDirectory::None; s = m_artists.next(s)) {
                        marks.used[s / 64] |= std::uint64_t(1) << (s % 64);
                        if (earlier || (groupsKnown && !m_duplicateRows->inGroup(s)))
                            continue;
                        const std::string_view own = s == f.first[p]
                                                         ? m_artists.textAt(f.start[p], 1)
                                                         : m_artists.text(s, 1);
                        if (trimmedRight(own) == k)
                            marks.named.push_back(s);
                    }
                }
            }
        }
    }

    // The rows are read on this thread in key order, in shares; a few threads look up their
    // artists' keys, a share each, while this one reads on, and it checks the shares in the
    // order they were read, so that the findings keep the rows' order. Without other threads
    // (a small table, or none to be had) this one looks each share up itself.
    void walkRows()
    {
        // A thread for each processor, up to eight: the look-ups and reads wait on memory.
        const unsigned threads = store::shareThreadsFor(m_rows->recordCount());
        const ShareFields fields{RowFieldNumbers(*m_rows), fieldNumber(*m_rows, RowTracks)};
        // Where the reads note nothing in the table (text fields of a single-byte code page) and
        // the other threads keep up, this thread takes each row's bookmark and its tracks alone,
        // and whichever thread looks a share up reads its rows' texts there, on a cursor of its
        // own.
        std::vector<std::unique_ptr<store::Cursor>> readers;
        if (threads > 1 && textsReadElsewhere(fields))
            for (unsigned t = 0; t < threads; ++t) {
                readers.push_back(m_openRows());
                readers.back()->setIndex("");
            }
        std::vector<Share> ring(2 * threads + 2);
        m_marks.assign(threads, Marks());
        for (Marks& m : m_marks)
            m.used.assign((m_artists.size() + 63) / 64, 0);
        std::mutex mutex;
        // Shares to look up (the threads that look up wait on it), and looked up (this one).
        std::condition_variable toLookUp, lookedUp;
        std::size_t read = 0, taken = 0; // shares read, and taken to be looked up: under mutex
        bool finished = false;           // under mutex
        const auto lookUpTaken = [&](std::unique_lock<std::mutex>& lock, unsigned t) {
            Share& share = ring[taken++ % ring.size()];
            lock.unlock();
            try {
                if (!share.textsRead)
                    readTexts(share, *readers[t], fields);
                lookUp(share, m_marks[t]);
            } catch (...) {
                share.failed = std::current_exception();
            }
            lock.lock();
            share.lookedUp = true;
            lookedUp.notify_one();
        };
        store::indexsort::onThreads(threads, [&](unsigned t) {
            std::unique_lock lock(mutex);
            if (t > 0) {
                for (;;) {
                    toLookUp.wait(lock, [&] { return taken < read || finished; });
                    if (taken == read)
                        return;
                    lookUpTaken(lock, t);
                }
            }
            lock.unlock();
            // However this ends, the other threads stop once the shares read are looked up.
            // After a failure the shares read but not taken are left: no one would check them.
            struct Finish {
                std::mutex& mutex;
                std::condition_variable& toLookUp;
                bool& finished;
                std::size_t& taken;
                const std::size_t& read;
                ~Finish()
                {
                    const std::lock_guard hold(mutex);
                    finished = true;
                    taken = read;
                    toLookUp.notify_all();
                }
            } finish{mutex, toLookUp, finished, taken, read};
            std::size_t checked = 0;
            const auto checkOldest = [&] {
                Share& share = ring[checked++ % ring.size()];
                std::unique_lock wait(mutex);
                while (!share.lookedUp) {
                    if (taken < read)
                        lookUpTaken(wait, 0); // no thread free for it: this one looks it up
                    else
                        lookedUp.wait(wait);
                }
                wait.unlock();
                if (share.failed)
                    std::rethrow_exception(share.failed);
                constexpr std::size_t Ahead = 16; // a compilation's name and totals asked for
                for (std::size_t i = 0; i < share.size; ++i) {
                    if (i + Ahead < share.size) {
                        const LookedUp& next = share.found[i + Ahead];
                        if (next.compilation != KeyDirectory::None) {
                            m_compilations->prefetchAt(next.compilationStart);
                            __builtin_prefetch(&m_compTotals[next.compilation]);
                        }
                    }
                    checkInGroup(Row{share.text(i, 0),
                                     {share.text(i, 1), share.text(i, 2), share.text(i, 3)},
                                     {share.text(i, 4), share.text(i, 5)},
                                     share.tracks[i],
                                     share.found[i]},
                                 i == 0);
                }
            };
            // Whether this thread reads the next share's texts itself: the others are behind.
            bool textsHere = readers.empty();
            const auto publish = [&](Share& share) {
                const std::lock_guard hold(mutex);
                share.lookedUp = false;
                share.failed = nullptr;
                ++read;
                textsHere = readers.empty() || read - taken > 1;
                toLookUp.notify_one();
            };
            Share* filling = nullptr;
            for (m_rows->setIndex(name(sc::comptrks::KeyIndex)); !m_rows->eof();
                 m_rows->moveNext()) {
                if (!filling) {
                    if (read - checked == ring.size())
                        checkOldest();
                    filling = &ring[read % ring.size()];
                    filling->size = 0;
                    filling->texts.clear();
                    filling->ends.clear();
                    filling->marks.clear();
                    filling->markEnds.clear();
                    filling->textsRead = textsHere;
                    filling->tracks.resize(ShareRows);
                    filling->found.resize(ShareRows);
                }
                readRow(fields, *filling, !filling->textsRead);
                if (filling->size == ShareRows) {
                    publish(*filling);
                    filling = nullptr;
                }
            }
            if (filling)
                publish(*filling);
            while (checked < read)
                checkOldest();
        });
        if (m_inGroup)
            finishGroup();
        m_bandUsed.assign((m_artists.size() + 63) / 64, 0);
        for (Marks& m : m_marks) {
            for (std::size_t w = 0; w < m.used.size(); ++w)
                m_bandUsed[w] |= m.used[w];
            std::vector<std::uint64_t>().swap(m.used);
        }
    }

    // The fields a share reads, in its order, and the tracks.
    struct ShareFields {
        ShareFields(const RowFieldNumbers& n, std::size_t tracks)
            : numbers{n.compKey, n.bandKeys[0], n.bandKeys[1], n.bandKeys[2], n.cols[0], n.cols[1]},
              tracks(tracks)
        {
        }
        std::array<std::size_t, Share::Fields> numbers;
        std::size_t tracks;
    };

    bool textsReadElsewhere(const ShareFields& fields) const
    {
        if (m_rows->codePage().isUtf8())
            return false;
        // A memo, or a field whose bytes cannot be read as their type, is read through the table,
        // which notes what it finds: one thread at a time.
        return std::all_of(fields.numbers.begin(), fields.numbers.end(),
                           [&](std::size_t f) { return m_rows->readsAsItsBytes(f); });
    }

    // textsElsewhere: the row's bookmark, for readTexts.
    void readRow(const ShareFields& fields, Share& share, bool textsElsewhere) const
    {
        if (textsElsewhere) {
            m_rows->appendBookmark(share.marks);
            share.markEnds.push_back(static_cast<std::uint32_t>(share.marks.size()));
        } else {
            for (const std::size_t f : fields.numbers) {
                m_rows->appendText(f, share.texts);
                share.ends.push_back(static_cast<std::uint32_t>(share.texts.size()));
            }
        }
        // Straight from the bytes when they are a plain number; anything else read in full,
        // which notes a bad value.
        double tracks = 0;
        if (m_rows->number(fields.tracks, tracks))
            share.tracks[share.size++] = store::Value(tracks);
        else
            share.tracks[share.size++] = m_rows->field(fields.tracks);
    }

    // The texts of a share's rows, read at their bookmarks.
    static void readTexts(Share& share, store::Cursor& cursor, const ShareFields& fields)
    {
        std::string mark;
        std::uint32_t begin = 0;
        for (std::size_t i = 0; i < share.size; ++i) {
            mark.assign(share.marks, begin, share.markEnds[i] - begin);
            begin = share.markEnds[i];
            cursor.setBookmark(mark);
            for (const std::size_t f : fields.numbers) {
                cursor.appendText(f, share.texts);
                share.ends.push_back(static_cast<std::uint32_t>(share.texts.size()));
            }
        }
    }

    // firstInShare: the row the one before it was not compared with.
    void checkInGroup(const Row& row, bool firstInShare)
    {
        if (!m_inGroup || !(row.found.sameCompilation ||
                            (firstInShare && sameIndexKey(row.compKey, m_group.key)))) {
            if (m_inGroup)
                finishGroup();
            startGroup(row.compKey, row.found.compilation, row.found.compilationStart);
            m_inGroup = true;
        }
        ++m_group.rows;
        m_group.rowTracks += numberOr0(row.tracks);
        checkRow(row);
    }

    void checkRow(const Row& row)
    {
        const auto& keys = row.keys;
        std::array<bool, 3> missing{};
        for (std::size_t p = 0; p < 3; ++p)
            missing[p] = !blank(keys[p]) && row.found.first[p] == KeyDirectory::None;
        // The name of the artist of a key (the first of keys the index holds equal, in key
        // order), none for a key no artist has: read only for a finding, since another thread
        // looked it up and its bytes are no longer at hand.
        const auto name = [&](std::size_t p) -> std::optional<std::string_view> {
            if (row.found.first[p] == KeyDirectory::None)
                return std::nullopt;
            return m_artists.textAt(row.found.start[p], 0);
        };
        const Group& g = m_group;
        // Said only when something is found: most rows are sound.
        const auto where = [&] {
            return (g.found ? "compilation " + quoted(g.key) + " " + quoted(g.name)
                            : "compilation key " + quoted(g.key)) +
                   ", row " + std::to_string(g.rows);
        };
        if (!g.found) {
            std::string artists;
            for (std::size_t p = 0; p < 3; ++p)
                if (!blank(keys[p]))
                    artists += (artists.empty() ? "" : ", ") + std::string(trimmedRight(keys[p])) +
                               (name(p) ? " " + quoted(*name(p)) : std::string());
            report(RelationKind::MissingCompilation,
                   where() + " (" + (artists.empty() ? "no artist" : artists) + "; " +
                       row.tracks.toText() + " tracks): no compilation has the key " +
                       quoted(g.key));
        }
        for (std::size_t p = 0; p < 3; ++p)
            if (missing[p])
                report(RelationKind::MissingArtist, where() + ": " + RowBandKeys[p] + " " +
                                                        quoted(keys[p]) + " names no artist");
        for (std::size_t p = 0; p < 2; ++p) {
            const std::string_view col = row.cols[p];
            if (!store::isConjunctionCode(col))
                report(RelationKind::BadConjunction,
                       where() + ": " + RowCols[p] + " " + quoted(col) +
                           " is not one of the conjunction codes (" + allCodes() + ")");
            else if (blank(col) && !blank(keys[p + 1]))
                report(RelationKind::BadConjunction,
                       where() + ": " + RowBandKeys[p + 1] + " " + quoted(keys[p + 1]) +
                           (name(p + 1) ? " " + quoted(*name(p + 1)) : std::string()) +
                           " has no conjunction before it (" + RowCols[p] + " is empty)");
        }
    }

    void compilationsWithoutRows()
    {
        m_comps->setIndex(name(sc::comps::KeyIndex));
        for (const auto slot : m_compilations->slotsOf(m_comps->recordsInOrder())) {
            if (m_compSeen[slot])
                continue;
            const double tracks = m_compTotals[slot].tracks;
            const double bands = m_compTotals[slot].bands;
            if (tracks != 0 || bands != 0)
                report(RelationKind::TotalsDisagree,
                       "compilation " + quoted(m_compilations->text(slot, 1)) + " " +
                           quoted(m_compilations->text(slot, 0)) +
                           ": it has no rows, but COMPTRACKS is " + store::formatNumber(tracks) +
                           " and COMPBANDS is " + store::formatNumber(bands));
        }
    }

    void artistsOnNoRow()
    {
        m_bands->setIndex(name(sc::bands::KeyIndex));
        std::vector<std::uint32_t> unused;
        for (const auto slot : m_artists.slotsOf(m_bands->recordsInOrder()))
            if (!(m_bandUsed[slot / 64] >> (slot % 64) & 1))
                unused.push_back(slot);
        // The most common finding by far: its texts made by a few threads, a share of the
        // artists each, and handed on here in key order as the shares are done; a share is
        // begun only a few shares ahead of those handed on, so that few stand in memory.
        struct Texts {
            std::string bytes;
            std::vector<std::uint32_t> ends;
        };
        constexpr std::size_t ShareArtists = 4096;
        const std::size_t shares = (unused.size() + ShareArtists - 1) / ShareArtists;
        std::vector<Texts> made(shares);
        const auto done = std::make_unique<std::atomic<bool>[]>(shares);
        std::atomic<std::size_t> next{0}, handedOn{0};
        std::atomic<bool> stopped{false}; // the findings' handler failed
        std::size_t joined = 0;
        const auto handOn = [&] {
            for (; joined < shares && done[joined].load(std::memory_order_acquire); ++joined) {
                const Texts& t = made[joined];
                std::uint32_t begin = 0;
                for (const std::uint32_t end : t.ends) {
                    reportKept(RelationKind::ArtistOnNoRow,
                               std::string_view(t.bytes).substr(begin, end - begin));
                    begin = end;
                }
                made[joined] = Texts();
                handedOn.store(joined + 1, std::memory_order_release);
            }
        };
        const auto join = [&] {
            try {
                handOn();
            } catch (...) {
                stopped.store(true);
                throw;
            }
        };
        const unsigned threads =
            store::indexsort::threadsFor(static_cast<std::int64_t>(unused.size()));
        const auto makeShares = [&](unsigned thread) {
            for (std::size_t k; (k = next.fetch_add(1)) < shares;) {
                // The shares before it are being made: this thread hands them on itself.
                while (k >= handedOn.load(std::memory_order_acquire) + std::size_t{4} * threads) {
                    if (thread == 0)
                        join();
                    else if (stopped.load())
                        return;
                    else
                        std::this_thread::yield();
                }
                const std::size_t begin = k * ShareArtists;
                const std::size_t end = std::min(unused.size(), begin + ShareArtists);
                Texts& t = made[k];
                t.ends.reserve(end - begin);
                // In key order, all over memory: each one's place and then its bytes asked
                // for ahead.
                constexpr std::size_t Ahead = 16;
                for (std::size_t i = begin; i < end; ++i) {
                    if (i + Ahead < end)
                        m_artists.prefetchStart(unused[i + Ahead]);
                    if (i + Ahead / 2 < end)
                        m_artists.prefetchText(unused[i + Ahead / 2]);
                    const std::string_view key = trimmedRight(m_artists.text(unused[i], 1));
                    const std::string_view name = trimmedRight(m_artists.text(unused[i], 0));
                    t.bytes.append("artist \"").append(key).append("\" \"").append(name);
                    t.bytes.append("\" is on no row");
                    t.ends.push_back(static_cast<std::uint32_t>(t.bytes.size()));
                }
                done[k].store(true, std::memory_order_release);
                if (thread == 0)
                    join();
            }
        };
        store::indexsort::onThreads(threads, [&](unsigned thread) {
            try {
                makeShares(thread);
                // Only this thread hands shares on, and the others may wait for it to: it goes
                // on doing so until every share is made.
                while (thread == 0 && joined < shares && !stopped.load()) {
                    join();
                    if (joined < shares)
                        std::this_thread::yield();
                }
            } catch (...) {
                stopped.store(true); // nobody waits for shares that will not be made
                throw;
            }
        });
        join();
    }

    struct Totals {
        double tracks = 0, bands = 0;
    };

    const std::function<void(const RelationFinding&)>& m_found;
    std::string m_folder; // for the merge command of a possible duplicate
    std::unique_ptr<store::Cursor> m_rows, m_comps, m_bands;
    OpenCursor m_openRows;            // another cursor on COMPTRKS, for a thread of the walk
    std::vector<Totals> m_compTotals; // by slot of m_compilations; filled as it is read
    KeyDirectory m_artists;           // names, then keys
    struct CompFields {
        std::size_t key, name, tracks, bands;
    };
    CompFields m_compFields;
    std::optional<KeyDirectory> m_compilations; // names, then keys
    std::vector<bool> m_compSeen;               // by slot
    std::vector<std::uint64_t> m_bandUsed;      // a bit by slot, after the walk of the rows
    std::vector<std::uint32_t> m_byName;        // BANDS' records in name order, until ranked
    NamedArtists m_named;
    std::vector<DuplicateGroup> m_duplicates;
    std::optional<DuplicateRows> m_duplicateRows;
    std::atomic<bool> m_duplicatesFound{false}; // m_duplicates and m_duplicateRows are made
    std::vector<Marks> m_marks;                 // by thread of the walk
    Group m_group;
    bool m_inGroup = false; // m_group is the current rows' group
    RelationCounts m_counts;
    RelationFinding m_kept{}; // reportKept's
};

} // namespace

bool isError(RelationKind kind)
{
    return kind == RelationKind::MissingCompilation || kind == RelationKind::MissingArtist ||
           kind == RelationKind::BadConjunction;
}

bool RelationCounts::failed() const
{
    // One error of any kind is enough, while notes alone, however many, do not fail the check.
    for (std::size_t i = 0; i < RelationKindCount; ++i)
        if (counts[i] > 0 && isError(static_cast<RelationKind>(i)))
            return true;
    return false;
}

RelationCounts checkRelations(store::Catalogue& catalogue,
                              const std::function<void(const RelationFinding&)>& found)
{
    return RelationsWalk(catalogue, found).run();
}

std::string relationsSummary(const RelationCounts& c)
{
    // Takes the plural for 0 as well, and appends "(note)" by asking isError, so the summary and
    // failed() agree on what is an error.
    auto part = [&](RelationKind kind, const char* one, const char* many) {
        const std::int64_t n = c.of(kind);
        return std::to_string(n) + ' ' + (n == 1 ? one : many) + (isError(kind) ? "" : " (note)");
    };
    return "relations: " +
           part(RelationKind::MissingCompilation, "row names no compilation",
                "rows name no compilation") +
           ", " +
           part(RelationKind::MissingArtist, "artist key names no artist",
                "artist keys name no artist") +
           ", " + part(RelationKind::BadConjunction, "bad conjunction", "bad conjunctions") + ", " +
           part(RelationKind::TotalsDisagree, "compilation whose totals disagree",
                "compilations whose totals disagree") +
           ", " +
           part(RelationKind::PossibleDuplicates, "group of possible duplicates",
                "groups of possible duplicates") +
           ", " + part(RelationKind::ArtistOnNoRow, "artist on no row", "artists on no row");
}

std::string foldAccentsAndCase(std::string_view utf8)
{
    // The base letters of the indexes' order, so that a duplicate here is one there too.
    return store::collation::baseLetters(utf8);
}

} // namespace tool
