/*
 * Turns a command line into an Arguments value or throws a UsageError that says what is wrong. The
 * first argument picks the command; the rest is walked once from left to right, options being
 * stored as they are met and other words collected in order. Those words get their meaning as
 * folder, table, report or artist keys only after the walk, so options may stand before, between
 * or after them. Folder and table names are checked for being empty, not for existing.
 */
#include "ToolArguments.h"

#include <charconv>
#include <limits>
#include <optional>

namespace tool
{

namespace
{

// Upper bounds keep keys and counts within what the tables can hold.
constexpr std::int64_t MaxArtists = 50'000'000;
constexpr std::int64_t MaxCompilations = 5'000'000;
constexpr std::int64_t MaxRows = 50'000'000;

const std::string ReportNames = "compilations, appearances, tracks, artists";

// from_chars takes no sign or space before an unsigned number, so "-5" and "+5" fail, as does
// "12x", where it stops before the end. A number too large for 64 bits sets ec. The limit max is
// itself allowed; the limits passed for the three counts lie far below the int64 range, so their
// casts in parseArguments lose nothing.
std::uint64_t parseNumber(const std::string& option, const std::string& text, std::uint64_t max)
{
    std::uint64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || end != last)
        throw UsageError(option + " needs a whole number, not \"" + text + "\"");
    if (value > max)
        throw UsageError(option + " is at most " + std::to_string(max) + ", not " + text);
    return value;
}

// Names match exactly, case included. As the command must come first, an option put before it,
// such as --dry-run, ends in the unknown command error.
Command commandNamed(const std::string& name)
{
    if (name == "create")
        return Command::Create;
    if (name == "sample")
        return Command::Sample;
    if (name == "dump")
        return Command::Dump;
    if (name == "check")
        return Command::Check;
    if (name == "report")
        return Command::Report;
    if (name == "merge")
        return Command::Merge;
    if (name == "help" || name == "--help" || name == "-h")
        return Command::Help;
    if (name == "--version")
        return Command::Version;
    throw UsageError("unknown command \"" + name + "\"");
}

} // namespace

Arguments parseArguments(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError("no command given");

    Arguments result;
    result.command = commandNamed(args[0]);
    if (result.command == Command::Help || result.command == Command::Version) {
        if (args.size() > 1)
            throw UsageError(args[0] + " takes no arguments");
        return result;
    }

    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Arguments are judged from left to right, so an error in an earlier one is thrown before
        // a later --help is seen, and a --help taken as the value of --out is a file name.
        const std::string& arg = args[i];
        // As in other commands, --help anywhere asks for the usage text instead.
        if (arg == "--help")
            return Arguments{};
        // A lone "-", a single-dash word such as "-x" and an empty string all count as positional
        // and are judged after the loop. A bare "--" goes on as an option and matches no branch.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first equals sign splits, so --out=a=b names the file a=b. With --out= the
        // value is present but empty, which is not the same as absent: takeValue then returns the
        // empty text and leaves the next argument alone.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Gives the text after the equals sign or else consumes the next argument. It moves the
        // loop's own i, so that argument is not read again as an option or a positional; call it
        // at most once per option.
        auto takeValue = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            return args[++i];
        };

        // The options below are tested together with their command, so one that belongs elsewhere,
        // such as --rows after dump, falls through to the unknown option error. A repeated option
        // overwrites the earlier value.
        const bool sample = result.command == Command::Sample;
        if (sample && name == "--artists")
            result.sample.artists =
                static_cast<std::int64_t>(parseNumber(name, takeValue(), MaxArtists));
        else if (sample && name == "--compilations")
            result.sample.compilations =
                static_cast<std::int64_t>(parseNumber(name, takeValue(), MaxCompilations));
        else if (sample && name == "--rows")
            result.sample.rows = static_cast<std::int64_t>(parseNumber(name, takeValue(), MaxRows));
        else if (sample && name == "--seed")
            result.sample.seed =
                parseNumber(name, takeValue(), std::numeric_limits<std::uint64_t>::max());
        else if (sample && name == "--with-faults") {
            if (value)
                throw UsageError("--with-faults takes no value");
            result.sample.withFaults = true;
        } else if (result.command == Command::Check && name == "--relations") {
            if (value)
                throw UsageError("--relations takes no value");
            result.relations = true;
        } else if (result.command == Command::Report && name == "--format") {
            const std::string format = takeValue();
            const auto parsed = reportFormatNamed(format);
            if (!parsed)
                throw UsageError("--format is text, csv or html, not \"" + format + "\"");
            result.format = *parsed;
        } else if (result.command == Command::Report && name == "--out") {
            // "-" is stored as it stands and told apart by the report command. An empty name must
            // not get through, because an empty out means the default reports folder.
            result.out = takeValue();
            if (result.out.empty())
                throw UsageError("--out needs a file name, or - for standard output");
        } else if (result.command == Command::Merge && name == "--dry-run") {
            if (value)
                throw UsageError("--dry-run takes no value");
            result.dryRun = true;
        } else if (result.command == Command::Dump && name == "--index") {
            // Empty stands for record order, so an empty name from the user would otherwise be
            // ignored without a word.
            result.index = takeValue();
            if (result.index.empty())
                throw UsageError("--index needs an index name");
        } else
            throw UsageError("unknown option \"" + name + "\" for " + args[0]);
    }

    // The list of keys is open-ended, so merge is settled here and returns before the fixed counts
    // below. For "merge DIR 5 7 9" the folder is DIR, keep is 5 and drop holds 7 and 9.
    if (result.command == Command::Merge) {
        if (positional.size() < 3)
            throw UsageError(positional.empty() ? "merge needs a folder"
                             : positional.size() == 1
                                 ? "merge needs the key of the artist to keep after the folder"
                                 : "merge needs the key of at least one artist to merge into " +
                                       positional[1]);
        result.folder = positional[0];
        result.keep = positional[1];
        result.drop.assign(positional.begin() + 2, positional.end());
        if (result.folder.empty())
            throw UsageError("the folder name is empty");
        for (std::size_t k = 1; k < positional.size(); ++k)
            if (positional[k].empty())
                throw UsageError("an artist key is empty");
        return result;
    }
    const bool two = result.command == Command::Dump || result.command == Command::Report;
    const std::size_t wanted = two ? 2 : 1;
    if (positional.size() < wanted)
        throw UsageError(two && positional.size() == 1
                             ? (result.command == Command::Dump
                                    ? "dump needs a table name after the folder"
                                    : "report needs a report after the folder: " + ReportNames)
                             : args[0] + " needs a folder");
    // positional[wanted] is the first word too many: for "check A B" wanted is 1 and B is named.
    if (positional.size() > wanted)
        throw UsageError("unexpected argument \"" + positional[wanted] + "\"");
    result.folder = positional[0];
    if (result.folder.empty())
        throw UsageError("the folder name is empty");
    if (result.command == Command::Dump) {
        result.table = positional[1];
        if (result.table.empty())
            throw UsageError("the table name is empty");
    }
    if (result.command == Command::Report) {
        const auto kind = reportKindNamed(positional[1]);
        if (!kind)
            throw UsageError("unknown report \"" + positional[1] + "\"; the reports are " +
                             ReportNames);
        result.report = *kind;
    }

    // Judged only now because the options may come in any order. Rows not given keep their
    // default, so with the 300 the usage text states, --artists 0 fails alone but passes with
    // --rows 0.
    if (result.command == Command::Sample && result.sample.rows > 0 &&
        (result.sample.artists == 0 || result.sample.compilations == 0))
        throw UsageError("--rows needs at least one artist and one compilation");
    return result;
}

// Goes to out for help and to err after a usage error. Options, defaults and exit codes are
// spelled out by hand, so a change to any of them has to be repeated here.
std::string usageText()
{
    return "usage: brellon-catalogue COMMAND ...\n"
           "  create DIR                 make an empty catalogue (the four tables) in DIR\n"
           "  sample DIR [--artists N] [--compilations N] [--rows N] [--seed S]\n"
           "             [--with-faults]\n"
           "                             make a catalogue filled with sample data in DIR\n"
           "                             (defaults: 300 artists, 40 compilations, 300 rows, seed "
           "1);\n"
           "                             --with-faults adds rows naming a deleted artist and\n"
           "                             two rows whose compilation was deleted\n"
           "  dump DIR TABLE [--index NAME]\n"
           "                             write the table's records as tab-separated text,\n"
           "                             in the index's order when one is named\n"
           "  check DIR [--relations]    report whether each table is sound; with --relations\n"
           "                             also rows that point nowhere, bad conjunctions,\n"
           "                             totals that disagree, possible duplicates (with the\n"
           "                             merge command for each) and artists on no row;\n"
           "                             changes nothing\n"
           "  report DIR KIND [--format text|csv|html] [--out FILE]\n"
           "                             write a report: compilations, appearances, tracks or\n"
           "                             artists; into DIR/reports/ unless --out names a file\n"
           "                             (- for standard output)\n"
           "  merge DIR KEEP_KEY DROP_KEY... [--dry-run]\n"
           "                             merge the artists DROP_KEY... into KEEP_KEY in one\n"
           "                             transaction: their rows name KEEP_KEY instead, their\n"
           "                             details, country and link are kept where KEEP_KEY has\n"
           "                             none, their records are deleted; prints the rows\n"
           "                             changed per compilation; --dry-run changes nothing\n"
           "  help, --help, -h           show this text (--help also after a command)\n"
           "  --version                  show the version\n"
           "Exit status: 0 done, 1 failed or not sound (with --relations: a key that names\n"
           "nothing or a bad conjunction), 2 bad arguments.\n";
}

} // namespace tool
