#pragma once

#include "store/Catalogue.h"
#include "store/Cursor.h"
#include "store/Schema.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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

private:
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

// The values of one text field over the whole table in the cursor's current order.
inline std::vector<std::string> column(store::Cursor& c, const std::string& field)
{
    std::vector<std::string> out;
    for (; !c.eof(); c.moveNext())
        out.push_back(c.text(field));
    return out;
}
