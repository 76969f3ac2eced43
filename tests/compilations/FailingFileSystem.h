/*
 * Gives the compilation tests a way to make a catalogue's disk misbehave at a chosen moment. One
 * helper appends a record straight to a dBASE table file. A wrapper around the real file system
 * passes calls on to it, but can refuse writes to one table or run a callback just before a table
 * is opened for writing. The files it opens refer back to the wrapper, so arming it also affects
 * files that are already open.
 */
#pragma once

#include "store/FileSystem.h"
#include "store/StoreError.h"

#include <QFile>
#include <QString>
#include <QtEndian>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace testcompilations
{

// Appends a copy of the table's last record as another dBASE tool does, taking no lock: the
// record after the counted ones, then the count.
inline bool appendLikeAnotherTool(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // Twelve bytes reach to the end of the sizes needed below: record count at 4, header length at
    // 8, record length at 10, stored little-endian.
    const QByteArray head = f.read(12);
    if (head.size() < 12)
        return false;
    const quint32 count = qFromLittleEndian<quint32>(head.constData() + 4);
    const quint16 headerLength = qFromLittleEndian<quint16>(head.constData() + 8);
    const quint16 recordLength = qFromLittleEndian<quint16>(head.constData() + 10);
    // With a header of 97 bytes, records of 20 and a count of 3, the last record starts at 97 + 2
    // * 20 = 137. An empty table has nothing to copy, and count - 1 would wrap round.
    if (count == 0 || !f.seek(headerLength + qint64(count - 1) * recordLength))
        return false;
    const QByteArray last = f.read(recordLength);
    f.seek(headerLength + qint64(count) * recordLength);
    f.write(last + '\x1a');
    char bytes[4];
    qToLittleEndian<quint32>(count + 1, bytes);
    f.seek(4);
    f.write(bytes, 4);
    return true;
}

// The real file system, except that writes to one table fail while armed.
class FailingFileSystem : public store::FileSystem
{
public:
    bool armed = false;
    std::string failingTable; // file name without extension, letter case ignored
    // Run once when the engine next opens that table to write it: another program's write
    // between the transaction's read and the commit.
    std::string changedTable;
    std::function<void(const std::string& path)> otherProgram;

    std::unique_ptr<store::File> open(const std::string& path, Access access) override
    {
        // The callback is taken out before it is called, so it runs once even if it opens the
        // table through this object again. It runs ahead of the real open, so its bytes are
        // already in the file when the engine gets its handle.
        if (otherProgram && access == Access::ReadWrite &&
            QString::fromStdString(path)
                    .section(QLatin1Char('/'), -1)
                    .compare(QString::fromStdString(changedTable + ".dbf"), Qt::CaseInsensitive) ==
                0)
            std::exchange(otherProgram, nullptr)(path);
        return std::make_unique<FailingFile>(*this, m_real->open(path, access));
    }
    bool exists(const std::string& path) override { return m_real->exists(path); }
    bool isDirectory(const std::string& path) override { return m_real->isDirectory(path); }
    std::vector<std::string> list(const std::string& folder) override
    {
        return m_real->list(folder);
    }
    void remove(const std::string& path) override { m_real->remove(path); }
    void rename(const std::string& from, const std::string& to) override
    {
        m_real->rename(from, to);
    }
    void flushFolder(const std::string& folder) override { m_real->flushFolder(folder); }
    std::string identity(const std::string& path) override { return m_real->identity(path); }

private:
    class FailingFile : public store::File
    {
    public:
        FailingFile(FailingFileSystem& fs, std::unique_ptr<store::File> real)
            : m_fs(fs), m_real(std::move(real))
        {
        }
        const std::string& path() const override { return m_real->path(); }
        std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override
        {
            return m_real->readAt(offset, data, size);
        }
        void writeAt(std::uint64_t offset, const void* data, std::size_t size) override
        {
            const QString name = QString::fromStdString(path()).section(QLatin1Char('/'), -1);
            // The throw comes before the real write, so the file keeps its old bytes. Files of the
            // same table with another extension still take writes.
            if (m_fs.armed && name.compare(QString::fromStdString(m_fs.failingTable + ".dbf"),
                                           Qt::CaseInsensitive) == 0)
                throw store::StoreError("Cannot write \"" + path() + "\": disk full");
            m_real->writeAt(offset, data, size);
        }
        std::uint64_t size() override { return m_real->size(); }
        void truncate(std::uint64_t size) override { m_real->truncate(size); }
        void flush() override { m_real->flush(); }
        bool tryLock(bool exclusive) override { return m_real->tryLock(exclusive); }
        void unlock() override { m_real->unlock(); }

    private:
        // A plain reference, so the file system must outlive the files it has opened.
        FailingFileSystem& m_fs;
        std::unique_ptr<store::File> m_real;
    };

    std::shared_ptr<store::FileSystem> m_real = store::realFileSystem();
};

} // namespace testcompilations
