#include "ReportSheet.h"

#include "SampleData.h"

#include "store/CodePage.h"
#include "store/Value.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace tool
{

void ReportSheet::chart(const std::string&, const std::vector<ReportBar>&) {}

std::string csvField(std::string_view value)
{
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string xmlEscape(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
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
            out += "&#39;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "\xEF\xBF\xBD"; // no XML 1.0 document may hold it, not even escaped
            else if (c == 0xEF && i + 2 < utf8.size() &&
                     static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
                     (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
                out += "\xEF\xBF\xBD"; // U+FFFE and U+FFFF are not XML characters either
                i += 2;
            } else
                out += static_cast<char>(c);
        }
    }
    return out;
}

namespace
{

constexpr std::string_view Dash = "\xE2\x80\x94"; // an em dash

// ---- text: columns for a terminal ------------------------------------------------------------

// What a terminal may be given: control characters shown as \xHH.
std::string shownText(std::string_view value)
{
    return store::printable(value);
}

class MeasuringSheet : public ReportSheet
{
public:
    void begin(const ReportLayout& layout) override
    {
        m_widths.clear();
        for (const auto& c : layout.columns)
            m_widths.push_back(characterCount(shownText(c.title)));
    }
    void record(const std::vector<std::string>& cells) override
    {
        for (std::size_t i = 0; i < cells.size() && i < m_widths.size(); ++i)
            m_widths[i] = std::max(m_widths[i], characterCount(shownText(cells[i])));
    }
    void detail(const std::vector<std::string>&, const std::string&) override {}
    void end(const std::vector<std::string>&) override {}
    const std::vector<std::size_t>& widths() const { return m_widths; }

private:
    std::vector<std::size_t> m_widths;
};

class TextSheet : public ReportSheet
{
public:
    TextSheet(std::ostream& out, std::vector<std::size_t> widths)
        : m_out(out), m_widths(std::move(widths))
    {
    }
    void begin(const ReportLayout& layout) override
    {
        m_columns = layout.columns;
        m_out << shownText(layout.title) << ": catalogue \"" << shownText(layout.catalogue)
              << "\", " << layout.date << "\n\n";
        std::vector<std::string> titles, rules;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            titles.push_back(m_columns[i].title);
            rules.push_back(std::string(width(i), '-'));
        }
        line(titles);
        line(rules);
    }
    void record(const std::vector<std::string>& cells) override
    {
        ++m_records;
        line(cells);
    }
    void detail(const std::vector<std::string>&, const std::string& shown) override
    {
        m_out << "    " << shownText(shown) << '\n';
    }
    void end(const std::vector<std::string>& summary) override
    {
        if (m_records == 0)
            m_out << "(none)\n";
        m_out << '\n';
        for (const auto& s : summary)
            m_out << shownText(s) << '\n';
    }

private:
    std::size_t width(std::size_t i) const { return i < m_widths.size() ? m_widths[i] : 0; }

    void line(const std::vector<std::string>& cells)
    {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string cell = shownText(cells[i]);
            const std::size_t count = characterCount(cell);
            const std::string pad(width(i) > count ? width(i) - count : 0, ' ');
            if (i > 0)
                text += "  ";
            const bool number = i < m_columns.size() && m_columns[i].number;
            text += number ? pad + cell : cell + pad;
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        m_out << text << '\n';
    }

    std::ostream& m_out;
    std::vector<std::size_t> m_widths;
    std::vector<ReportColumn> m_columns;
    std::int64_t m_records = 0;
};

// ---- CSV: RFC 4180, a header row, CRLF ---------------------------------------------------------

class CsvSheet : public ReportSheet
{
public:
    explicit CsvSheet(std::ostream& out) : m_out(out) {}
    void begin(const ReportLayout& layout) override
    {
        m_detailColumns = layout.detailColumns.size();
        std::vector<std::string> titles;
        for (const auto& c : layout.columns)
            titles.push_back(c.title);
        for (const auto& c : layout.detailColumns)
            titles.push_back(c.title);
        line(titles, {});
    }
    void record(const std::vector<std::string>& cells) override
    {
        flushPending();
        if (m_detailColumns == 0) {
            line(cells, {});
            return;
        }
        // A record with details is written once per detail, on each of their lines.
        m_pending = cells;
        m_hasPending = true;
        m_detailsSeen = false;
    }
    void detail(const std::vector<std::string>& cells, const std::string&) override
    {
        if (!m_hasPending)
            return;
        m_detailsSeen = true;
        line(m_pending, cells);
    }
    void end(const std::vector<std::string>&) override { flushPending(); }

private:
    void flushPending()
    {
        if (m_hasPending && !m_detailsSeen)
            line(m_pending, std::vector<std::string>(m_detailColumns));
        m_hasPending = false;
    }
    void line(const std::vector<std::string>& a, const std::vector<std::string>& b)
    {
        std::string text;
        bool first = true;
        for (const auto* part : {&a, &b})
            for (const auto& cell : *part) {
                if (!first)
                    text += ',';
                first = false;
                text += csvField(cell);
            }
        text += "\r\n";
        m_out << text;
    }

    std::ostream& m_out;
    std::size_t m_detailColumns = 0;
    std::vector<std::string> m_pending;
    bool m_hasPending = false;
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
    explicit HtmlSheet(std::ostream& out) : m_out(out) {}
    void begin(const ReportLayout& layout) override
    {
        m_layout = layout;
        const std::string title = xmlEscape(layout.title);
        const std::string catalogue = xmlEscape(layout.catalogue);
        m_out << "<!DOCTYPE html>\n"
              << "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
              << "<meta charset=\"utf-8\"/>\n"
              << "<title>" << title << ' ' << Dash << ' ' << catalogue << ' ' << Dash << ' '
              << layout.date << "</title>\n"
              << "<style>" << Style << "</style>\n</head>\n<body>\n"
              << "<h1>" << title << "</h1>\n"
              << "<p class=\"about\">Catalogue <strong>" << catalogue << "</strong>, "
              << xmlEscape(layout.date) << "</p>\n";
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
        m_out << "<figure>\n<figcaption>" << xmlEscape(caption) << "</figcaption>\n"
              << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << Width << ' '
              << height << "\" role=\"img\" aria-label=\"" << xmlEscape(caption) << "\">\n";
        int y = 0;
        for (const auto& b : bars) {
            const int w = std::max(1, static_cast<int>(b.value / top * Bars + 0.5));
            m_out << "<text x=\"" << Labels - 6 << "\" y=\"" << y + 14 << "\" text-anchor=\"end\">"
                  << xmlEscape(shortLabel(b.label)) << "</text>"
                  << "<rect x=\"" << Labels << "\" y=\"" << y + 3 << "\" width=\"" << w
                  << "\" height=\"14\"/>"
                  << "<text x=\"" << Labels + w + 4 << "\" y=\"" << y + 14 << "\">"
                  << store::formatNumber(b.value) << "</text>\n";
            y += Row;
        }
        m_out << "</svg>\n</figure>\n";
    }
    void record(const std::vector<std::string>& cells) override
    {
        openTable();
        ++m_records;
        m_out << (m_layout.detailColumns.empty() ? "<tr>" : "<tr class=\"record\">");
        for (std::size_t i = 0; i < cells.size(); ++i)
            m_out << (number(i) ? "<td class=\"number\">" : "<td>") << xmlEscape(cells[i])
                  << "</td>";
        m_out << "</tr>\n";
    }
    void detail(const std::vector<std::string>&, const std::string& shown) override
    {
        m_out << "<tr class=\"detail\"><td colspan=\"" << m_layout.columns.size() << "\">"
              << xmlEscape(shown) << "</td></tr>\n";
    }
    void end(const std::vector<std::string>& summary) override
    {
        openTable();
        if (m_records == 0)
            m_out << "<tr><td colspan=\"" << m_layout.columns.size() << "\">(none)</td></tr>\n";
        m_out << "</tbody>\n</table>\n";
        for (const auto& s : summary)
            m_out << "<p class=\"summary\">" << xmlEscape(s) << "</p>\n";
        m_out << "</body>\n</html>\n";
    }

private:
    bool number(std::size_t i) const
    {
        return i < m_layout.columns.size() && m_layout.columns[i].number;
    }
    void openTable()
    {
        if (m_tableOpen)
            return;
        m_tableOpen = true;
        m_out << "<table>\n<thead><tr>";
        for (std::size_t i = 0; i < m_layout.columns.size(); ++i)
            m_out << (number(i) ? "<th class=\"number\">" : "<th>")
                  << xmlEscape(m_layout.columns[i].title) << "</th>";
        m_out << "</tr></thead>\n<tbody>\n";
    }
    // A chart label of at most 30 characters, cut with an ellipsis.
    static std::string shortLabel(const std::string& label)
    {
        constexpr std::size_t Most = 30;
        if (characterCount(label) <= Most)
            return label;
        std::size_t bytes = 0;
        for (std::size_t chars = 0; bytes < label.size(); ++bytes) {
            if ((static_cast<unsigned char>(label[bytes]) & 0xC0) != 0x80 && chars++ == Most - 1)
                break;
        }
        return label.substr(0, bytes) + "\xE2\x80\xA6";
    }

    std::ostream& m_out;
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
        TextSheet text(out, measure.widths());
        produce(text, true);
        return;
    }
    case ReportFormat::Csv: {
        CsvSheet csv(out);
        produce(csv, true);
        return;
    }
    case ReportFormat::Html: {
        HtmlSheet html(out);
        produce(html, true);
        return;
    }
    }
}

} // namespace tool
