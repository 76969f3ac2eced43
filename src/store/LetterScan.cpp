/*
 * Finds the records whose field holds, or begins with, a pattern of letters, and hands back their
 * texts. scanLetters turns the fields into comparison keys, one share of consecutive records at a
 * time on several threads, matches the keys, and sets bits by record number; texts it keeps go
 * into one block a share. LetterWalk::texts runs that scan, then walks the rows in the cursor's
 * order and copies out the kept texts that pass. The scan must have ended before keptText is
 * asked, since the ranks and blocks are filled by the threads.
 */
#include "LetterScan.h"

#include "CatalogueCore.h"
#include "Collation.h"
#include "Cursor.h"
#include "FieldShares.h"
#include "IndexSort.h"
#include "Table.h"
#include "TextColumn.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace store
{

static_assert(ShareRows % 64 == 0, "a share's bits fill whole words, its thread's alone");
static_assert(ShareRows <= 65535, "a share's ranks count in 16 bits");

// The text of a record whose kept bit is set; for another record the rank would point at some
// other record's text. The rank is the count of kept records before r in its share: those before
// its word, plus the set bits below its own. For r = 70 the word is 1 and the bit 6; with
// rankOfWord[1] = 10 and two lower bits set, the rank is 12 and the text lies between ends[11] and
// ends[12].
std::string_view LetterScan::keptText(std::uint32_t r) const
{
    const std::size_t w = r >> 6;
    const std::uint64_t below = kept.word(w) & ((std::uint64_t{1} << (r & 63)) - 1);
    const std::size_t rank = rankOfWord[w] + static_cast<std::size_t>(std::popcount(below));
    const Block& b = blocks[r / ShareRows];
    const std::uint32_t from = rank == 0 ? 0 : b.ends[rank - 1];
    return std::string_view(b.texts).substr(from, b.ends[rank] - from);
}

// Deleted records are scanned like the others unless `among` leaves them out, so a caller that
// wants live ones must sift the result. Threads set bits only for records of the share they hold.
LetterScan scanLetters(const TableData& t, int slot, std::string_view patternKey,
                       LetterScan::Match match, LetterScan::Keep keep, const RecordBits* among)
{
    const auto records = static_cast<std::size_t>(t.physicalCount());
    LetterScan scan;
    scan.passed = RecordBits(records);
    scan.beyond = RecordBits(records);
    // Rounded up, so the last share may be short; an empty table has no shares and the threads end
    // at once.
    const std::size_t shares = (records + ShareRows - 1) / ShareRows;
    const bool keeps = keep != LetterScan::Keep::None;
    if (keeps) {
        scan.kept = RecordBits(records);
        scan.blocks.resize(shares);
        scan.rankOfWord.resize((records + 63) / 64);
    }
    // A list for each share, so that no two threads push into the same one.
    std::vector<std::vector<std::uint32_t>> replacedIn(shares);
    const FieldLetters letters(t.codePage());
    const CodePage& codePage = t.codePage();
    // Room for a field's key, and for the last copy of four bytes past it.
    // A search for the keys' beginnings that keeps nothing needs no more of each key.
    const std::size_t most = match == LetterScan::Match::BeginsWith && !keeps
                                 ? patternKey.size()
                                 : std::string_view::npos;
    // Four bytes are set aside for each byte of this width: a field of 30 bytes gets 4 * 31 = 124
    // a record.
    const std::size_t width =
        static_cast<std::size_t>(t.layout().fields[static_cast<std::size_t>(slot)].width) + 1;
    // Records the sieve tells cannot pass, nor hold a character beyond the Latin letters, make
    // no key: unless every text is kept, they set nothing.
    const FieldLetters::Sieve sieve = match == LetterScan::Match::Holds &&
                                              keep != LetterScan::Keep::Every &&
                                              letters.byBytes() && !patternKey.empty()
                                          ? letters.sieve(patternKey)
                                          : FieldLetters::Sieve{};
    const bool sifts = sieve.sifts();
    std::atomic<std::size_t> next{0};
    indexsort::onThreads(shareThreadsFor(t.physicalCount()), [&](unsigned) {
        // One share's keys at a time, in memory taken once for the thread's shares.
        std::string keys, text, keptTexts;
        std::vector<std::uint32_t> ends, found, keptEnds;

        ends.reserve(ShareRows);
        // fetch_add gives each share to one thread only, and a thread that finishes early takes
        // the next one.
        for (std::size_t k; (k = next.fetch_add(1)) < shares;) {
            const std::size_t begin = k * ShareRows, end = std::min(records, begin + ShareRows);
            ends.clear();
            std::size_t used = 0; // of `keys`, which only grows: the thread's shares reuse it
            if (letters.byBytes()) {
                // Written in place: each key costs no call to copy it.
                if (keys.size() < 4 * width * (end - begin))
                    keys.resize(4 * width * (end - begin));
                // Taken after the resize: nothing may grow `keys` while the loop writes through
                // these pointers.
                char* const first = keys.data();
                char* at = first;
                for (std::size_t r = begin; r < end; ++r) {
                    if (among && !among->test(static_cast<std::uint32_t>(r))) {
                        // A record passed over still gets an end, equal to the one before it, so
                        // that the place in `ends` stays r - begin.
                        ends.push_back(static_cast<std::uint32_t>(at - first));
                        continue;
                    }
                    const std::string_view bytes = t.fieldBytes(static_cast<std::int64_t>(r), slot);
                    if (sifts && !sieve.mayHold(bytes)) {
                        ends.push_back(static_cast<std::uint32_t>(at - first));
                        continue;
                    }
                    const std::string_view kept = characterBytes(bytes);
                    bool beyond = false;
                    at = letters.putBytes(kept, at, beyond, most);
                    ends.push_back(static_cast<std::uint32_t>(at - first));
                    if (beyond)
                        scan.beyond.set(static_cast<std::uint32_t>(r));
                }
                // The buffer may be longer than this share's keys and hold an earlier share's
                // bytes past them.
                used = static_cast<std::size_t>(at - first);
            } else {
                keys.clear();
                for (std::size_t r = begin; r < end; ++r) {
                    if (among && !among->test(static_cast<std::uint32_t>(r))) {
                        ends.push_back(static_cast<std::uint32_t>(keys.size()));
                        continue;
                    }
                    bool notRead = false;
                    const std::string_view bytes = t.fieldBytes(static_cast<std::int64_t>(r), slot);
                    // Keys are made whole here, with neither the sieve nor the cut at `most`; the
                    // match below gives the same answer on longer keys.
                    if (letters.append(bytes, keys, text, &notRead))
                        scan.beyond.set(static_cast<std::uint32_t>(r));
                    ends.push_back(static_cast<std::uint32_t>(keys.size()));
                    if (notRead)
                        replacedIn[k].push_back(static_cast<std::uint32_t>(r));
                }
                used = keys.size();
            }
            const std::string_view keyBlock(keys.data(), used);
            const auto base = static_cast<std::uint32_t>(begin);
            if (match == LetterScan::Match::Holds) {
                found.clear();
                collation::rowsHoldingLetters(keyBlock, ends, patternKey, found);
                for (const std::uint32_t row : found)
                    scan.passed.set(base + row);
            } else {
                const std::size_t n = patternKey.size();
                // Row keys lie end to end: ends of 3, 3, 8 mean [0, 3), an empty key and [3, 8).
                // The length is tested first, or a short key could match by running on into the
                // next row's.
                for (std::uint32_t row = 0, from = 0; row < ends.size(); from = ends[row++])
                    if (ends[row] - from >= n && keyBlock.substr(from, n) == patternKey)
                        scan.passed.set(base + row);
            }
            if (!keeps)
                continue;
            // The texts wanted, while the share's records are still at hand in the cache.
            // Made in the thread's own buffers, then copied once into memory of its size: a block
            // grown row by row would be taken and copied again and again.
            keptTexts.clear();
            keptEnds.clear();
            // Starts again at 0 in each share, since each block's ends do too.
            std::uint16_t rank = 0;
            for (std::size_t w = begin / 64; w < (end + 63) / 64; ++w) {
                scan.rankOfWord[w] = rank;
                std::uint64_t bits = keep == LetterScan::Keep::Every
                                         ? ~std::uint64_t{0}
                                         : scan.passed.word(w) | scan.beyond.word(w);
                // Clears the bits past the last record: with 70 records, word 1 keeps only its low
                // 6 bits. Without this, Keep::Every would read records 70 to 127, which are not
                // there.
                if (w == (end - 1) / 64 && end % 64 != 0)
                    bits &= (std::uint64_t{1} << (end % 64)) - 1;
                // Takes the lowest set bit and clears it, so texts are added in record order, the
                // order keptText's ranks count in.
                for (std::uint64_t left = bits; left != 0; left &= left - 1) {
                    const auto r = static_cast<std::uint32_t>(w * 64 + std::countr_zero(left));
                    codePage.appendFieldText(t.fieldBytes(r, slot), keptTexts);
                    keptEnds.push_back(static_cast<std::uint32_t>(keptTexts.size()));
                    scan.kept.set(r);
                }
                rank = static_cast<std::uint16_t>(rank + std::popcount(bits));
            }
            LetterScan::Block& block = scan.blocks[k];
            block.texts = keptTexts;
            block.ends = keptEnds;
        }
    });
    // Joined in share order, which leaves the record numbers ascending whichever thread ran first.
    for (const std::vector<std::uint32_t>& r : replacedIn)
        scan.replaced.insert(scan.replaced.end(), r.begin(), r.end());
    return scan;
}

// Nullopt when the cursor gives no table for the column. `alsoHeld` is called from several threads
// at once and must bear that; what it throws is rethrown here after all have ended.
std::optional<std::vector<LetterWalk::Part>> LetterWalk::texts(Cursor& cursor, std::size_t field,
                                                               std::string_view patternKey,
                                                               bool everyText,
                                                               const AlsoHeld& alsoHeld)
{
    TableData* column = cursor.tableForColumn(field);
    if (!column)
        return std::nullopt;
    TableData& t = *column;
    const int slot = static_cast<int>(field);
    // The index first: records added in a batch join it now.
    const OrderList* order = cursor.m_index >= 0 ? &t.index(cursor.m_index).order() : nullptr;
    // Texts are kept for more records than passed: `alsoHeld` decides on the rest below.
    const LetterScan scan =
        scanLetters(t, slot, patternKey, LetterScan::Match::Holds,
                    everyText ? LetterScan::Keep::Every : LetterScan::Keep::PassedOrBeyond);
    RecordBits again;
    if (!scan.replaced.empty()) {
        again = RecordBits(static_cast<std::size_t>(t.physicalCount()));
        for (const std::uint32_t r : scan.replaced)
            again.set(r);
    }
    // The rows in shares of the order (of the records without one), each share's texts copied
    // by its thread out of the texts the scan kept.
    const std::size_t rows = order ? order->size() : static_cast<std::size_t>(t.physicalCount());
    // These shares count rows, not records: under an index, one share's rows may draw on many of
    // the scan's blocks, which are only read by now.
    const std::size_t shares = (rows + ShareRows - 1) / ShareRows;
    std::vector<Part> parts(shares);
    std::vector<std::vector<std::uint32_t>> replacedIn(shares);
    std::atomic<std::size_t> next{0};
    indexsort::onThreads(shareThreadsFor(static_cast<std::int64_t>(rows)), [&](unsigned) {
        std::vector<std::uint32_t> stretch, ends;
        std::string texts;
        for (std::size_t k; (k = next.fetch_add(1)) < shares;) {
            const std::size_t begin = k * ShareRows, end = std::min(rows, begin + ShareRows);
            if (order) {
                order->copyRange(begin, end, stretch); // writes nothing of the order's
            } else {
                stretch.clear();
                // Without an order the rows are physical records, so the deleted ones are dropped
                // here.
                for (std::size_t r = begin; r < end; ++r)
                    if (!t.isDeleted(static_cast<std::int64_t>(r)))
                        stretch.push_back(static_cast<std::uint32_t>(r));
            }
            texts.clear();
            ends.clear();
            for (const std::uint32_t r : stretch) {
                // Noted before the tests below, so a row is listed whether or not its text is
                // returned.
                if (again.test(r))
                    replacedIn[k].push_back(r);
                // Must come before keptText, which answers only for kept records.
                if (!scan.kept.test(r))
                    continue;
                const std::string_view text = scan.keptText(r);
                // A record the scan passed is taken without asking `alsoHeld`.
                if (!scan.passed.test(r) && !alsoHeld(text))
                    continue;
                texts.append(text);
                ends.push_back(static_cast<std::uint32_t>(texts.size()));
            }
            Part& part = parts[k];
            part.texts = texts; // copied once into memory of its size, as the scan's blocks
            part.ends = ends;
        }
    });
    std::string text;
    // The threads have ended, so the cursor is used by the calling thread alone, in row order. The
    // texts read here are not part of the result.
    for (const std::vector<std::uint32_t>& share : replacedIn)
        for (const std::uint32_t r : share) {
            text.clear();
            cursor.appendTextOf(r, slot, text);
        }
    // Reached only when the work above has succeeded, and done even if no text was found.
    cursor.m_noMatch = false;
    cursor.clearPosition(true);
    return parts;
}

} // namespace store
