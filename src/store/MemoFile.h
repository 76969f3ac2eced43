#pragma once

#include "CodePage.h"
#include "DbfFormat.h"
#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

// The memo file (.dbt) beside a table that other tools gave memo fields (type M): each such
// field holds the number of the 512-byte block where its text begins. A dBASE III text ends at
// the end-of-file marker 0x1A; a dBASE IV block begins FF FF 08 00 and states the length of its
// text and those eight bytes. Read only: a table with memo fields is never written (its
// writeRefusal says so), so writing memo fields is a change to this class and to that refusal.
class MemoFile
{
public:
    static constexpr std::uint64_t BlockSize = 512;
    static constexpr std::size_t TextLimit = std::size_t(1) << 20; // longer texts are cut here

    // The memo file of that name beside the table (nullopt: there is none), for a layout with
    // memo fields. What was found goes into the warnings (and, when the texts can be read, the
    // notes too: it is another tool's choice, not damage); nullptr when there is nothing to read.
    static std::unique_ptr<MemoFile> open(FileSystem& fs, const std::string& tablePath,
                                          const std::optional<std::string>& name,
                                          const DbfLayout& layout,
                                          std::vector<std::string>& warnings,
                                          std::vector<std::string>& notes);

    // The text a memo field's bytes lead to, decoded from the code page, trailing blanks dropped;
    // "" when none is stored, nullopt when the bytes name no block or it cannot be read.
    std::optional<std::string> text(std::string_view fieldBytes, const CodePage& codePage) const;

private:
    explicit MemoFile(std::unique_ptr<File> file) : m_file(std::move(file)) {}
    std::unique_ptr<File> m_file;
};

} // namespace store
