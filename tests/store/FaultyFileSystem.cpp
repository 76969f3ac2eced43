/*
 * Passes file operations on to the real file system while failing, killing or cutting the power at
 * a chosen change, and keeps a model of what the disk would hold after a power loss. Operations
 * that alter the disk go through change(), which counts them and decides their fate. Written bytes
 * go to the real file at once but wait as pending in the file's Inode until it is flushed; names
 * likewise wait for a flush of the folder. After a power cut, applyPowerLoss rewrites the folder
 * from that model.
 */
#include "FaultyFileSystem.h"

#include "store/StoreError.h"

#include <algorithm>
#include <csignal>
#include <new>
#include <random>

namespace faults
{

const char* opName(Op op)
{
    switch (op) {
    case Op::Create:
        return "create";
    case Op::Write:
        return "write";
    case Op::Truncate:
        return "truncate";
    case Op::Flush:
        return "flush";
    case Op::FlushFolder:
        return "folder flush";
    case Op::Remove:
        return "remove";
    case Op::Rename:
        return "rename";
    }
    return "?";
}

const char* survivalName(Survival survival)
{
    switch (survival) {
    case Survival::NoneKept:
        return "none kept";
    case Survival::AllKept:
        return "all kept";
    case Survival::SomeKept:
        return "some kept";
    case Survival::SomeAndTorn:
        return "some kept, one torn";
    }
    return "?";
}

// A file's content as the disk may hold it, apart from its name. The name tables and the open
// files share it, so a rename or removal does not lose changes still pending. Applying the pending
// changes to the durable bytes in order gives the content last written.
struct FaultyFileSystem::Inode {
    struct Pending {
        bool truncate = false;
        std::uint64_t offset = 0; // the new size for a truncate
        std::string bytes;
    };
    std::string durable; // as of the last flush
    std::vector<Pending> pending;

    // Length may be shorter than the bytes of the change, which is how a torn write is replayed. A
    // gap before the offset is filled with zeros: writing 2 bytes at 6 into 4 bytes gives 8, with
    // bytes 4 and 5 zero.
    static void apply(std::string& content, const Pending& p, std::size_t length)
    {
        if (p.truncate) {
            content.resize(static_cast<std::size_t>(p.offset), '\0');
            return;
        }
        const std::size_t at = static_cast<std::size_t>(p.offset);
        if (content.size() < at + length)
            content.resize(at + length, '\0');
        content.replace(at, length, p.bytes, 0, length);
    }
    void flushed()
    {
        for (const auto& p : pending)
            apply(durable, p, p.bytes.size());
        pending.clear();
    }
};

namespace
{

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// These files are left out of the counted changes and the disk budget, so writing them does not
// shift the numbers that tests use to pick a change.
bool isIndexCache(const std::string& path)
{
    return endsWith(path, ".bix") || endsWith(path, ".bix.tmp");
}

std::string withoutTrailingSlash(std::string path)
{
    // Stops at one character, so that the root "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

[[noreturn]] void ioError(const std::string& path, const char* operation, const char* reason)
{
    throw store::StoreError("Cannot " + std::string(operation) + " \"" + path + "\": " + reason +
                            ".");
}

// An open file that asks the file system before acting and notes successful changes in the Inode.
// The Inode is null for a file outside the watched folder. It holds a reference to the file
// system, which must outlive it.
class FaultyFile final : public store::File
{
public:
    FaultyFile(FaultyFileSystem& fs, std::unique_ptr<store::File> real,
               std::shared_ptr<FaultyFileSystem::Inode> inode)
        : m_fs(fs), m_real(std::move(real)), m_inode(std::move(inode))
    {
    }

    const std::string& path() const override { return m_real->path(); }

    std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override
    {
        m_fs.checkPower();
        return m_real->readAt(offset, data, m_fs.readable(path(), offset, size));
    }

    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        // Asked before change(), so that attempts made after the power went off are not counted.
        m_fs.checkPower();
        const auto action = m_fs.change(Op::Write, path());
        const char* bytes = static_cast<const char*>(data);
        // The first half is written and then the process dies: SIGKILL cannot be caught, so no
        // destructor or handler runs.
        if (action == FaultyFileSystem::Action::KillTorn) {
            write(offset, bytes, size / 2);
            std::raise(SIGKILL);
        }
        // A failed write leaves its first half behind, in the file and among the pending changes:
        // of 7 bytes, 3 are written.
        if (action == FaultyFileSystem::Action::Fail) {
            write(offset, bytes, size / 2);
            ioError(path(), "write to", "Input/output error");
        }
        if (isIndexCache(path())) {
            write(offset, bytes, size);
            return;
        }
        // Only bytes beyond the present end use up budget. With 100 bytes in the file, writing 40
        // at 90 grows it by 30; if 10 fit, 100 + 10 - 90 = 20 bytes are written before the error.
        // If the space ends before the offset, none are.
        const std::uint64_t current = m_real->size();
        const std::uint64_t end = offset + size;
        const std::uint64_t growth = end > current ? end - current : 0;
        std::size_t allowed = size;
        if (growth > 0) {
            const std::uint64_t fits = m_fs.takeBudget(growth);
            if (fits < growth)
                allowed = current + fits > offset
                              ? static_cast<std::size_t>(
                                    std::min<std::uint64_t>(size, current + fits - offset))
                              : 0;
        }
        write(offset, bytes, allowed);
        if (allowed < size)
            ioError(path(), "write to", "No space left on device");
        if (growth > 0)
            m_fs.grew(growth);
    }

    std::uint64_t size() override
    {
        m_fs.checkPower();
        return m_real->size();
    }

    void truncate(std::uint64_t size) override
    {
        m_fs.checkPower();
        // KillTorn needs no case here, since change() answers it for writes alone.
        if (m_fs.change(Op::Truncate, path()) == FaultyFileSystem::Action::Fail)
            ioError(path(), "truncate", "Input/output error");
        m_real->truncate(size);
        if (m_inode)
            m_inode->pending.push_back({true, size, {}});
    }

    void flush() override
    {
        m_fs.checkPower();
        if (m_fs.change(Op::Flush, path()) == FaultyFileSystem::Action::Fail)
            ioError(path(), "flush", "Input/output error");
        // The real flush comes first: if it raises, the changes stay pending and can still be
        // lost.
        m_real->flush();
        if (m_inode)
            m_inode->flushed();
    }

    bool tryLock(bool exclusive) override
    {
        m_fs.checkPower();
        return m_real->tryLock(exclusive);
    }

    void unlock() override { m_real->unlock(); } // a lock dies with its program anyway
    bool tryLockRecords() override
    {
        m_fs.checkPower();
        return m_real->tryLockRecords();
    }
    void unlockRecords() override { m_real->unlockRecords(); }

private:
    // Keeps the real file and the model in step. The change is noted after the real write has
    // succeeded, and an empty write leaves no trace.
    void write(std::uint64_t offset, const char* bytes, std::size_t size)
    {
        if (size == 0)
            return;
        m_real->writeAt(offset, bytes, size);
        if (m_inode)
            m_inode->pending.push_back({false, offset, std::string(bytes, size)});
    }

    FaultyFileSystem& m_fs;
    std::unique_ptr<store::File> m_real;
    std::shared_ptr<FaultyFileSystem::Inode> m_inode;
};

std::string readAll(store::FileSystem& fs, const std::string& path)
{
    auto file = fs.open(path, store::FileSystem::Access::Read);
    std::string bytes(file->size(), '\0');
    bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

} // namespace

// What is in the folder at the start counts as safely on disk, names included. Both name tables
// point to the same Inode, so later writes are seen through either. Subfolders are not followed.
FaultyFileSystem::FaultyFileSystem(std::string folder)
    : m_folder(withoutTrailingSlash(std::move(folder))), m_real(store::realFileSystem())
{
    for (const auto& name : m_real->list(m_folder)) {
        const std::string path = store::joinPath(m_folder, name);
        if (m_real->isDirectory(path))
            continue;
        auto inode = std::make_shared<Inode>();
        inode->durable = readAll(*m_real, path);
        m_durableNames[name] = inode;
        m_currentNames[name] = inode;
    }
}

FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::failAt(Op op, int n)
{
    m_failOp = op;
    m_failAt = n;
}

void FaultyFileSystem::killAt(int n, bool tornWrite)
{
    m_killAt = n;
    m_killTorn = tornWrite;
}

void FaultyFileSystem::checkPower() const
{
    if (m_powerOff)
        throw store::StoreError("The power went off.");
}

// The one place where faults are decided. It does nothing until armed. Counting comes before the
// tests, so the first change is number 1, and a fault hits before the change is carried out.
FaultyFileSystem::Action FaultyFileSystem::change(Op op, const std::string& path)
{
    if (!m_armed || isIndexCache(path))
        return Action::Proceed;
    ++m_counts[static_cast<std::size_t>(op)];
    ++m_changes;
    m_sequence.push_back(op);
    // At or past the cut the power goes off and checkPower raises from here; later calls that
    // check the power raise too.
    if (m_cutAt > 0 && m_changes >= m_cutAt) {
        m_powerOff = true;
        checkPower();
    }
    if (m_killAt == m_changes) {
        // Only a write can be torn; with any other change the process is killed before it starts.
        if (m_killTorn && op == Op::Write)
            return Action::KillTorn;
        std::raise(SIGKILL);
    }
    if ((m_failAt > 0 && op == m_failOp && count(op) == m_failAt) || m_failChange == m_changes) {
        if (m_badAlloc)
            throw std::bad_alloc();
        return Action::Fail;
    }
    return Action::Proceed;
}

// Grants what is left and takes it off, even if the write then fails for lack of room: with 10
// left, a growth of 30 gets 10 and leaves 0.
std::uint64_t FaultyFileSystem::takeBudget(std::uint64_t growth)
{
    if (!m_armed)
        return growth;
    const std::uint64_t fits = std::min(growth, m_budget);
    m_budget -= fits;
    return fits;
}

void FaultyFileSystem::failReadAt(const std::string& name, std::uint64_t offset,
                                  const std::string& reason)
{
    // An empty reason marks a cut in this list, so a read error without one is given a text.
    m_readFaults.push_back({name, offset, reason.empty() ? "Input/output error" : reason});
}

void FaultyFileSystem::cutReadsAt(const std::string& name, std::uint64_t size, bool grownAgain)
{
    m_readFaults.push_back({name, size, {}, grownAgain});
}

std::size_t FaultyFileSystem::readable(const std::string& path, std::uint64_t offset,
                                       std::size_t size) const
{
    // Cuts are applied first, then errors are looked for in what remains. With a cut at 100,
    // reading 40 bytes at 90 gives 10; an error at 95 raises, one at 105 does not. With
    // grownAgain, reads starting at or past the cut are not shortened.
    if (m_readFaults.empty())
        return size;
    const std::string name = nameIn(path);
    std::size_t n = size;
    for (const ReadFault& f : m_readFaults)
        if (f.name == name && f.reason.empty() && !(f.grownAgain && offset >= f.offset))
            n = f.offset > offset
                    ? static_cast<std::size_t>(std::min<std::uint64_t>(n, f.offset - offset))
                    : 0;
    for (const ReadFault& f : m_readFaults) // only where the file still holds bytes
        if (f.name == name && !f.reason.empty() && f.offset >= offset && f.offset - offset < n)
            ioError(path, "read", f.reason.c_str());
    return n;
}

// Gives the name within the watched folder, or an empty text for a path elsewhere, which callers
// take to mean that the file is not modelled.
std::string FaultyFileSystem::nameIn(const std::string& path) const
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || withoutTrailingSlash(path.substr(0, slash)) != m_folder)
        return {};
    return path.substr(slash + 1);
}

std::unique_ptr<store::File> FaultyFileSystem::open(const std::string& path, Access access)
{
    checkPower();
    // Must be settled before the real open, after which the file exists either way.
    const bool creates =
        (access == Access::Create || access == Access::OwnCreate || access == Access::CreateNew) &&
        !m_real->exists(path);
    if (creates && change(Op::Create, path) == Action::Fail)
        ioError(path, "open", "No space left on device");
    auto real = m_real->open(path, access);
    std::shared_ptr<Inode> inode;
    const std::string name = nameIn(path);
    if (!name.empty()) {
        auto it = m_currentNames.find(name);
        if (it != m_currentNames.end()) {
            inode = it->second;
        } else {
            // A file created here enters the current names only. Until the folder is flushed, a
            // power loss removes it, even if its content was flushed.
            inode = std::make_shared<Inode>();
            m_currentNames[name] = inode;
            if (!creates) { // made behind our back: taken as safely on disk
                inode->durable = readAll(*m_real, path);
                m_durableNames[name] = inode;
            }
        }
    }
    return std::make_unique<FaultyFile>(*this, std::move(real), std::move(inode));
}

bool FaultyFileSystem::exists(const std::string& path)
{
    checkPower();
    return m_real->exists(path);
}

bool FaultyFileSystem::isDirectory(const std::string& path)
{
    checkPower();
    return m_real->isDirectory(path);
}

std::vector<std::string> FaultyFileSystem::list(const std::string& folder)
{
    checkPower();
    return m_real->list(folder);
}

void FaultyFileSystem::remove(const std::string& path)
{
    checkPower();
    if (change(Op::Remove, path) == Action::Fail)
        ioError(path, "remove", "Input/output error");
    m_real->remove(path);
    const std::string name = nameIn(path);
    // The durable name stays until the folder is flushed, so a power loss before that brings the
    // file back.
    if (!name.empty())
        m_currentNames.erase(name);
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to)
{
    checkPower();
    if (change(Op::Rename, from) == Action::Fail)
        ioError(from, "rename", "Input/output error");
    m_real->rename(from, to);
    const std::string fromName = nameIn(from), toName = nameIn(to);
    if (fromName.empty() || toName.empty())
        return;
    auto it = m_currentNames.find(fromName);
    if (it == m_currentNames.end())
        return;
    m_currentNames[toName] = it->second;
    m_currentNames.erase(fromName);
}

void FaultyFileSystem::flushFolder(const std::string& folder)
{
    checkPower();
    if (change(Op::FlushFolder, folder) == Action::Fail)
        ioError(folder, "flush the folder", "Input/output error");
    m_real->flushFolder(folder);
    // Makes names durable, not contents: a file's pending writes still need a flush of their own.
    if (withoutTrailingSlash(folder) == m_folder)
        m_durableNames = m_currentNames;
}

std::string FaultyFileSystem::identity(const std::string& path)
{
    checkPower();
    return m_real->identity(path);
}

void FaultyFileSystem::makeFolder(const std::string& path)
{
    checkPower();
    if (change(Op::Create, path) == Action::Fail)
        ioError(path, "create the folder", "No space left on device");
    m_real->makeFolder(path);
}

void FaultyFileSystem::removeFolder(const std::string& path)
{
    checkPower();
    if (change(Op::Remove, path) == Action::Fail)
        ioError(path, "remove the folder", "Input/output error");
    m_real->removeFolder(path);
}

// Call it after the power cut: it leaves the folder as the disk might be found, with the seed
// making a random outcome repeatable.
void FaultyFileSystem::applyPowerLoss(Survival survival, std::uint32_t seed)
{
    std::mt19937 random(seed);
    struct Decision {
        std::vector<std::size_t> lengths; // bytes of each pending change that reach the disk
    };
    std::map<Inode*, Decision> decisions;
    std::vector<std::pair<Inode*, std::size_t>> keptWrites;
    for (const auto& [name, inode] : m_durableNames) {
        Decision& d = decisions[inode.get()];
        if (!d.lengths.empty() || inode->pending.empty())
            continue;
        for (std::size_t i = 0; i < inode->pending.size(); ++i) {
            const auto& p = inode->pending[i];
            bool kept = survival == Survival::AllKept ||
                        (survival != Survival::NoneKept && random() % 2 == 0);
            // Zero stands for a lost change. A truncate has no bytes, so a kept one is marked with
            // 1.
            d.lengths.push_back(kept ? std::max<std::size_t>(p.bytes.size(), 1) : 0);
            if (kept && !p.truncate)
                keptWrites.emplace_back(inode.get(), i);
        }
    }
    if (survival == Survival::SomeAndTorn && !keptWrites.empty()) {
        const auto [inode, i] = keptWrites[random() % keptWrites.size()];
        const std::size_t length = inode->pending[i].bytes.size();
        // Keeps at least one byte and not the whole: 5 bytes give 1 to 4. A write of one byte
        // cannot be split and is lost.
        decisions[inode].lengths[i] = length > 1 ? 1 + random() % (length - 1) : 0;
    }

    // Files whose names never became durable are removed, whatever was written to them.
    for (const auto& name : m_real->list(m_folder))
        if (!m_durableNames.count(name) && !m_real->isDirectory(store::joinPath(m_folder, name)))
            m_real->remove(store::joinPath(m_folder, name));
    for (const auto& [name, inode] : m_durableNames) {
        std::string content = inode->durable;
        const Decision& d = decisions[inode.get()];
        for (std::size_t i = 0; i < inode->pending.size(); ++i)
            if (i < d.lengths.size() && d.lengths[i] > 0)
                Inode::apply(content, inode->pending[i],
                             inode->pending[i].truncate ? 0 : d.lengths[i]);
        // Uses the real file system directly, so no fault can strike here. A file removed without
        // a folder flush is created again.
        auto file = m_real->open(store::joinPath(m_folder, name), Access::Create);
        file->truncate(0);
        file->writeAt(0, content.data(), content.size());
    }
    // The power is back and faults are disarmed, so recovery can run through this same object
    // undisturbed.
    m_powerOff = false;
    m_armed = false;
}

} // namespace faults
