#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A temporary catalogue folder for engine tests.
class StoreFixture
{
public:
    StoreFixture() { store::createCatalogue(folder()); }
    std::string folder() const { return m_dir.path().toStdString(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::shared_ptr<store::Catalogue> open() { return store::Catalogue::open(folder()); }

    static void addBand(store::Cursor& c, const std::string& key, const std::string& name)
    {
        c.addNew();
        c.setField("BANDKEY", key);
        c.setField("BANDNAME", name);
        c.update();
    }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile f(path(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // BANDS as another program writes it: these names, as stored (in the table's code page, at
    // most 40 bytes), in record order under keys 0 on; every deleteEvery-th record deleted (0:
    // none). False when the table is not as made.
    bool writeBandNames(const std::vector<std::string>& stored, int deleteEvery) const
    {
        QByteArray file = readFile("BANDS.dbf");
        auto number = [&file](int at, int size) {
            int v = 0;
            for (int i = size - 1; i >= 0; --i)
                v = v * 256 + static_cast<unsigned char>(file[at + i]);
            return v;
        };
        const int headerLength = number(8, 2), recordLength = number(10, 2);
        int nameAt = 1, nameWidth = 0;
        for (int d = 32, offset = 1; d + 32 <= headerLength && file[d] != '\x0d'; d += 32) {
            const int width = static_cast<unsigned char>(file[d + 16]);
            if (file.mid(d, 8) == "BANDNAME" && file[d + 8] == '\0') {
                nameAt = offset;
                nameWidth = width;
            }
            offset += width;
        }
        if (nameWidth != 40)
            return false;
        file.truncate(headerLength);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            QByteArray record(recordLength, ' ');
            if (deleteEvery > 0 && i % static_cast<std::size_t>(deleteEvery) == 0)
                record[0] = '*';
            const QByteArray key = QByteArray::number(static_cast<qulonglong>(i));
            record.replace(1, key.size(), key);
            if (stored[i].size() > 40)
                return false;
            record.replace(nameAt, static_cast<qsizetype>(stored[i].size()), stored[i].data(),
                           static_cast<qsizetype>(stored[i].size()));
            file += record;
        }
        file += '\x1a';
        const auto count = static_cast<std::uint32_t>(stored.size());
        for (int i = 0; i < 4; ++i)
            file[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
        writeFile("BANDS.dbf", file);
        return true;
    }

private:
    // Deletes the folder with the fixture, so a test declares the fixture before the catalogues it
    // opens on it.
    QTemporaryDir m_dir;
};

// A catalogue whose BANDS holds these names, in this record order, under keys 1000000000 on.
inline std::shared_ptr<store::Catalogue> bandsOf(StoreFixture& fx,
                                                 const std::vector<std::string>& names)
{
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    int k = 0;
    for (const auto& n : names)
        StoreFixture::addBand(*c, std::to_string(1000000000 + k++), n);
    return db;
}

// Names as a table stores them that trip a search by letters: accents, capitals, ß, empty
// names, letters beyond the Latin ones (UTF-8), bytes the code page cannot read; in record
// order far from their name order, each kind spread over the whole table. A hex escape is cut
// off from the letter after it by splitting the literal, which the missing-comma check takes
// for a slip.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
inline std::vector<std::string> trickyStoredNames(bool utf8, int count)
{
    const std::vector<std::string> pieces = utf8 ? std::vector<std::string>{"Anna",
                                                                            "Βeta Band",
                                                                            "ϐeta",
                                                                            "",
                                                                            "Արամ",
                                                                            "Straße",
                                                                            "Zoë",
                                                                            "Bad \xC3",
                                                                            "\xFF"
                                                                            "End",
                                                                            "n ban",
                                                                            "Émile",
                                                                            "ΒΕΤΑ"}
                                                 : std::vector<std::string>{"Anna",
                                                                            "Bj\xF6"
                                                                            "rk",
                                                                            "",
                                                                            "Stra\xDF"
                                                                            "e",
                                                                            "\xC9"
                                                                            "mile",
                                                                            "Zo\xEB",
                                                                            "A\x81 B",
                                                                            "\x8C"
                                                                            "uvre",
                                                                            "n ban",
                                                                            "STRASSE",
                                                                            "\xE6"
                                                                            "on"};
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto spread = static_cast<std::size_t>(i) * 7919 % static_cast<std::size_t>(count);
        const std::string& piece = pieces[spread % pieces.size()];
        out.push_back(piece.empty() ? piece : piece + " " + std::to_string(spread % 997));
    }
    return out;
}
// NOLINTEND(bugprone-suspicious-missing-comma)

// The values of one text field over the whole table in the cursor's current order.
inline std::vector<std::string> column(store::Cursor& c, const std::string& field)
{
    std::vector<std::string> out;
    // Starts where the cursor stands and leaves it at the end: a second call without moving it
    // back returns an empty list.
    for (; !c.eof(); c.moveNext())
        out.push_back(c.text(field));
    return out;
}
