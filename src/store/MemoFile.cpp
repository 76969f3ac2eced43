/*
 * Finds the memo file that belongs to a table and turns the block number stored in a memo field
 * into decoded text. Opening never raises a StoreError for a memo file that is missing or cannot
 * be read: it leaves a warning and returns null. Reading goes block by block from the named one,
 * and the first bytes found there decide whether a stated length or an end marker closes the text.
 */
#include "MemoFile.h"

#include "StoreError.h"

#include <algorithm>

namespace store
{

namespace
{
constexpr std::uint64_t MemoBlock = MemoFile::BlockSize;
constexpr std::size_t MemoLimit = MemoFile::TextLimit;
} // namespace

std::unique_ptr<MemoFile> MemoFile::open(FileSystem& fs, const std::string& tablePath,
                                         const std::optional<std::string>& name,
                                         const DbfLayout& layout,
                                         std::vector<std::string>& warnings,
                                         std::vector<std::string>& notes)
{
    std::vector<std::string> memoFields;
    for (const auto& f : layout.fields)
        if (f.rawType == 'M')
            memoFields.push_back(f.name);
    std::string names;
    for (const auto& n : memoFields)
        names += (names.empty() ? "" : ", ") + n;
    const std::string what = (memoFields.size() > 1 ? "fields " : "field ") + names +
                             (memoFields.size() > 1 ? " are memo fields" : " is a memo field") +
                             " (type 'M')";
    const std::string table = fileNameOf(tablePath);
    if (!name) {
        const auto dot = table.find_last_of('.');
        warnings.push_back(
            table + ": " + what + " but there is no memo file " + table.substr(0, dot) +
            ".dbt beside it; its values read as empty. The table is not written to.");
        return nullptr;
    }
    std::unique_ptr<File> file;
    try {
        file = fs.open(joinPath(folderOf(tablePath), *name), FileSystem::Access::Read);
    } catch (const StoreError& e) {
        warnings.push_back(table + ": " + what + " whose memo file " + *name + " cannot be read (" +
                           e.what() + "); its values read as empty. The table is not written to.");
        return nullptr;
    }
    warnings.push_back(table + ": " + what + "; the text is read from " + *name +
                       ". The table is not written to, which would damage it.");
    // The same sentence goes into both lists, which tells a readable memo file from the two
    // failures above, as those only warn.
    notes.push_back(warnings.back());
    return std::unique_ptr<MemoFile>(new MemoFile(std::move(file)));
}

std::optional<std::string> MemoFile::text(std::string_view fieldBytes,
                                          const CodePage& codePage) const
{
    std::uint64_t block = 0;
    bool any = false;
    for (char ch : fieldBytes) {
        if (ch >= '0' && ch <= '9') {
            block = block * 10 + static_cast<std::uint64_t>(ch - '0');
            any = true;
            // Tested after each digit, so a long run of digits cannot overflow the number, and the
            // byte offset stays within 64 bits: 2^40 blocks of 512 bytes end at 2^49.
            if (block > (std::uint64_t(1) << 40))
                return std::nullopt;
        } else if (ch != ' ' && ch != '\0') {
            return std::nullopt;
        }
    }
    if (!any || block == 0)
        return std::string(); // no memo stored
    try {
        std::string text;
        std::uint64_t at = block * MemoBlock;
        char buf[MemoBlock];
        bool first = true;
        std::optional<std::uint64_t> stated; // dBASE IV blocks state their length
        while (text.size() < MemoLimit) {
            const std::size_t n = m_file->readAt(at, buf, sizeof buf);
            if (n == 0)
                break;
            std::size_t from = 0;
            // Looked for in the first chunk only, since later chunks are plain text that may hold
            // these bytes by chance.
            if (first && n >= 8 && static_cast<std::uint8_t>(buf[0]) == 0xFF &&
                static_cast<std::uint8_t>(buf[1]) == 0xFF && buf[2] == 0x08 && buf[3] == 0x00) {
                // The stated length counts the eight header bytes: 20 means 12 bytes of text. A
                // length below 8 is taken as an empty text.
                const std::uint64_t length = readU32(std::string_view(buf, n), 4);
                stated = length >= 8 ? length - 8 : 0; // 8: an empty text
                from = 8;
            }
            first = false;
            const std::string_view chunk(buf + from, n - from);
            if (stated) {
                // The subtraction cannot wrap, because the loop ends as soon as the text reaches
                // the stated length.
                text.append(
                    chunk.substr(0, std::min<std::uint64_t>(chunk.size(), *stated - text.size())));
                if (text.size() >= *stated)
                    break;
            } else {
                const auto end = chunk.find(static_cast<char>(dbf::EndOfFile));
                text.append(chunk.substr(0, end));
                if (end != std::string_view::npos)
                    break;
            }
            // Moves on by what was read, so a short read leaves no gap.
            at += n;
        }
        // The loop tests the limit only before a read, so the last chunk can run past it.
        if (text.size() > MemoLimit)
            text.resize(MemoLimit);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        return codePage.decode(text);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

} // namespace store
