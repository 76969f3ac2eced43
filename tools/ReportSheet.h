#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tool
{

enum class ReportFormat { Text, Csv, Html };

struct ReportColumn {
    std::string title;
    bool number = false; // right-aligned
};

// What a report is, before any of it is written.
struct ReportLayout {
    std::string title;     // "Compilations"
    std::string catalogue; // the catalogue's name
    std::string date;      // YYYY-MM-DD
    std::vector<ReportColumn> columns;
    // The CSV columns of the lines under a record (a compilation's artist rows); empty: none.
    std::vector<ReportColumn> detailColumns;
};

struct ReportBar {
    std::string label;
    double value = 0;
};

// A record's cells, or a detail's; read while the call lasts.
using ReportCells = std::initializer_list<std::string_view>;

// One format of a report, fed in order: begin, at most one chart, records (each followed by its
// details), end. Nothing is kept beyond the record being written, so a report streams; lines
// are formatted into one buffer, written out a block at a time.
class ReportSheet
{
public:
    virtual ~ReportSheet() = default;
    virtual void begin(const ReportLayout& layout) = 0;
    // A bar chart; only HTML draws one.
    virtual void chart(const std::string& caption, const std::vector<ReportBar>& bars);
    virtual void record(ReportCells cells) = 0;
    // A line under the last record: its cells for CSV, `shown` as text and HTML show it.
    virtual void detail(ReportCells cells, std::string_view shown) = 0;
    // Whether detail() shows `shown` (or only the cells), so that it need not be made.
    virtual bool showsDetailLines() const { return true; }
    virtual void end(const std::vector<std::string>& summary) = 0;

    // For writeInShares: a sheet of the same format and layout that writes records and details
    // as this one would write them next, into text of its own kept until join() (the text
    // format's measuring pass: the widths it measured); nullptr when this sheet writes in order
    // only.
    virtual std::unique_ptr<ReportSheet> share() const { return nullptr; }
    // What a sheet share() gave wrote, after what this one wrote.
    virtual void join(ReportSheet& share);
};

// Writes records [0, count) of a sheet through write(sheet, from, to), which writes records
// [from, to) with their details: many in chunks, formatted by `threads` threads each into a sheet
// of its own (share()), which the calling thread joins in order as they are done, a few chunks
// in memory at a time; the same text as one sheet writing them all in order. `joined`, when
// given, is told on the calling thread of each stretch of records joined.
void writeInShares(ReportSheet& sheet, std::size_t count, unsigned threads,
                   const std::function<void(ReportSheet&, std::size_t, std::size_t)>& write,
                   const std::function<void(std::size_t records)>& joined = {});

// Runs `produce` to write one report in a format. Text lays its columns out to the widest cell,
// so it runs `produce` twice, the first time without details (withDetails false) to measure.
void writeSheet(ReportFormat format, std::ostream& out,
                const std::function<void(ReportSheet& sheet, bool withDetails)>& produce);

// One CSV field (RFC 4180): quoted when it holds a comma, a quote, a line break or a carriage
// return, quotes doubled. One that begins with =, +, -, @, a tab or a carriage return (and is not
// a plain number) gets an apostrophe before it, so that a spreadsheet shows it as text.
std::string csvField(std::string_view value);
void appendCsvField(std::string_view value, std::string& out);
// Text for XML content and attribute values; characters XML cannot hold become U+FFFD.
std::string xmlEscape(std::string_view utf8);
void appendXmlEscaped(std::string_view utf8, std::string& out);

} // namespace tool
