#pragma once

#include "CodePageWiden.h"
#include "CollationTables.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace store
{

// The character set a table's bytes are in. Text crosses the API as UTF-8.
class CodePage
{
public:
    // Single-byte code pages by their Windows number (437, 850, 852, 866, 1250, 1251, 1252), or
    // 65001 for UTF-8.
    static std::optional<CodePage> byNumber(int number);
    // From the header's language byte; nullopt when the byte names no code page (0x00 or unknown).
    static std::optional<CodePage> byLanguageByte(std::uint8_t ldid);
    // From the text of a .cpg file ("UTF-8", "1252", "ANSI 1252", "ISO-8859-1"...).
    static std::optional<CodePage> byCpgText(std::string_view text);
    static CodePage windows1252();

    int number() const { return m_number; }
    std::uint8_t languageByte() const; // what a header written for this code page carries

    // Bytes that are not valid UTF-8 in a UTF-8 table come out as U+FFFD, and `replaced` (when
    // given) is set.
    std::string decode(std::string_view bytes, bool* replaced = nullptr) const;
    // The same, appended to `out`: a caller reading many values reuses one buffer.
    void appendDecoded(std::string_view bytes, std::string& out, bool* replaced = nullptr) const;
    // A character field's text: its bytes without the trailing blanks and NULs, decoded and
    // appended as appendDecoded appends them. A walk reads most of its texts through this.
    void appendFieldText(std::string_view bytes, std::string& out, bool* replaced = nullptr) const;
    // nullopt when the text holds a character this code page lacks (or is not valid UTF-8).
    std::optional<std::string> encode(std::string_view utf8) const;

    bool isUtf8() const { return m_high == nullptr; }

    // How single-byte text is widened to UTF-8: with the processor's byte shuffles where it has
    // them (chosen when the program starts), else a byte at a time. Both give the same text;
    // tests choose each in turn. Not while another thread reads text.
    enum class Widening { Plain, Shuffles };
    static Widening widening();
    static void chooseWidening(Widening widening); // Shuffles only where the processor has them
    // Each byte's weights in the order of text keys (Collation.h); in a UTF-8 table the bytes
    // above 0x7F, parts of longer characters, weigh nothing here.
    const collation::Weight* weights() const { return m_weights.data(); }

private:
    explicit CodePage(int number);
    int m_number;
    const char32_t* m_high = nullptr; // upper 128 characters; nullptr for UTF-8
    widen::Rows m_rows;               // the two-byte forms, for the byte shuffles
    std::array<collation::Weight, 256> m_weights{};
    // Each byte's UTF-8 form (at most three bytes) and its length, four bytes in all: copied
    // whole, without a branch on the byte, the length says how far the text moved on.
    struct Utf8 {
        char bytes[3];
        std::uint8_t size;
    };
    std::array<Utf8, 256> m_utf8{};
    // Writes one byte's UTF-8 form at p, which has room for four, and returns its end.
    char* appendByte(char* p, unsigned char b) const
    {
        std::memcpy(p, &m_utf8[b], sizeof(Utf8));
        return p + m_utf8[b].size;
    }
};

// Bytes as a message may show them: valid UTF-8 characters stand as they are, control
// characters and bytes that are not valid UTF-8 as \xHH, so a warning never prints raw bytes.
std::string printable(std::string_view bytes);
// Whether printable() gives the bytes back as they stand (most text does, and then needs no
// copy); counts their characters on the way when asked.
bool printableAsIs(std::string_view bytes, std::size_t* characters = nullptr);

} // namespace store
