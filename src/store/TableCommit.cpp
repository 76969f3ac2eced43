#include "Table.h"

#include <algorithm>

namespace store
{

// What a commit writes of a table, what its journal keeps of the bytes before, and the table
// after it.

std::vector<std::pair<std::uint64_t, std::string_view>> TableData::pendingWrites()
{
    static constexpr char EndOfFile = static_cast<char>(dbf::EndOfFile);
    std::vector<std::pair<std::uint64_t, std::string_view>> writes;
    if (!m_undo.touched)
        return writes;
    m_pendingHeader = updatedHeader(m_header, static_cast<std::uint32_t>(m_count));
    writes.emplace_back(0, m_pendingHeader);
    const std::uint64_t base = m_layout.headerLength;
    const std::uint64_t len = m_layout.recordLength;
    // Records side by side are one write: a run of them is one range of the table's bytes.
    std::int64_t runStart = -1, runEnd = -1;
    const auto endRun = [&] {
        if (runStart >= 0)
            writes.emplace_back(
                base + static_cast<std::uint64_t>(runStart) * len,
                std::string_view(record(runStart).data(),
                                 static_cast<std::size_t>(runEnd - runStart) * len));
        runStart = -1;
    };
    if (!m_undo.sorted)
        std::sort(m_undo.originals.begin(), m_undo.originals.end());
    m_undo.sorted = true;
    for (const auto& [r, at] : m_undo.originals) {
        if (record(r) == std::string_view(m_undo.bytes).substr(at, len))
            continue;
        if (r != runEnd)
            endRun();
        if (runStart < 0)
            runStart = r;
        runEnd = r + 1;
    }
    endRun();
    if (m_count > m_undo.count) {
        const std::uint64_t from = base + static_cast<std::uint64_t>(m_undo.count) * len;
        const std::size_t bytes = static_cast<std::size_t>(m_count - m_undo.count) * len;
        writes.emplace_back(
            from,
            std::string_view(m_data.data() + static_cast<std::size_t>(m_undo.count) * len, bytes));
        writes.emplace_back(from + bytes, std::string_view(&EndOfFile, 1));
    }
    return writes;
}

std::optional<std::string> TableData::beforeImage(std::uint64_t offset, std::size_t size) const
{
    const std::uint64_t base = m_layout.headerLength;
    const std::uint64_t len = m_layout.recordLength;
    if (!m_undo.touched || !m_undo.sorted || offset < base || (offset - base) % len != 0 ||
        size % len != 0)
        return std::nullopt;
    const auto first = static_cast<std::int64_t>((offset - base) / len);
    const auto end = first + static_cast<std::int64_t>(size / len);
    if (end > m_undo.count)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(size);
    auto it = std::lower_bound(m_undo.originals.begin(), m_undo.originals.end(),
                               std::pair<std::int64_t, std::size_t>(first, 0));
    for (std::int64_t r = first; r < end; ++r, ++it) {
        if (it == m_undo.originals.end() || it->first != r)
            return std::nullopt;
        bytes.append(m_undo.bytes, it->second, len);
    }
    return bytes;
}

bool TableData::unchangedSinceRead(File& file)
{
    if (changedOnDisk() || !(file.stamp() == m_stamp))
        return false;
    const std::uint64_t size = file.size();
    const std::uint64_t whole =
        size > m_layout.headerLength ? (size - m_layout.headerLength) / m_layout.recordLength : 0;
    return whole <= static_cast<std::uint64_t>(m_undo.touched ? m_undo.count : m_count);
}

std::string_view TableData::commitHeader(File& file)
{
    const std::uint64_t size = file.size();
    std::uint64_t most =
        size > m_layout.headerLength ? (size - m_layout.headerLength) / m_layout.recordLength : 0;
    // A tool that counts its append before writing it is half-way through: its count stays.
    char count[4];
    if (file.readAt(dbf::RecordCountOffset, count, sizeof count) == sizeof count)
        most = std::max<std::uint64_t>(most, readU32(std::string_view(count, sizeof count), 0));
    if (most > static_cast<std::uint64_t>(m_count) && most <= 0xFFFFFFFFULL) {
        m_pendingHeader = updatedHeader(m_header, static_cast<std::uint32_t>(most));
        m_staleAfterCommit = true;
    }
    return m_pendingHeader;
}

void TableData::committed()
{
    m_header.replace(0, dbf::HeaderSize, m_pendingHeader); // what the commit wrote
    m_undo = {};
    // What this program wrote is what memory holds: the file as it is now is the one read.
    // Unless the count took in records another program added meanwhile: then the next look
    // reads the table again.
    if (m_file && !m_staleAfterCommit)
        takeStamp(m_file->stamp());
    else
        m_stamp = {};
    m_staleAfterCommit = false;
}

} // namespace store
