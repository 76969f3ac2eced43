/*
 * Runs the command-line tool in a child process, reads folders into maps that can be compared with
 * ==, and wraps the real file layer so that a process can end in the middle of a commit. A test
 * takes snapshot() or tree(), calls runTool(), then takes the same map again and compares the two.
 * CrashingFileSystem hands out files that share its armed flag by reference, so the set-up writes
 * go through and the flag is raised just before the fatal one. The file system must therefore
 * outlive the files it opened.
 */
#pragma once
// The brellon-catalogue executable run as a user runs it, what its tests compare, and a file
// layer that crashes the process on a chosen write.
#include "store/FileSystem.h"
#include "store/Schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace toolrun
{

struct Result {
    // Stays -1 when the tool did not start, hung or crashed, which matches none of the codes the
    // tests expect.
    int code = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline Result runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(BRELLON_CATALOGUE_TOOL), args);
    Result r;
    // The limit is five minutes. QProcess buffers both streams while it waits, so a long dump
    // cannot fill the pipe and stall the tool.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = QStringLiteral("the tool did not finish normally");
        return r;
    }
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every file of a folder with a digest of its bytes: what "changes nothing" is checked against.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    // Without QDir::System a FIFO is not listed, which matters because opening one to read would
    // block. Subfolders are left out too.
    for (const auto& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            out[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

inline QStringList fieldNames(std::string_view table)
{
    QStringList out;
    // The result of findTable() is used unchecked, so the table must be one of the schema's.
    for (const auto& f : store::schema::findTable(table)->fields)
        out << QString::fromStdString(f.name);
    return out;
}

inline QString tableFile(const QString& folder, const QString& table)
{
    for (const auto& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(table + QStringLiteral(".dbf"), Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    return {};
}

// Every entry under a folder with its bytes, links not followed: what the user's files outside
// the catalogue are compared with.
inline QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        QFile file(fi.filePath());
        // The link test comes first because isFile() follows links. A FIFO or a folder is neither,
        // so it is recorded as "entry" and not opened.
        out[fi.filePath()] = fi.isSymLink() ? "link " + fi.symLinkTarget().toUtf8()
                             : fi.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                             : QByteArray("entry");
    }
    return out;
}

// The real file layer, except that a write to the armed table ends the process at once, as a
// crash would: the journal is already on disk, the table half written.
class CrashingFileSystem : public store::FileSystem
{
public:
    explicit CrashingFileSystem(std::string crashOn) : m_crashOn(std::move(crashOn)) {}

    class CrashingFile : public store::File
    {
    public:
        CrashingFile(std::unique_ptr<store::File> file, const bool& armed, bool target)
            : m_file(std::move(file)), m_armed(armed), m_target(target)
        {
        }
        const std::string& path() const override { return m_file->path(); }
        std::size_t readAt(std::uint64_t o, void* d, std::size_t s) override
        {
            return m_file->readAt(o, d, s);
        }
        void writeAt(std::uint64_t o, const void* d, std::size_t s) override
        {
            // This write never reaches the file, and _exit() runs no destructors, so nothing
            // tidies up the journal. Status 0 is how the parent tells this end from any other.
            if (m_target && m_armed)
                ::_exit(0);
            m_file->writeAt(o, d, s);
        }
        std::uint64_t size() override { return m_file->size(); }
        void truncate(std::uint64_t s) override { m_file->truncate(s); }
        void flush() override { m_file->flush(); }
        bool tryLock(bool exclusive) override { return m_file->tryLock(exclusive); }
        void unlock() override { m_file->unlock(); }

    private:
        std::unique_ptr<store::File> m_file;
        const bool& m_armed;
        bool m_target;
    };

    std::unique_ptr<store::File> open(const std::string& path, Access access) override
    {
        // Compares the end of the path with the chosen name. The length test comes first, because
        // a shorter path would make the subtraction wrap round and substr() throw.
        const bool target =
            path.size() >= m_crashOn.size() &&
            store::sameName(std::string_view(path).substr(path.size() - m_crashOn.size()),
                            m_crashOn);
        return std::make_unique<CrashingFile>(m_real->open(path, access), armed, target);
    }
    bool exists(const std::string& p) override { return m_real->exists(p); }
    bool isDirectory(const std::string& p) override { return m_real->isDirectory(p); }
    std::vector<std::string> list(const std::string& f) override { return m_real->list(f); }
    void remove(const std::string& p) override { m_real->remove(p); }
    void rename(const std::string& f, const std::string& t) override { m_real->rename(f, t); }
    void flushFolder(const std::string& f) override { m_real->flushFolder(f); }
    std::string identity(const std::string& p) override { return m_real->identity(p); }

    // Off at first, so that opening the catalogue and its tables can write freely; the caller
    // raises it.
    bool armed = false;

private:
    std::shared_ptr<store::FileSystem> m_real = store::realFileSystem();
    std::string m_crashOn;
};

} // namespace toolrun
