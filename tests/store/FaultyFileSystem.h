#pragma once

#include "store/FileSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace faults
{

// What the file layer is asked to do that changes the disk.
enum class Op { Create, Write, Truncate, Flush, FlushFolder, Remove, Rename };
inline constexpr int OpKinds = 7;
const char* opName(Op op);

// How a power cut leaves the writes that were not flushed yet.
enum class Survival {
    NoneKept,   // every unflushed write is lost
    AllKept,    // the disk happened to write them all
    SomeKept,   // a random subset reached the disk
    SomeAndTorn // a random subset, and one of them only in part
};
const char* survivalName(Survival survival);

// A file layer in front of the real one that fails, kills or loses power on a chosen operation.
// It also keeps what a power cut would leave of the files of one folder: each file's content as
// of its last flush with the writes made since, and the folder's names as of its last flush.
// Faults count from arm(); what the catalogue does before (opening, reading) is not counted, nor
// are the index cache files (a shortcut whose failures the engine ignores by design).
class FaultyFileSystem final : public store::FileSystem
{
public:
    struct Inode;

    // The files now in `folder` are taken as safely on disk.
    explicit FaultyFileSystem(std::string folder);
    ~FaultyFileSystem() override;

    void arm() { m_armed = true; }
    void disarm() { m_armed = false; }

    // The nth operation of that kind (from 1) raises StoreError; a failing write leaves the first
    // half of its bytes written, as a short write does.
    void failAt(Op op, int n);
    // The nth change (from 1) of any kind fails in the same way.
    void failChange(int n) { m_failChange = n; }
    // The failures above raise std::bad_alloc instead, before anything is done, as a layer that
    // runs out of memory would: not the engine's own error.
    void failWithBadAlloc(bool on) { m_badAlloc = on; }
    // Writes that would grow the files by more than this many bytes in all write what fits and
    // raise a disk-full StoreError. Overwriting bytes a file already has always succeeds.
    void setDiskBudget(std::uint64_t bytes) { m_budget = bytes; }
    // The nth change (from 1, any kind) raises SIGKILL before it is done; with tornWrite a write
    // gets half of its bytes written first.
    void killAt(int n, bool tornWrite);
    // The nth change does not happen, nor anything after it: every call raises StoreError.
    void cutPowerAt(int n) { m_cutAt = n; }
    bool powerIsOff() const { return m_powerOff; }
    // Reads of the file of that name (in the folder) that reach byte `offset` raise StoreError
    // naming the file and `reason`, as a failing disk does; these are not counted as changes and
    // hold whether armed or not.
    void failReadAt(const std::string& name, std::uint64_t offset, const std::string& reason);
    // Reads of the file of that name see it end at `size` bytes, as when another program cut it
    // short after its size was taken; with grownAgain only a read begun before that size does,
    // as when the program then wrote records past it again.
    void cutReadsAt(const std::string& name, std::uint64_t size, bool grownAgain = false);

    int count(Op op) const { return m_counts[static_cast<std::size_t>(op)]; }
    int changes() const { return m_changes; }
    // How many bytes each write that grew a file added, in order.
    const std::vector<std::uint64_t>& growths() const { return m_growths; }
    const std::vector<Op>& sequence() const { return m_sequence; } // every change, in order

    // Leaves the folder on disk as the power cut would: flushed writes stay, unflushed ones stay
    // or go as survival and seed decide, names created or removed since the folder's last flush
    // come back as they were. The catalogue using this file layer must be gone.
    void applyPowerLoss(Survival survival, std::uint32_t seed);

    std::unique_ptr<store::File> open(const std::string& path, Access access) override;
    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    std::vector<std::string> list(const std::string& folder) override;
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void flushFolder(const std::string& folder) override;
    std::string identity(const std::string& path) override;
    void makeFolder(const std::string& path) override;   // counted as a Create
    void removeFolder(const std::string& path) override; // counted as a Remove

    // Used by the files it opens.
    enum class Action { Proceed, Fail, KillTorn };
    void checkPower() const;
    Action change(Op op, const std::string& path);
    std::uint64_t takeBudget(std::uint64_t growth); // what of the growth fits
    void grew(std::uint64_t bytes) { m_growths.push_back(bytes); }
    // A read of `size` bytes at offset of that path: StoreError for a failure set above, else the
    // bytes the read may see (fewer where the file is cut). Several threads may ask at once: what
    // it looks at is set before the reads.
    std::size_t readable(const std::string& path, std::uint64_t offset, std::size_t size) const;

private:
    std::string nameIn(const std::string& path) const; // "" when outside the folder

    std::string m_folder;
    std::shared_ptr<store::FileSystem> m_real;
    bool m_armed = false;
    std::array<int, OpKinds> m_counts{};
    int m_changes = 0;
    std::vector<std::uint64_t> m_growths;
    std::vector<Op> m_sequence;
    Op m_failOp = Op::Write;
    int m_failAt = 0;
    int m_failChange = 0;
    bool m_badAlloc = false;
    int m_killAt = 0;
    bool m_killTorn = false;
    int m_cutAt = 0;
    std::atomic<bool> m_powerOff{false}; // read by reads on several threads
    struct ReadFault {
        std::string name;
        std::uint64_t offset;
        std::string reason; // empty: the file ends there
        bool grownAgain = false;
    };
    std::vector<ReadFault> m_readFaults;
    std::uint64_t m_budget = UINT64_MAX;
    std::map<std::string, std::shared_ptr<Inode>> m_durableNames;
    std::map<std::string, std::shared_ptr<Inode>> m_currentNames;
};

} // namespace faults
