/*
 * Carries out one command line: runTool parses it, hands the arguments to the function for the
 * chosen command and turns the outcome into an exit code. The commands that work on an existing
 * catalogue first make sure that the folder is there. Failures travel up as exceptions, which
 * runTool prints to err under the program's name; the relations check instead reports a StoreError
 * within its own output. Dump and report send the catalogue's warnings to err, so that their
 * output can be piped without them mixed in.
 */
#include "ToolCommands.h"

#include "MergeCommand.h"
#include "Progress.h"
#include "RelationsCheck.h"
#include "Report.h"
#include "ReportFile.h"
#include "ToolArguments.h"
#include "ToolVersion.h"
#include "Tsv.h"

#include "sample/Creation.h"

#include "store/Catalogue.h"
#include "store/Check.h"
#include "store/Cursor.h"
#include "store/ReadOnlyFileSystem.h"
#include "store/ReportsFolder.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace tool
{

namespace
{

namespace fs = std::filesystem;

constexpr const char* Program = "brellon-catalogue";

// A failure that ends the command with a message of its own.
class CommandError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void requireFolder(const std::string& folder)
{
    // The error_code overloads answer false instead of throwing, so a folder that cannot be
    // examined is reported as missing.
    std::error_code ec;
    if (!fs::exists(folder, ec))
        throw CommandError("no such folder: " + folder);
    if (!fs::is_directory(folder, ec))
        throw CommandError("not a folder: " + folder);
}

// For the commands that only read: a creation that awaits its last step is left as it is, and
// the tables are mapped rather than copied (main() turns the signal of a table another program
// cuts short meanwhile into a message).
std::shared_ptr<store::Catalogue> openToRead(const std::string& folder)
{
    store::Catalogue::Options options;
    options.finishCreation = false;
    options.mapTables = true;
    return store::Catalogue::open(folder, options);
}

void printWarnings(const store::Catalogue& catalogue, std::ostream& err)
{
    for (const auto& w : catalogue.warnings())
        err << Program << ": warning: " << w << '\n';
}

int create(const Arguments& args, std::ostream& out)
{
    sample::createEmptyCatalogue(args.folder);
    out << "Created an empty catalogue in " << args.folder << '\n';
    return ExitOk;
}

int sample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    Progress progress(err, "sample", sample::sampleSteps(args.sample), "records");
    sample::createSampleCatalogue(
        args.folder, args.sample, [&] { progress.advance(); },
        [&](store::Catalogue& catalogue) {
            // Warnings and progress share err, so the progress line is broken first, but only when
            // there is something to print.
            if (!catalogue.warnings().empty())
                progress.breakLine();
            printWarnings(catalogue, err);
        });
    // These are the numbers asked for, not counted back from the tables.
    const std::string counts = std::to_string(args.sample.artists) + " artists, " +
                               std::to_string(args.sample.compilations) + " compilations, " +
                               std::to_string(args.sample.rows) + " rows" +
                               (args.sample.withFaults ? ", with faults" : "");
    progress.finish(counts + " written");
    out << "Created a sample catalogue in " << args.folder << ": " << counts << '\n';
    return ExitOk;
}

int dump(const Arguments& args, std::ostream& out, std::ostream& err)
{
    requireFolder(args.folder);
    auto catalogue = openToRead(args.folder);
    // Lines are built in one buffer and written a large piece at a time; a failure still writes
    // the whole lines before it.
    constexpr std::size_t Piece = std::size_t(1) << 20;
    std::string lines;
    // The length of `lines` up to the end of its last complete row. If the third row fails in its
    // second field, this still marks the end of the second row, and the handler below writes just
    // that much.
    std::size_t whole = 0;
    try {
        auto cursor = catalogue->openTable(args.table, store::OpenMode::ReadOnly);
        if (!args.index.empty())
            cursor->setIndex(args.index);

        std::vector<std::string> names;
        for (const auto& f : cursor->fields())
            names.push_back(f.name);
        out << tsvLine(names);

        // A row can run past the piece before the size is tested; the extra room spares a
        // reallocation for rows of up to 4096 bytes.
        lines.reserve(Piece + 4096);
        while (!cursor->eof()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i)
                    lines += '\t';
                // Escaping starts where this value starts: from the beginning of the line it would
                // also escape the separating tabs and double the backslashes of earlier values.
                const std::size_t at = lines.size();
                cursor->appendText(i, lines);
                escapeTsvFrom(lines, at);
            }
            lines += '\n';
            whole = lines.size();
            if (lines.size() >= Piece) {
                out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                lines.clear();
                // Reset along with the buffer; a failure in the next row would otherwise write a
                // stale length from the emptied string.
                whole = 0;
            }
            cursor->moveNext();
        }
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    } catch (...) {
        out.write(lines.data(), static_cast<std::streamsize>(whole));
        out.flush();
        printWarnings(*catalogue, err);
        // Rethrown once the complete rows and the warnings are out, so that runTool adds the
        // failure's message after them and answers ExitFailed.
        throw;
    }
    out.flush();
    printWarnings(*catalogue, err);
    return ExitOk;
}

bool isTableFile(const std::string& name)
{
    // A shorter name would make size() - 4 wrap round to a huge position, and substr would throw.
    if (name.size() < 4)
        return false;
    return store::sameName(std::string_view(name).substr(name.size() - 4), ".dbf");
}

// The relations between the tables, read through a file layer that refuses every change: a
// journal that awaits playback or an index the engine would save is left as it is.
bool checkRelationsOf(const std::string& folder, bool journalWaits, std::ostream& out)
{
    out << "relations:\n";
    if (journalWaits) {
        out << "  not checked: a journal awaits the next open of the catalogue (see above); "
               "open it once, then check again\n";
        // Relations that were not checked count as not sound, so check ends with ExitFailed.
        return false;
    }
    try {
        store::Catalogue::Options options;
        options.fileSystem = store::readOnlyFileSystem();
        options.finishCreation = false;
        options.mapTables = true;
        options.saveIndexCaches = false;
        auto catalogue = store::Catalogue::open(folder, options);
        std::string line;
        const auto counts = checkRelations(*catalogue, [&](const RelationFinding& f) {
            line.assign(isError(f.kind) ? "  error: " : "  note: ");
            if (store::printableAsIs(f.text))
                line += f.text;
            else
                line += store::printable(f.text);
            line += '\n';
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
        });
        out << relationsSummary(counts) << '\n';
        return !counts.failed();
    } catch (const store::StoreError& e) {
        // Caught here and not left to runTool, so that check still prints its closing verdict
        // after the findings.
        out << "  not checked: " << e.what() << '\n';
        return false;
    }
}

int check(const Arguments& args, std::ostream& out)
{
    requireFolder(args.folder);
    const auto report =
        store::checkCatalogue(args.folder, nullptr, store::DefaultLockTimeoutMs, true);
    for (const auto& f : report.findings) {
        out << f.file << ": " << (f.sound ? "sound" : "NOT SOUND");
        if (isTableFile(f.file) && f.present)
            out << ", " << f.records << (f.records == 1 ? " record" : " records");
        out << '\n';
        for (const auto& p : f.problems)
            out << "  " << p << '\n';
        for (const auto& n : f.notes)
            out << "  warning: " << n << '\n';
    }
    out << "journal: " << report.journalState << '\n';
    bool sound = report.sound();
    // The call stands to the left of &&, so the relations are checked and reported even when the
    // files were already found unsound; either one failing makes the result false.
    if (args.relations)
        sound = checkRelationsOf(args.folder, report.journalState != "none", out) && sound;
    out << (sound ? "The catalogue is sound.\n" : "The catalogue is NOT sound.\n");
    return sound ? ExitOk : ExitFailed;
}

std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The folder's own name, as the reports name the catalogue.
std::string catalogueName(const std::string& folder)
{
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec);
    if (ec)
        path = folder;
    path = path.lexically_normal();
    // A trailing separator leaves filename() empty: "/data/music/" steps up to "/data/music" and
    // gives "music". A folder of "." takes the same path once it is absolute and normalized.
    if (path.filename().empty())
        path = path.parent_path();
    const std::string name = path.filename().string();
    // The root has no name of its own, so the folder is returned as it was given.
    return name.empty() ? folder : name;
}

int report(const Arguments& args, std::ostream& out, std::ostream& err)
{
    requireFolder(args.folder);
    auto catalogue = openToRead(args.folder);
    ReportRequest request;
    request.kind = args.report;
    request.format = args.format;
    request.catalogueName = catalogueName(args.folder);
    request.date = today();
    Progress progress(err, "report", 0, "records");
    request.progress = [&](std::int64_t done, std::int64_t total) {
        // A negative count would become a huge one in the cast to unsigned, so it is raised to 0
        // first.
        progress.update(static_cast<std::uint64_t>(std::max<std::int64_t>(done, 0)),
                        static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)));
    };
    const auto write = [&](std::ostream& to) { writeReport(*catalogue, request, to); };
    const std::string summary = "the " + std::string(reportKindName(request.kind)) + " report";

    // With "-" nothing but the report is written to out; the closing summary is left to the
    // progress, which was given err.
    if (args.out == "-") {
        write(out);
        out.flush();
        progress.finish(summary + " written");
        printWarnings(*catalogue, err);
        return ExitOk;
    }
    std::string target = args.out;
    if (target.empty()) {
        const std::string folder = store::reportsFolderFor(args.folder);
        const fs::path place = fs::path(folder).parent_path(); // without the final separator
        std::error_code ec;
        if (!fs::is_directory(place, ec)) {
            // symlink_status does not follow a link, so a link that points nowhere counts as
            // something in the way and is refused here rather than at create_directory.
            if (fs::exists(fs::symlink_status(place, ec)))
                throw CommandError("the reports folder " + folder + " is not a folder");
            if (!fs::create_directory(place, ec) || ec)
                throw CommandError("cannot create the reports folder " + folder + ": " +
                                   ec.message());
        }
        target = folder + reportFileName(request.kind, request.format, request.date);
    }
    // The last argument is true when the user named the file and false when the name was made up
    // here.
    writeReportFile(target, write, !args.out.empty());
    progress.finish(summary + " written");
    printWarnings(*catalogue, err);
    out << "Wrote the " << reportKindName(request.kind) << " report to " << target << '\n';
    return ExitOk;
}

int merge(const Arguments& args, std::ostream& out)
{
    requireFolder(args.folder);
    mergeArtistsIn(args.folder, args.keep, args.drop, args.dryRun, out);
    return ExitOk;
}

} // namespace

int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Parsing has a try of its own, so that a bad command line gets the usage text and ExitUsage,
    // while failures of the command itself give ExitFailed.
    Arguments parsed;
    try {
        parsed = parseArguments(args);
    } catch (const UsageError& e) {
        err << Program << ": " << e.what() << '\n' << usageText();
        return ExitUsage;
    }

    try {
        // Each command returns from its own case, so the ExitFailed at the end is reached through
        // one of the handlers.
        switch (parsed.command) {
        case Command::Help:
            out << usageText();
            return ExitOk;
        case Command::Version:
            out << Program << ' ' << build::Version << '\n' << build::LegalNotice << '\n';
            return ExitOk;
        case Command::Create:
            return create(parsed, out);
        case Command::Sample:
            return sample(parsed, out, err);
        case Command::Dump:
            return dump(parsed, out, err);
        case Command::Check:
            return check(parsed, out);
        case Command::Report:
            return report(parsed, out, err);
        case Command::Merge:
            return merge(parsed, out);
        }
    } catch (const store::StoreError& e) {
        err << Program << ": " << e.what() << '\n';
    } catch (const CommandError& e) {
        err << Program << ": " << e.what() << '\n';
    } catch (const ReportFileError& e) {
        err << Program << ": " << e.what() << '\n';
    } catch (const std::exception& e) {
        // This handler has to come last: CommandError derives from std::exception too, and would
        // otherwise be reported as an unexpected failure.
        err << Program << ": unexpected failure: " << e.what() << '\n';
    }
    return ExitFailed;
}

} // namespace tool
