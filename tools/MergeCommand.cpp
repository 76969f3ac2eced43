/*
 * Runs a merge of artists and turns its result into readable lines. A real merge is normally tried
 * first on a read-only catalogue, then repeated on a writable one; a dry run stops at the
 * read-only one. Either way the store::ArtistMerge that comes back goes through mergeText, whose
 * lines are then written to the stream one by one. Refusals leave as exceptions, before anything
 * is written to the stream.
 */
#include "MergeCommand.h"

#include "store/ArtistMerge.h"
#include "store/Catalogue.h"
#include "store/CodePage.h"
#include "store/ExactKey.h"
#include "store/Journal.h"
#include "store/ReadOnlyFileSystem.h"
#include "store/StoreError.h"

#include <filesystem>
#include <ostream>

namespace tool
{

namespace
{

std::string quotedText(std::string_view text)
{
    // Only trailing blanks go, so a key padded as "AB  " shows as "AB" while leading blanks stay
    // visible.
    return "\"" + std::string(store::trimmedRight(text)) + "\"";
}

std::string count(std::int64_t n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular: 0 gives "0 rows".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string artist(const store::ArtistMerge::Artist& a)
{
    return a.key + " " + quotedText(a.name);
}

} // namespace

std::string mergeText(const store::ArtistMerge& m)
{
    // The tense of the whole report follows what the merge says it wrote, not the caller's dryRun
    // flag.
    const bool done = m.written;
    std::string text = done ? "Merged" : "Would merge";
    for (std::size_t i = 0; i < m.dropped.size(); ++i)
        text += std::string(i ? ", " : " ") + artist(m.dropped[i]) + " (" +
                count(m.dropped[i].rows, "row", "rows") + ")";
    text += " into " + artist(m.kept) + " (" + count(m.kept.rows, "row", "rows") + ")\n";
    for (const auto& c : m.compilations)
        text += "  compilation " + quotedText(c.key) + " " +
                (c.found ? quotedText(c.name) : std::string("(no compilation has this key)")) +
                ": " + count(c.rows, "row", "rows") + "\n";
    // A row that names the kept artist in several places is reported but not altered here; two
    // places would be joined as "(A, B)".
    for (const auto& t : m.namedTwice) {
        std::string places;
        for (std::size_t i = 0; i < t.places.size(); ++i)
            places += (i ? ", " : "") + t.places[i];
        text += "  row " + std::to_string(t.row) + " of compilation " + quotedText(t.compKey) +
                (done ? " now names " : " would name ") + m.kept.key + " in " +
                std::to_string(t.places.size()) + " places (" + places + "); " +
                (done ? "all are kept" : "all would be kept") + "\n";
    }
    // An entry for LINK1KEY stands for two fields, so the line names LINK1DTLS with it.
    for (const auto& t : m.taken)
        text += "  " + t.field + (t.field == "LINK1KEY" ? " and LINK1DTLS" : "") +
                (done ? " taken from " : " would be taken from ") + t.fromKey + "\n";
    const std::string records =
        count(static_cast<std::int64_t>(m.recordsDeleted), "artist record", "artist records");
    // Only the finished form has to agree in number ("1 row ... now names", "2 rows ... now
    // name"). It counts the records deleted, while a dry run, having deleted none, counts the
    // dropped artists.
    text += count(m.rows, "row", "rows") + " on " +
            count(static_cast<std::int64_t>(m.compilations.size()), "compilation", "compilations") +
            (done ? (m.rows == 1 ? " now names " : " now name ") : " would name ") +
            artist(m.kept) + "; " +
            (done ? records + (m.recordsDeleted == 1 ? " was deleted.\n" : " were deleted.\n")
                  : count(static_cast<std::int64_t>(m.dropped.size()), "artist", "artists") +
                        " would be deleted. Nothing was changed (--dry-run).\n");
    return text;
}

void mergeArtistsIn(const std::string& folder, const std::string& keep,
                    const std::vector<std::string>& drop, bool dryRun, std::ostream& out)
{
    store::ArtistMerge merge;
    // Looked up before any open, since it decides both branches: a dry run stops on a journal, and
    // a real merge skips the read-only trial and goes straight to the ordinary open.
    const bool journal =
        std::filesystem::exists(std::filesystem::path(folder) / store::JournalFileName);
    if (!dryRun && !journal) {
        // A merge it refuses changes no byte, not even an index file: the keys are looked at
        // through a file layer that refuses every change first.
        store::Catalogue::Options options;
        options.fileSystem = store::readOnlyFileSystem();
        options.saveIndexCaches = false;
        auto catalogue = store::Catalogue::open(folder, options);
        // The result is dropped: the call matters only for the exception that ends the command
        // here. The block's end releases this catalogue before the writable one is opened.
        store::mergeArtists(*catalogue, keep, drop, true);
    }
    if (dryRun) {
        // Not even an index file is saved, nor a journal played back.
        if (journal)
            throw store::StoreError(
                "a journal of an interrupted write awaits the next open of the catalogue; open "
                "it once (brellon-catalogue check shows it), then try again. Nothing was changed.");
        store::Catalogue::Options options;
        options.fileSystem = store::readOnlyFileSystem();
        options.saveIndexCaches = false;
        auto catalogue = store::Catalogue::open(folder, options);
        merge = store::mergeArtists(*catalogue, keep, drop, true);
    } else {
        auto catalogue = store::Catalogue::open(folder);
        merge = store::mergeArtists(*catalogue, keep, drop, false);
    }
    const std::string text = mergeText(merge);
    // Relies on mergeText ending its last line with a newline: without one, find gives npos, end +
    // 1 wraps to 0 and the loop starts over. Splitting first keeps the line breaks out of what
    // printable is given.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out << store::printable(std::string_view(text).substr(at, end - at)) << '\n';
        at = end + 1;
    }
}

} // namespace tool
