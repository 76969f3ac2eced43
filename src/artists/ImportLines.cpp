#include "artists/ImportLines.h"

#include <algorithm>

namespace artists
{

std::size_t ImportLineSplitter::take(const char* begin, const char* end, bool& ended)
{
    ended = false;
    const char* p = begin;
    if (m_pendingCr && p < end) {
        m_pendingCr = false;
        if (*p == '\n')
            ++p;
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n') {
            m_pendingCr = c == '\r';
            endLine();
            ended = true;
            return static_cast<std::size_t>(p + 1 - begin);
        }
        m_started = true;
        if (c < 32 || c > 126)
            m_current.nonPrintable = true; // every byte of a character above 126 is above it too
        const bool starts = !m_utf8 || (c & 0xC0) != 0x80;
        if (!m_seenText) {
            if (c == ' ')
                continue;
            m_seenText = true;
        }
        if (starts) {
            ++m_characters;
            m_trailingBlanks = c == ' ' ? m_trailingBlanks + 1 : 0;
            if (m_keptCharacters < m_keep) {
                ++m_keptCharacters;
                m_current.kept += static_cast<char>(c);
            } else {
                m_keptCharacters = m_keep + 1; // the rest is only counted
            }
        } else {
            m_trailingBlanks = 0; // a blank never goes on, even in bytes that are not UTF-8
            if (m_keptCharacters <= m_keep)
                m_current.kept += static_cast<char>(c); // the rest of a kept character
        }
    }
    return static_cast<std::size_t>(p - begin);
}

bool ImportLineSplitter::finish()
{
    if (!m_started)
        return false;
    m_pendingCr = false;
    endLine();
    return true;
}

void ImportLineSplitter::endLine()
{
    m_current.length = m_characters - m_trailingBlanks;
    // Blanks at the end stand among the kept characters only when the whole line was kept.
    if (m_current.length < static_cast<std::int64_t>(std::min(m_keptCharacters, m_keep))) {
        std::int64_t n = 0;
        std::size_t cut = 0;
        for (; cut < m_current.kept.size(); ++cut) {
            const auto c = static_cast<unsigned char>(m_current.kept[cut]);
            if ((!m_utf8 || (c & 0xC0) != 0x80) && n++ == m_current.length)
                break;
        }
        m_current.kept.resize(cut);
    }
    m_line = std::move(m_current);
    m_current = ImportLine{};
    m_started = false;
    m_seenText = false;
    m_keptCharacters = 0;
    m_characters = 0;
    m_trailingBlanks = 0;
}

} // namespace artists
