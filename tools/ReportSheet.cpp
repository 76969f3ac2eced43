#include "ReportSheet.h"

#include "sample/SampleData.h"

#include "store/CodePage.h"
#include "store/Value.h"

#include "store/IndexSort.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

namespace tool
{

// Empty rather than pure virtual, so that a sheet without charts need not override it.
void ReportSheet::chart(const std::string&, const std::vector<ReportBar>&) {}

void ReportSheet::join(ReportSheet&) {}

namespace
{

// A plain number (a sign, digits, at most one point) is no formula, and stays a number.
bool plainNumber(std::string_view value)
{
    // Reads the first character, so the value must not be empty; appendCsvField tests that before
    // it calls.
    std::size_t i = value[0] == '+' || value[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < value.size(); ++i) {
        if (value[i] >= '0' && value[i] <= '9')
            digits = true;
        else if (value[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // A sign or a point alone is no number: "-3.5" passes, while "-", "+." and "-1e5" do not and
    // get the apostrophe.
    return digits;
}

// Whether a word holds the byte c (exactly: the test's borrow can misplace a hit, never make
// one up).
bool holdsByte(std::uint64_t word, unsigned char c)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (Ones * c);
    return ((x - Ones) & ~x & (Ones << 7)) != 0;
}

// A comma, a quote, a line break or a carriage return: eight bytes at a time, most cells being
// plain.
bool needsQuotes(std::string_view value)
{
    std::size_t i = 0;
    for (; i + 8 <= value.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, value.data() + i, sizeof w);
        if (holdsByte(w, ',') || holdsByte(w, '"') || holdsByte(w, '\r') || holdsByte(w, '\n'))
            return true;
    }
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

} // namespace

void appendCsvField(std::string_view value, std::string& out)
{
    // A spreadsheet would take such a cell for a formula (OWASP's advice for CSV).
    const bool formula = !value.empty() &&
                         std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos &&
                         !plainNumber(value);
    if (!needsQuotes(value)) {
        if (formula)
            out += '\'';
        out += value;
        return;
    }
    out += formula ? "\"'" : "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string csvField(std::string_view value)
{
    std::string out;
    appendCsvField(value, out);
    return out;
}

// Works byte by byte: the characters with a meaning in markup are all ASCII, and bytes of longer
// UTF-8 sequences are copied as they are, apart from the two noncharacters caught below. The
// result is appended, so a caller can build a line without a temporary string.
void appendXmlEscaped(std::string_view utf8, std::string& out)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            // The numeric form is known to HTML and XML alike, which the name apos is not in older
            // HTML.
            out += "&#39;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "\xEF\xBF\xBD"; // no XML 1.0 document may hold it, not even escaped
            else if (c == 0xEF && i + 2 < utf8.size() &&
                     static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
                     (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
                out += "\xEF\xBF\xBD"; // U+FFFE and U+FFFF are not XML characters either
                // The loop's own step takes the third byte. The mask 0xFE above lets BE and BF
                // through as one case, for U+FFFE and U+FFFF.
                i += 2;
            } else
                out += static_cast<char>(c);
        }
    }
}

std::string xmlEscape(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    appendXmlEscaped(utf8, out);
    return out;
}

namespace
{

constexpr std::string_view Dash = "\xE2\x80\x94"; // an em dash

// What a sheet writes, gathered into one buffer and handed on a block at a time; or, for a share
// of a sheet (no stream), kept until the sheet joins it.
class Output
{
public:
    explicit Output(std::ostream* out) : m_out(out) { m_text.reserve(out ? 2 * Block : Block); }
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    std::string& text() { return m_text; }
    // After each line: a full block goes out.
    void lineDone()
    {
        if (m_out && m_text.size() >= Block)
            flush();
    }
    void flush()
    {
        if (!m_out)
            return;
        m_out->write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }
    // What a share kept, after what this one holds.
    void join(Output& share)
    {
        flush();
        if (m_out)
            m_out->write(share.m_text.data(), static_cast<std::streamsize>(share.m_text.size()));
        else
            m_text += share.m_text;
        share.m_text.clear();
    }

private:
    static constexpr std::size_t Block = 1 << 16;
    std::ostream* m_out;
    std::string m_text;
};

// ---- text: columns for a terminal ------------------------------------------------------------

// What a terminal may be given: control characters shown as \xHH.
std::string shownText(std::string_view value)
{
    return store::printable(value);
}

std::size_t shownWidth(std::string_view value)
{
    std::size_t characters = 0;
    return store::printableAsIs(value, &characters) ? characters
                                                    : sample::characterCount(shownText(value));
}

class MeasuringSheet : public ReportSheet
{
public:
    void begin(const ReportLayout& layout) override
    {
        m_widths.clear();
        for (const auto& c : layout.columns)
            m_widths.push_back(shownWidth(c.title));
        m_titles = m_widths;
    }
    void record(ReportCells cells) override
    {
        std::size_t i = 0;
        for (const auto cell : cells) {
            if (i >= m_widths.size())
                break;
            m_widths[i] = std::max(m_widths[i], shownWidth(cell));
            ++i;
        }
    }
    void detail(ReportCells, std::string_view) override {}
    void end(const std::vector<std::string>&) override {}
    std::unique_ptr<ReportSheet> share() const override
    {
        // From the titles' widths: the widths measured so far change as shares join.
        auto s = std::make_unique<MeasuringSheet>();
        s->m_widths = m_titles;
        return s;
    }
    void join(ReportSheet& share) override
    {
        const auto& widths = static_cast<MeasuringSheet&>(share).m_widths;
        for (std::size_t i = 0; i < m_widths.size(); ++i)
            m_widths[i] = std::max(m_widths[i], widths[i]);
    }
    const std::vector<std::size_t>& widths() const { return m_widths; }

private:
    std::vector<std::size_t> m_widths;
    std::vector<std::size_t> m_titles; // of the columns' titles
};

class TextSheet : public ReportSheet
{
public:
    TextSheet(std::ostream* out, std::vector<std::size_t> widths)
        : m_out(out), m_widths(std::move(widths))
    {
    }
    void begin(const ReportLayout& layout) override
    {
        m_columns = layout.columns;
        std::string& t = m_out.text();
        t += shownText(layout.title) + ": catalogue \"" + shownText(layout.catalogue) + "\", " +
             layout.date + "\n\n";
        std::vector<std::string> rules;
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            rules.push_back(std::string(width(i), '-'));
        line(m_columns.size(), [&](std::size_t i) { return std::string_view(m_columns[i].title); });
        line(rules.size(), [&](std::size_t i) { return std::string_view(rules[i]); });
    }
    void record(ReportCells cells) override
    {
        ++m_records;
        line(cells.size(), [&](std::size_t i) { return cells.begin()[i]; });
    }
    void detail(ReportCells, std::string_view shown) override
    {
        std::string& t = m_out.text();
        t += "    ";
        appendShown(shown, t);
        t += '\n';
        m_out.lineDone();
    }
    std::unique_ptr<ReportSheet> share() const override
    {
        auto s = std::make_unique<TextSheet>(nullptr, m_widths);
        s->m_columns = m_columns;
        return s;
    }
    void join(ReportSheet& share) override
    {
        auto& s = static_cast<TextSheet&>(share);
        m_out.join(s.m_out);
        m_records += std::exchange(s.m_records, 0);
    }
    void end(const std::vector<std::string>& summary) override
    {
        std::string& t = m_out.text();
        if (m_records == 0)
            t += "(none)\n";
        t += '\n';
        for (const auto& s : summary)
            t += shownText(s) + '\n';
        m_out.flush();
    }

private:
    std::size_t width(std::size_t i) const { return i < m_widths.size() ? m_widths[i] : 0; }

    // Answers the characters appended.
    static std::size_t appendShown(std::string_view value, std::string& out)
    {
        std::size_t characters = 0;
        if (store::printableAsIs(value, &characters)) {
            out += value;
            return characters;
        }
        const std::string shown = shownText(value);
        out += shown;
        return sample::characterCount(shown);
    }

    template <typename Cell> void line(std::size_t count, Cell cell)
    {
        std::string& t = m_out.text();
        const std::size_t start = t.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view value = cell(i);
            if (i > 0)
                t += "  ";
            const std::size_t before = t.size();
            const std::size_t chars = appendShown(value, t);
            const std::size_t pad = width(i) > chars ? width(i) - chars : 0;
            if (i < m_columns.size() && m_columns[i].number)
                t.insert(before, pad, ' ');
            else
                t.append(pad, ' ');
        }
        while (t.size() > start && t.back() == ' ')
            t.pop_back();
        t += '\n';
        m_out.lineDone();
    }

    Output m_out;
    std::vector<std::size_t> m_widths;
    std::vector<ReportColumn> m_columns;
    std::int64_t m_records = 0;
};

// ---- CSV: RFC 4180, a header row, CRLF ---------------------------------------------------------

class CsvSheet : public ReportSheet
{
public:
    explicit CsvSheet(std::ostream* out) : m_out(out) {}
    void begin(const ReportLayout& layout) override
    {
        m_detailColumns = layout.detailColumns.size();
        std::string& t = m_out.text();
        bool first = true;
        for (const auto* part : {&layout.columns, &layout.detailColumns})
            for (const auto& c : *part) {
                if (!first)
                    t += ',';
                first = false;
                appendCsvField(c.title, t);
            }
        t += "\r\n";
    }
    void record(ReportCells cells) override
    {
        flushPending();
        // A record with details is written once per detail, on each of their lines.
        std::string& t = m_detailColumns == 0 ? m_out.text() : m_pending;
        bool first = true;
        for (const auto cell : cells) {
            if (!first)
                t += ',';
            first = false;
            appendCsvField(cell, t);
        }
        m_pendingEmpty = cells.size() == 0;
        if (m_detailColumns == 0) {
            t += "\r\n";
            m_out.lineDone();
            return;
        }
        m_hasPending = true;
        m_detailsSeen = false;
    }
    bool showsDetailLines() const override { return false; }
    void detail(ReportCells cells, std::string_view) override
    {
        if (!m_hasPending)
            return;
        m_detailsSeen = true;
        std::string& t = m_out.text();
        t += m_pending;
        bool first = m_pendingEmpty;
        for (const auto cell : cells) {
            if (!first)
                t += ',';
            first = false;
            appendCsvField(cell, t);
        }
        t += "\r\n";
        m_out.lineDone();
    }
    std::unique_ptr<ReportSheet> share() const override
    {
        auto s = std::make_unique<CsvSheet>(nullptr);
        s->m_detailColumns = m_detailColumns;
        return s;
    }
    void join(ReportSheet& share) override
    {
        auto& s = static_cast<CsvSheet&>(share);
        flushPending();
        s.flushPending();
        m_out.join(s.m_out);
    }
    void end(const std::vector<std::string>&) override
    {
        flushPending();
        m_out.flush();
    }

private:
    // Writes a record that got no detail, with empty fields in the detail columns: with three of
    // them, A,1 becomes A,1,,, and keeps the header's number of fields. A record already written
    // by its details is merely dropped.
    void flushPending()
    {
        if (m_hasPending && !m_detailsSeen) {
            std::string& t = m_out.text();
            t += m_pending;
            for (std::size_t i = 0; i < m_detailColumns; ++i)
                if (!m_pendingEmpty || i > 0)
                    t += ',';
            t += "\r\n";
            m_out.lineDone();
        }
        m_hasPending = false;
        m_pending.clear();
    }

    Output m_out;
    // Zero sends records straight to the output, past m_pending.
    std::size_t m_detailColumns = 0;
    std::string m_pending; // the record's cells, as CSV
    bool m_pendingEmpty = true;
    bool m_hasPending = false;
    // True once a detail has carried the pending record out, so that flushPending does not write
    // it a second time.
    bool m_detailsSeen = false;
};

// ---- HTML: one self-contained file that prints ------------------------------------------------

constexpr std::string_view Style = R"(
@page { margin: 14mm 12mm; }
html { color: #000; background: #fff; }
body { font: 10pt/1.35 "DejaVu Sans", Arial, Helvetica, sans-serif; margin: 1.5em auto;
       max-width: 60em; padding: 0 1em; }
h1 { font-size: 16pt; margin: 0 0 .2em; }
p.about { margin: 0 0 1em; color: #333; }
figure { margin: 0 0 1.2em; break-inside: avoid; page-break-inside: avoid; }
figcaption { font-weight: bold; margin-bottom: .3em; }
svg { width: 100%; height: auto; }
svg text { font: 11px "DejaVu Sans", Arial, Helvetica, sans-serif; fill: #000; }
svg rect { fill: #4a6fa5; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
th { text-align: left; border-bottom: 1.5pt solid #000; padding: 2pt 6pt 2pt 0; }
td { vertical-align: top; padding: 1.5pt 6pt 1.5pt 0; overflow-wrap: anywhere; }
th.number, td.number { text-align: right; }
tr { break-inside: avoid; page-break-inside: avoid; }
tr.record td { border-top: .5pt solid #999; font-weight: bold; }
tr.detail td { padding-left: 2em; font-weight: normal; }
p.summary { margin-top: 1em; }
@media print { body { margin: 0; max-width: none; padding: 0; } }
)";

class HtmlSheet : public ReportSheet
{
public:
    explicit HtmlSheet(std::ostream* out) : m_out(out) {}
    void begin(const ReportLayout& layout) override
    {
        m_layout = layout;
        const std::string title = xmlEscape(layout.title);
        const std::string catalogue = xmlEscape(layout.catalogue);
        std::string& t = m_out.text();
        t += "<!DOCTYPE html>\n";
        t += "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n";
        t += "<meta charset=\"utf-8\"/>\n";
        t += "<title>" + title + ' ' + std::string(Dash) + ' ' + catalogue + ' ' +
             std::string(Dash) + ' ' + layout.date + "</title>\n";
        t += "<style>" + std::string(Style) + "</style>\n</head>\n<body>\n";
        t += "<h1>" + title + "</h1>\n";
        t += "<p class=\"about\">Catalogue <strong>" + catalogue + "</strong>, " +
             xmlEscape(layout.date) + "</p>\n";
    }
    void chart(const std::string& caption, const std::vector<ReportBar>& bars) override
    {
        double top = 0;
        for (const auto& b : bars)
            top = std::max(top, b.value);
        if (bars.empty() || top <= 0)
            return;
        constexpr int Row = 20, Labels = 210, Bars = 360, Width = 640;
        const int height = static_cast<int>(bars.size()) * Row + 4;
        const auto n = [](int v) { return std::to_string(v); };
        std::string& t = m_out.text();
        t += "<figure>\n<figcaption>" + xmlEscape(caption) + "</figcaption>\n" +
             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n(Width) + ' ' +
             n(height) + "\" role=\"img\" aria-label=\"" + xmlEscape(caption) + "\">\n";
        int y = 0;
        for (const auto& b : bars) {
            const int w = std::max(1, static_cast<int>(std::lround(b.value / top * Bars)));
            t += "<text x=\"" + n(Labels - 6) + "\" y=\"" + n(y + 14) + "\" text-anchor=\"end\">" +
                 xmlEscape(shortLabel(b.label)) + "</text>" + "<rect x=\"" + n(Labels) + "\" y=\"" +
                 n(y + 3) + "\" width=\"" + n(w) + "\" height=\"14\"/>" + "<text x=\"" +
                 n(Labels + w + 4) + "\" y=\"" + n(y + 14) + "\">" + store::formatNumber(b.value) +
                 "</text>\n";
            y += Row;
        }
        t += "</svg>\n</figure>\n";
    }
    void record(ReportCells cells) override
    {
        openTable();
        ++m_records;
        std::string& t = m_out.text();
        t += m_layout.detailColumns.empty() ? "<tr>" : "<tr class=\"record\">";
        std::size_t i = 0;
        for (const auto cell : cells) {
            t += number(i++) ? "<td class=\"number\">" : "<td>";
            appendXmlEscaped(cell, t);
            t += "</td>";
        }
        t += "</tr>\n";
        m_out.lineDone();
    }
    void detail(ReportCells, std::string_view shown) override
    {
        std::string& t = m_out.text();
        t +=
            "<tr class=\"detail\"><td colspan=\"" + std::to_string(m_layout.columns.size()) + "\">";
        appendXmlEscaped(shown, t);
        t += "</td></tr>\n";
        m_out.lineDone();
    }
    std::unique_ptr<ReportSheet> share() const override
    {
        auto s = std::make_unique<HtmlSheet>(nullptr);
        s->m_layout = m_layout;
        s->m_tableOpen = true; // the joining sheet opens it before the first record it joins
        return s;
    }
    void join(ReportSheet& share) override
    {
        auto& s = static_cast<HtmlSheet&>(share);
        if (s.m_records > 0)
            openTable();
        m_out.join(s.m_out);
        m_records += std::exchange(s.m_records, 0);
    }
    void end(const std::vector<std::string>& summary) override
    {
        openTable();
        std::string& t = m_out.text();
        if (m_records == 0)
            t += "<tr><td colspan=\"" + std::to_string(m_layout.columns.size()) +
                 "\">(none)</td></tr>\n";
        t += "</tbody>\n</table>\n";
        for (const auto& s : summary)
            t += "<p class=\"summary\">" + xmlEscape(s) + "</p>\n";
        t += "</body>\n</html>\n";
        m_out.flush();
    }

private:
    bool number(std::size_t i) const
    {
        return i < m_layout.columns.size() && m_layout.columns[i].number;
    }
    // Writes the table head once, however often it is called; record and end both call it first.
    void openTable()
    {
        if (m_tableOpen)
            return;
        m_tableOpen = true;
        std::string& t = m_out.text();
        t += "<table>\n<thead><tr>";
        for (std::size_t i = 0; i < m_layout.columns.size(); ++i)
            t += (number(i) ? "<th class=\"number\">" : "<th>") +
                 xmlEscape(m_layout.columns[i].title) + "</th>";
        t += "</tr></thead>\n<tbody>\n";
    }
    // A chart label of at most 30 characters, cut with an ellipsis.
    static std::string shortLabel(const std::string& label)
    {
        constexpr std::size_t Most = 30;
        if (sample::characterCount(label) <= Most)
            return label;
        std::size_t bytes = 0;
        // Counts characters by their first bytes, as UTF-8 continuation bytes look like 10xxxxxx.
        // It stops at the first byte of the 30th character, so 29 whole characters stay and the
        // ellipsis makes 30.
        for (std::size_t chars = 0; bytes < label.size(); ++bytes) {
            if ((static_cast<unsigned char>(label[bytes]) & 0xC0) != 0x80 && chars++ == Most - 1)
                break;
        }
        return label.substr(0, bytes) + "\xE2\x80\xA6";
    }

    Output m_out;
    ReportLayout m_layout;
    bool m_tableOpen = false;
    std::int64_t m_records = 0;
};

} // namespace

void writeSheet(ReportFormat format, std::ostream& out,
                const std::function<void(ReportSheet& sheet, bool withDetails)>& produce)
{
    switch (format) {
    case ReportFormat::Text: {
        MeasuringSheet measure;
        produce(measure, false);
        TextSheet text(&out, measure.widths());
        produce(text, true);
        return;
    }
    case ReportFormat::Csv: {
        CsvSheet csv(&out);
        produce(csv, true);
        return;
    }
    case ReportFormat::Html: {
        HtmlSheet html(&out);
        produce(html, true);
        return;
    }
    }
}

} // namespace tool

namespace tool
{

void writeInShares(ReportSheet& sheet, std::size_t count, unsigned threads,
                   const std::function<void(ReportSheet&, std::size_t, std::size_t)>& write,
                   const std::function<void(std::size_t records)>& joined)
{
    constexpr std::size_t Chunk = 1024; // records: some thousands of lines
    const std::size_t chunks = (count + Chunk - 1) / Chunk;
    if (threads <= 1 || chunks <= 1 || !sheet.share()) {
        write(sheet, 0, count);
        if (joined)
            joined(count);
        return;
    }
    const auto endOf = [&](std::size_t k) { return std::min(count, (k + 1) * Chunk); };
    std::vector<std::unique_ptr<ReportSheet>> parts(chunks);
    const auto done = std::make_unique<std::atomic<bool>[]>(chunks);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> joinedUpTo{0}; // the chunks before it are written out
    std::atomic<bool> stop{false};
    const std::size_t window = 4 * static_cast<std::size_t>(threads); // chunks ahead of the join
    const auto format = [&](std::size_t k) {
        auto part = sheet.share();
        write(*part, k * Chunk, endOf(k));
        parts[k] = std::move(part);
        done[k].store(true, std::memory_order_release);
        done[k].notify_all();
    };
    const auto stopAll = [&] {
        stop.store(true);
        joinedUpTo.store(chunks + window);
        joinedUpTo.notify_all();
    };
    store::indexsort::onThreads(threads, [&](unsigned t) {
        if (t > 0) {
            for (std::size_t k; !stop.load() && (k = next.fetch_add(1)) < chunks;) {
                for (std::size_t j = joinedUpTo.load(); k >= j + window; j = joinedUpTo.load())
                    joinedUpTo.wait(j);
                if (stop.load()) { // a chunk claimed and not formatted: the join stops there
                    done[k].store(true, std::memory_order_release);
                    done[k].notify_all();
                    return;
                }
                try {
                    format(k);
                } catch (...) {
                    stop.store(true);
                    done[k].store(true, std::memory_order_release); // the joining thread stops
                    done[k].notify_all();
                    throw;
                }
            }
            return;
        }
        // This thread joins the chunks in order, and formats the next one itself while the one
        // to join is not done (all of them when no other thread could start).
        try {
            for (std::size_t j = 0; j < chunks;) {
                if (done[j].load(std::memory_order_acquire)) {
                    if (!parts[j])
                        break; // its thread failed
                    sheet.join(*parts[j]);
                    parts[j].reset();
                    if (joined)
                        joined(endOf(j) - j * Chunk);
                    ++j;
                    joinedUpTo.store(j);
                    joinedUpTo.notify_all();
                    continue;
                }
                if (const std::size_t k = next.fetch_add(1); k < chunks)
                    format(k);
                else
                    done[j].wait(false);
            }
        } catch (...) {
            stopAll();
            throw;
        }
        stopAll();
    });
}

} // namespace tool
