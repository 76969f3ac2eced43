/*
 * Turns the two strings a query is set up with into checked settings, throwing StoreError with the
 * whole string quoted at the first thing it cannot accept. The connection string is read in one
 * scan from left to right, each pair checked as soon as it is cut out. The record source is first
 * split into tokens, which are then matched in order against one fixed sentence form. An ordering
 * field is resolved to an index through the schema during the parse, so a query that comes back
 * with an ordering also names its index. Neither parser looks at the disk, and a folder that does
 * not exist passes here.
 */
#include "QueryStrings.h"

#include "Schema.h"
#include "StoreError.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace store
{

namespace
{

// Narrows the half-open range [b, e) from both ends; the b < e tests stop a string of nothing but
// blanks at an empty range, giving "".
std::string trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and a byte above 127 is negative
    // where char is signed, hence the cast.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Callers rely on this not returning: the code after each check takes the condition as met. The
// reason is passed without its full stop, which is added here.
[[noreturn]] void connectionFault(const std::string& connection, const std::string& why)
{
    throw StoreError("The connection string \"" + connection + "\" is not understood: " + why +
                     ".");
}

[[noreturn]] void recordSourceFault(const std::string& source, const std::string& why)
{
    throw StoreError("The record source \"" + source + "\" is not understood: " + why + ".");
}

} // namespace

ConnectionSettings ConnectionSettings::parse(const std::string& connection)
{
    ConnectionSettings settings;
    bool haveFolder = false;
    std::vector<std::string> seen;
    std::size_t i = 0;
    const std::size_t n = connection.size();
    while (i < n) {
        const std::size_t eq = connection.find_first_of("=;", i);
        // No equals sign before the next semicolon or the end. A blank piece is skipped, so
        // "a=1;;b=2" and a closing semicolon pass this step, while a bare word is refused.
        if (eq == std::string::npos || connection[eq] == ';') {
            const std::string bare =
                trimmed(connection.substr(i, eq == std::string::npos ? std::string::npos : eq - i));
            if (!bare.empty())
                connectionFault(connection, "\"" + bare + "\" is not of the form name=value");
            i = eq == std::string::npos ? n : eq + 1;
            continue;
        }
        const std::string key = trimmed(connection.substr(i, eq - i));
        if (key.empty())
            connectionFault(connection, "a value has no name");
        std::size_t j = eq + 1;
        while (j < n && (connection[j] == ' ' || connection[j] == '\t'))
            ++j;
        std::string value;
        // Inside quotes a semicolon is ordinary text and blanks are kept, since this branch does
        // not trim: "x;""y"" " gives x;"y" with its last blank.
        if (j < n && connection[j] == '"') {
            ++j;
            for (;;) {
                if (j >= n)
                    connectionFault(connection, "the value of " + key + " has no closing quote");
                if (connection[j] == '"') {
                    // Has to be tested before the quote is taken as the closing one, or a doubled
                    // quote would end the value early.
                    if (j + 1 < n && connection[j + 1] == '"') {
                        value += '"';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += connection[j++];
            }
            while (j < n && (connection[j] == ' ' || connection[j] == '\t'))
                ++j;
            if (j < n && connection[j] != ';')
                connectionFault(connection, "text follows the quoted value of " + key);
            i = j < n ? j + 1 : n;
        } else {
            // An unquoted value runs to the next semicolon, so a further equals sign belongs to
            // it: Initial Catalog=a=b gives the folder a=b.
            const std::size_t end = connection.find(';', j);
            value = trimmed(
                connection.substr(j, end == std::string::npos ? std::string::npos : end - j));
            i = end == std::string::npos ? n : end + 1;
        }

        // Names are compared in lower case, so Mode and MODE count as the same setting; a repeat
        // is refused even when both values agree.
        const std::string name = lower(key);
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            connectionFault(connection, key + " is given twice");
        seen.push_back(name);
        // Used for comparisons only. The folder is taken from the value as written, because letter
        // case can matter in a path.
        const std::string v = lower(value);
        if (name == "provider") {
            if (v != "msdasql" && v != "msdasql.1")
                connectionFault(connection, "the provider " + value + " is not offered");
        } else if (name == "data source") {
            if (v != "dbase files")
                connectionFault(connection, "the data source " + value + " is not offered");
        } else if (name == "mode") {
            // Spaces are dropped first, so "Read | Write" becomes read|write. Write alone is
            // treated like both, and without a Mode the settings stay writable.
            std::string compact;
            for (char c : v)
                if (c != ' ')
                    compact += c;
            if (compact == "read")
                settings.readOnly = true;
            else if (compact == "write" || compact == "read|write" || compact == "readwrite")
                settings.readOnly = false;
            else
                connectionFault(connection, "the mode " + value + " is not offered");
        } else if (name == "persist security info") {
            // Checked but not stored; like the provider and the data source, it has no effect on
            // the result.
            if (v != "true" && v != "false")
                connectionFault(connection, "Persist Security Info must be True or False");
        } else if (name == "initial catalog") {
            if (value.empty())
                connectionFault(connection, "Initial Catalog names no folder");
            settings.folder = value;
            haveFolder = true;
        } else {
            connectionFault(connection, "the setting " + key + " is not known");
        }
    }
    if (!haveFolder)
        connectionFault(connection, "Initial Catalog, the catalogue folder, is missing");
    return settings;
}

namespace
{

// Words, names and the punctuation * ; , of a record source.
std::vector<std::string> tokens(const std::string& source)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '[') {
            // Everything up to the first closing bracket is one token, blanks and punctuation
            // included. The brackets are dropped: FROM [My Table] gives FROM and My Table.
            const std::size_t end = source.find(']', i);
            if (end == std::string::npos)
                recordSourceFault(source, "a bracketed name has no closing bracket");
            out.push_back(source.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t e = i;
            while (e < source.size() &&
                   (std::isalnum(static_cast<unsigned char>(source[e])) || source[e] == '_'))
                ++e;
            out.push_back(source.substr(i, e - i));
            i = e;
        } else {
            out.emplace_back(1, c); // "*", ";", ",", or what the grammar then refuses
            ++i;
        }
    }
    return out;
}

} // namespace

RecordSourceQuery RecordSourceQuery::parse(const std::string& source)
{
    std::vector<std::string> t = tokens(source);
    // One closing semicolon is taken off; a second would stay behind as a token and be refused by
    // the grammar.
    if (!t.empty() && t.back() == ";")
        t.pop_back();
    std::size_t at = 0;
    // Consumes one expected keyword. The bounds test comes first, so a source that ends too soon
    // is reported as such instead of reading past the tokens.
    const auto word = [&](const char* expected) {
        if (at >= t.size() || !sameName(t[at], expected))
            recordSourceFault(source,
                              std::string("expected ") + expected +
                                  (at < t.size() ? " where it says " + t[at] : " at its end"));
        ++at;
    };
    // Refuses a lone punctuation mark, so FROM ; fails here, while a name of one letter, digit or
    // underscore passes.
    const auto name = [&](const char* what) {
        if (at >= t.size() ||
            (t[at].size() == 1 && !std::isalnum(static_cast<unsigned char>(t[at][0])) &&
             t[at][0] != '_'))
            recordSourceFault(source, std::string("expected ") + what);
        return t[at++];
    };
    RecordSourceQuery q;
    word("SELECT");
    if (at >= t.size() || t[at] != "*")
        recordSourceFault(source, "only SELECT * is offered");
    ++at;
    word("FROM");
    q.table = name("a table name");
    // With nothing after the table, orderBy and index stay empty, meaning record order. Whatever
    // does follow must start with ORDER BY.
    if (at < t.size()) {
        word("ORDER");
        word("BY");
        q.orderBy = name("a field name");
        // ASC is skipped because it changes nothing; DESC falls through to the refusal below.
        if (at < t.size() && sameName(t[at], "ASC"))
            ++at;
        if (at < t.size())
            recordSourceFault(source, "nothing is offered after ORDER BY " + q.orderBy +
                                          " (it says " + t[at] + ")");
        // Only an index's first field counts: one on NAME, CITY serves ORDER BY NAME but not ORDER
        // BY CITY. When several qualify, the first the schema lists is taken.
        for (const IndexDef* def : schema::indexesOf(q.table))
            if (!def->fields.empty() && sameName(def->fields.front(), q.orderBy)) {
                q.index = def->name;
                break;
            }
        if (q.index.empty())
            recordSourceFault(source,
                              "no index of table " + q.table + " is ordered by " + q.orderBy);
    }
    return q;
}

} // namespace store
