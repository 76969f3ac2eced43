#pragma once

// Standard C++ only, so that the fuzz target builds it beside the engine.
#include <cstddef>
#include <cstdint>
#include <string>

namespace artists
{

// One line of an import file as the import needs it, at a bounded cost however long the line:
// the first characters after its leading blanks, how many characters are left once its blanks
// (spaces only) are dropped at both ends, and whether any character lies outside codes 32 to 126.
struct ImportLine {
    std::string kept;        // the bytes of at most `keep` characters, trailing blanks dropped
    std::int64_t length = 0; // characters once the blanks at both ends are dropped
    bool nonPrintable = false;
};

// Splits the bytes of a file, fed in pieces of any size, into lines: a carriage return, a
// carriage return with a line feed, and a line feed alone each end one; a line end at the very
// end starts no further line. `utf8`: characters are UTF-8 sequences (the file was found valid),
// else one byte each.
class ImportLineSplitter
{
public:
    ImportLineSplitter(bool utf8, std::size_t keep) : m_utf8(utf8), m_keep(keep) {}

    // Takes bytes from [begin, end) up to and including the next line end; answers how many.
    // `ended` tells whether a line ended there (it is then in line()).
    std::size_t take(const char* begin, const char* end, bool& ended);
    // At the end of the file: true when a last line without a line end is left (now in line()).
    bool finish();
    const ImportLine& line() const { return m_line; }

private:
    void endLine();

    bool m_utf8;
    std::size_t m_keep;
    ImportLine m_line;
    ImportLine m_current;
    bool m_started = false;   // bytes of the current line were taken
    bool m_pendingCr = false; // a line feed next belongs to the line end just taken
    bool m_seenText = false;  // past the leading blanks
    std::size_t m_keptCharacters = 0;
    std::int64_t m_characters = 0; // after the leading blanks
    std::int64_t m_trailingBlanks = 0;
};

} // namespace artists
