/*
 * Judges whether a catalogue folder is sound and gathers the evidence in a report, leaving a
 * journal's playback and an interrupted creation's completion to the next open. checkCatalogue
 * takes the folder's shared lock when there is a lock file, then adds findings in turn for missing
 * tables, creation leftovers, misused names, each table file and the journal. The lock spans the
 * whole run, so tables and journal are seen in the same state. Each finding carries its own
 * verdict, and CheckReport::sound combines them afterwards.
 */
#include "Check.h"

#include "Catalogue.h"
#include "Journal.h"
#include "Locks.h"
#include "StoreError.h"
#include "Table.h"

#include <algorithm>

namespace store
{

// Goes by each finding's flag, not by whether it lists problems: a table that lacks only its end
// marker has a problem listed and still counts as sound. A report without findings is sound.
bool CheckReport::sound() const
{
    for (const auto& f : findings)
        if (!f.sound)
            return false;
    return true;
}

namespace
{

// One table file: what reading it finds, and its end.
CheckFinding checkTable(FileSystem& fs, const std::string& folder, const std::string& name,
                        bool mapTables)
{
    CheckFinding finding;
    finding.file = printable(name);
    const std::string path = joinPath(folder, name);
    try {
        // The table's name is the file name less its last four characters, so the caller must pass
        // only names that end in a four-character extension; checkCatalogue filters for that. The
        // mapping choice is made before load, which is what reads the records.
        TableData table(name.substr(0, name.size() - 4), path);
        table.mapRecords(mapTables);
        table.load(fs);
        table.checkValues();
        finding.records = table.liveCount();
        // A warning that also appears among the table's notes is only informative; any other is a
        // problem and makes the table unsound. This has to be settled before the file's end is
        // examined, because a missing marker is added to the same problem list without changing
        // the verdict.
        const auto& notes = table.notes();
        for (const auto& w : table.warnings()) {
            if (std::find(notes.begin(), notes.end(), w) != notes.end())
                finding.notes.push_back(w);
            else
                finding.problems.push_back(w);
        }
        // A missing end marker alone is how some tools write; the rest makes it unsound.
        bool unsound = !finding.problems.empty();
        const DbfLayout& layout = table.layout();
        auto file = fs.open(path, FileSystem::Access::Read);
        const std::uint64_t size = file->size();
        // Where the counted records end, by the header's own figures. With a header of 161 bytes
        // and 10 records of 50, that is byte 661, so a file with its end marker has 662 bytes. The
        // count is widened first so the product is computed in 64 bits.
        const std::uint64_t expected =
            layout.headerLength + std::uint64_t(layout.statedRecords) * layout.recordLength;
        if (size == expected) {
            finding.problems.push_back("the end-of-file marker 0x1A is missing");
        } else if (size == expected + 1) {
            char last = 0;
            file->readAt(size - 1, &last, 1);
            if (static_cast<std::uint8_t>(last) != dbf::EndOfFile) {
                finding.problems.push_back("the last byte is not the end-of-file marker 0x1A");
                unsound = true;
            }
        } else if (size > expected + 1) {
            const std::uint64_t extra = size - expected;
            // Whole records beyond the stated count are not torn, with or without a marker after
            // them. With 50-byte records, 100 extra bytes leave 0 and 101 leave 1, and both pass;
            // 130 leave 30, part of a record, and are reported.
            if (extra % layout.recordLength > 1) {
                finding.problems.push_back("a torn record: " + std::to_string(extra) +
                                           " bytes beyond the counted records");
                unsound = true;
            }
        }
        finding.sound = !unsound;
    } catch (const StoreError& e) {
        // A table that can't be read becomes an unsound finding instead of ending the check, so
        // the remaining tables and the journal are still examined. Only StoreError is handled this
        // way; other exceptions leave checkCatalogue.
        finding.sound = false;
        finding.problems.push_back(e.what());
    }
    return finding;
}

// The journal, when there is one: what the next open will do with it.
void checkJournal(FileSystem& fs, const std::string& folder, File* lock, CheckReport& report)
{
    const std::string journalPath = joinPath(folder, JournalFileName);
    if (!fs.exists(journalPath)) {
        report.journalState = "none";
    } else {
        auto file = fs.open(journalPath, FileSystem::Access::OwnRead);
        std::string bytes(file->size(), '\0');
        // Cut to what was really read, so that a short read doesn't hand classify trailing zero
        // bytes as if they belonged to the journal.
        bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
        CheckFinding finding;
        finding.file = JournalFileName;
        const JournalVerdict verdict =
            Journal::classify(bytes, fs, folder, [&]() -> std::optional<std::uint64_t> {
                if (lock)
                    if (const auto header = lockfile::readHeader(*lock))
                        return header->id;
                return std::nullopt;
            });
        switch (verdict.state) {
        case JournalState::Torn:
            report.journalState = "torn (no table was touched; it is removed at the next open)";
            break;
        case JournalState::Foreign:
            report.journalState =
                "foreign (written for another catalogue; set aside at the next open)";
            break;
        case JournalState::Unfit:
            report.journalState =
                "unfit (it does not fit the tables it names; set aside at the next open)";
            finding.sound = false;
            finding.problems.push_back("the journal does not fit the tables it names: " +
                                       verdict.unfit);
            break;
        case JournalState::Hot:
            report.journalState =
                "hot (a write was interrupted; it is rolled back at the next open)";
            finding.sound = false;
            finding.problems.push_back("an interrupted write awaits rollback");
            break;
        }
        // Added in every state, torn and foreign included; those two set neither a problem nor the
        // sound flag, so only journalState tells of them.
        report.findings.push_back(std::move(finding));
    }
}

} // namespace

CheckReport checkCatalogue(const std::string& folder, const std::shared_ptr<FileSystem>& fileSystem,
                           int lockTimeoutMs, bool mapTables)
{
    auto fs = fileSystem ? fileSystem : realFileSystem();
    if (!fs->isDirectory(folder))
        throw StoreError("Cannot check \"" + folder + "\": it is not a folder.");
    // The readers' shared lock: a writer half-way through a commit is waited for, so the
    // verdict is on a committed state, never on one a program is writing.
    std::unique_ptr<File> lock;
    // Declared after the file it locks, so it is destroyed first and the lock is let go while the
    // file is still open.
    LockGuard held;
    const std::string lockPath = joinPath(folder, LockFileName);
    // Without a lock file the check runs unlocked; none is created for it.
    if (fs->exists(lockPath)) {
        lock = fs->open(lockPath, FileSystem::Access::OwnRead);
        if (!held.take(*lock, LockGuard::Kind::Shared, lockTimeoutMs))
            throw StoreError("Cannot check \"" + folder +
                             "\": another program is writing to it. Please try again.");
    }

    CheckReport report;
    const auto names = fs->list(folder);
    // Reports only the absent tables; those present get their finding from the file loop further
    // down, so no table is reported twice.
    for (const auto& def : schema::tables()) {
        bool found = false;
        for (const auto& name : names)
            found = found || sameName(name, def.name + ".dbf");
        if (!found) {
            CheckFinding finding;
            finding.file = def.name + ".dbf";
            finding.present = false;
            finding.sound = false;
            finding.problems.push_back("the catalogue table " + def.name + " is missing");
            report.findings.push_back(std::move(finding));
        }
    }
    // Only a real folder counts here. Anything else under this name falls to the next loop, which
    // in turn accepts a folder, so the name yields one finding at most.
    if (fs->kind(joinPath(folder, CreationReadyFolder)) == FileSystem::Kind::Folder) {
        CheckFinding finding;
        finding.file = CreationReadyFolder;
        finding.sound = false;
        finding.problems.push_back("the creation of this catalogue was interrupted after its "
                                   "tables were whole; they are moved in when the program next "
                                   "opens it");
        report.findings.push_back(std::move(finding));
    }
    // The engine's own names, held by something it never made: never followed, never read.
    const std::string ownNames[] = {CreationReadyFolder, CreationStageFolder, ChangeLogFileName,
                                    std::string(ChangeLogFileName) + ".tmp"};
    for (const std::string& name : ownNames) {
        const FileSystem::Kind kind = fs->kind(joinPath(folder, name));
        // The leading dot decides which kind is expected: a folder for the two creation names, a
        // regular file otherwise. A name added to the list must follow this, or its proper kind
        // would be reported as wrong.
        const bool folderName = name.front() == '.';
        const bool expected =
            kind == FileSystem::Kind::Missing ||
            kind == (folderName ? FileSystem::Kind::Folder : FileSystem::Kind::File);
        if (expected)
            continue;
        CheckFinding finding;
        finding.file = name;
        finding.sound = false;
        const std::string what = kind == FileSystem::Kind::Link     ? "a symbolic link"
                                 : kind == FileSystem::Kind::Folder ? "a folder"
                                 : kind == FileSystem::Kind::File   ? "a file"
                                                                    : "not a regular file";
        finding.problems.push_back(
            folderName ? "it is " + what +
                             " where the catalogue keeps the tables of a creation, and it is "
                             "never followed: remove it"
                       : "it is " + what +
                             " where the catalogue keeps its change log; changes are saved "
                             "without the log, and other programs read the tables whole: "
                             "remove it");
        report.findings.push_back(std::move(finding));
    }
    // Goes by the folder's listing, not the schema, so a .dbf file that is no catalogue table is
    // checked too and can make the report unsound.
    for (const auto& name : names) {
        if (name.size() < 4 || !sameName(name.substr(name.size() - 4), ".dbf"))
            continue;
        report.findings.push_back(checkTable(*fs, folder, name, mapTables));
    }

    checkJournal(*fs, folder, lock.get(), report);
    return report;
}

} // namespace store
