#pragma once
// What the tests of the catalogue tool's commands share: a fresh folder for each test, sample
// catalogues the tool makes in it, and a table file damaged in one of a few ways.
#include "ToolRun.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace toolrun
{

class SampleFolder
{
protected:
    bool newFolder()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        return m_dir->isValid();
    }

    // A sample catalogue made by the tool in the test's folder; empty if the tool failed.
    QString makeSample(const QString& name, const QStringList& options = {}) const
    {
        const QString folder = m_dir->filePath(name);
        const Result r = runTool(QStringList{QStringLiteral("sample"), folder} + options);
        if (r.code != 0)
            qWarning("sample failed: %s", qPrintable(r.err));
        return r.code == 0 ? folder : QString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// A table of the sample with its COMPTRKS file damaged in one way.
inline void damage(const QString& file, const QString& how)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (how == QLatin1String("torn")) {
        QVERIFY(f.resize(f.size() - 20));
    } else if (how == QLatin1String("garbage")) {
        QVERIFY(f.resize(0));
        f.write("garbage");
    } else if (how == QLatin1String("count-short")) {
        // The header counts fewer records than the file holds.
        QVERIFY(f.seek(4));
        const char count[4] = {char(200), 0, 0, 0};
        f.write(count, 4);
    } else if (how == QLatin1String("count-beyond")) {
        QVERIFY(f.seek(4));
        const char count[4] = {char(0x10), char(0x27), 0, 0}; // 10000
        f.write(count, 4);
    } else if (how == QLatin1String("no end marker")) {
        QVERIFY(f.resize(f.size() - 1));
    } else {
        QFAIL("unknown damage");
    }
}

} // namespace toolrun
