#pragma once

#include "ReportSheet.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace store
{
class Catalogue;
}

namespace tool
{

// The four reports the catalogue was meant to have.
enum class ReportKind { Compilations, Appearances, Tracks, Artists };

std::optional<ReportKind> reportKindNamed(std::string_view name); // "compilations", ...
std::string_view reportKindName(ReportKind kind);
std::optional<ReportFormat> reportFormatNamed(std::string_view name); // "text", "csv", "html"

// How far a report is: records done of a total; called now and then, and once at the end.
using ReportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

struct ReportRequest {
    ReportKind kind = ReportKind::Compilations;
    ReportFormat format = ReportFormat::Text;
    std::string catalogueName;
    std::string date; // YYYY-MM-DD
    ReportProgress progress;
};

// Writes the report, reading the catalogue through read-only cursors (a large table's walks
// shared among a few threads, each on a cursor of its own). Memory holds the engine's indexes,
// the artists' keys and names (read once, in one walk, and found by a hash table of their keys),
// for the compilations report each row's shown text and the compilations' cells, for the two
// totals one number pair per artist, for the artists report the table's columns of its four
// fields in name order (kept by the table until it changes); the lines are formatted a few thousand
// at a time.
void writeReport(store::Catalogue& catalogue, const ReportRequest& request, std::ostream& out);

// The name a report gets in the reports folder: the report and the date, "tracks-2026-12-22.csv".
std::string reportFileName(ReportKind kind, ReportFormat format, const std::string& date);

// A compilation's artist row as the report shows it: "A feat. B with C". A key naming no artist
// is shown as missing; a conjunction that is no code in brackets.
std::string artistRowText(const std::string& shown1, const std::string& col1,
                          const std::string& shown2, const std::string& col2,
                          const std::string& shown3);

} // namespace tool
