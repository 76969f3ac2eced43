#pragma once

#include "Report.h"

#include "sample/SampleData.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool
{

// A command line the tool cannot act on; the text says what is wrong.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

enum class Command { Help, Version, Create, Sample, Dump, Check, Report, Merge };

struct Arguments {
    Command command = Command::Help;
    std::string folder;
    std::string table; // dump
    std::string index; // dump; empty for record order
    sample::SampleSize sample;
    bool relations = false; // check
    ReportKind report = ReportKind::Compilations;
    ReportFormat format = ReportFormat::Text;
    std::string out;  // report: a file, "-" for standard output, empty for the reports folder
    std::string keep; // merge: the key of the artist to keep
    std::vector<std::string> drop; // merge: the keys of the artists merged into it
    bool dryRun = false;           // merge
};

// args excludes the program name. Raises UsageError.
Arguments parseArguments(const std::vector<std::string>& args);

std::string usageText();

// Exit codes.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1; // the operation failed, or check found a problem
inline constexpr int ExitUsage = 2;

} // namespace tool
