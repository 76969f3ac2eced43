#include "ToolCommands.h"

#include "SampleWriter.h"
#include "ToolArguments.h"
#include "Tsv.h"

#include "store/Catalogue.h"
#include "store/Check.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"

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
    std::error_code ec;
    if (!fs::exists(folder, ec))
        throw CommandError("no such folder: " + folder);
    if (!fs::is_directory(folder, ec))
        throw CommandError("not a folder: " + folder);
}

// The folder is made when missing (its parent must exist); an existing one must be a folder
// that holds none of the catalogue's tables, checked before anything is written so that a
// refusal leaves the folder as it was.
void prepareFolder(const std::string& folder)
{
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        if (!fs::is_directory(folder, ec))
            throw CommandError("not a folder: " + folder);
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            for (const auto& table : store::schema::tables())
                if (store::sameName(name, table.name + ".dbf"))
                    throw CommandError(folder + " already holds the table " + name +
                                       "; nothing was written");
        }
        if (ec)
            throw CommandError("cannot read the folder " + folder + ": " + ec.message());
        return;
    }
    if (!fs::create_directory(folder, ec) || ec)
        throw CommandError("cannot create the folder " + folder + ": " + ec.message());
}

void printWarnings(const store::Catalogue& catalogue, std::ostream& err)
{
    for (const auto& w : catalogue.warnings())
        err << Program << ": warning: " << w << '\n';
}

int create(const Arguments& args, std::ostream& out)
{
    prepareFolder(args.folder);
    store::createCatalogue(args.folder);
    out << "Created an empty catalogue in " << args.folder << '\n';
    return ExitOk;
}

int sample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    prepareFolder(args.folder);
    // The tables come into the folder only with the whole sample in them.
    store::createCatalogue(args.folder, [&](store::Catalogue& catalogue) {
        writeSample(catalogue, args.sample);
        printWarnings(catalogue, err);
    });
    out << "Created a sample catalogue in " << args.folder << ": " << args.sample.artists
        << " artists, " << args.sample.compilations << " compilations, " << args.sample.rows
        << " rows\n";
    return ExitOk;
}

int dump(const Arguments& args, std::ostream& out, std::ostream& err)
{
    requireFolder(args.folder);
    auto catalogue = store::Catalogue::open(args.folder);
    // Lines are built in one buffer and written a large piece at a time; a failure still writes
    // the whole lines before it.
    constexpr std::size_t Piece = std::size_t(1) << 20;
    std::string lines;
    std::size_t whole = 0;
    try {
        auto cursor = catalogue->openTable(args.table, store::OpenMode::ReadOnly);
        if (!args.index.empty())
            cursor->setIndex(args.index);

        std::vector<std::string> names;
        for (const auto& f : cursor->fields())
            names.push_back(f.name);
        out << tsvLine(names);

        lines.reserve(Piece + 4096);
        while (!cursor->eof()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i)
                    lines += '\t';
                const std::size_t at = lines.size();
                cursor->appendText(i, lines);
                escapeTsvFrom(lines, at);
            }
            lines += '\n';
            whole = lines.size();
            if (lines.size() >= Piece) {
                out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                lines.clear();
                whole = 0;
            }
            cursor->moveNext();
        }
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    } catch (...) {
        out.write(lines.data(), static_cast<std::streamsize>(whole));
        out.flush();
        printWarnings(*catalogue, err);
        throw;
    }
    out.flush();
    printWarnings(*catalogue, err);
    return ExitOk;
}

bool isTableFile(const std::string& name)
{
    if (name.size() < 4)
        return false;
    return store::sameName(std::string_view(name).substr(name.size() - 4), ".dbf");
}

int check(const Arguments& args, std::ostream& out)
{
    requireFolder(args.folder);
    const auto report = store::checkCatalogue(args.folder);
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
    out << (report.sound() ? "The catalogue is sound.\n" : "The catalogue is NOT sound.\n");
    return report.sound() ? ExitOk : ExitFailed;
}

} // namespace

int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Arguments parsed;
    try {
        parsed = parseArguments(args);
    } catch (const UsageError& e) {
        err << Program << ": " << e.what() << '\n' << usageText();
        return ExitUsage;
    }

    try {
        switch (parsed.command) {
        case Command::Help:
            out << usageText();
            return ExitOk;
        case Command::Create:
            return create(parsed, out);
        case Command::Sample:
            return sample(parsed, out, err);
        case Command::Dump:
            return dump(parsed, out, err);
        case Command::Check:
            return check(parsed, out);
        }
    } catch (const store::StoreError& e) {
        err << Program << ": " << e.what() << '\n';
    } catch (const CommandError& e) {
        err << Program << ": " << e.what() << '\n';
    } catch (const std::exception& e) {
        err << Program << ": unexpected failure: " << e.what() << '\n';
    }
    return ExitFailed;
}

} // namespace tool
