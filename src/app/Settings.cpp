/*
 * Looks up one value in a settings file, reading the file afresh on each call, and supplies the
 * platform's default paths. The first matching key in a matching section ends the search; a file
 * that cannot be opened or a search without a match gives the caller's default.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace app
{

QString readProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue, int bufferLength)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray bytes = file.readAll();
    // Hand-written files come as UTF-8 or in a Windows code page; the latter reads as Latin-1.
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        text = QString::fromLatin1(bytes);

    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For "[Abc]" close is 4, so mid(1, 3) gives "Abc"; without a closing bracket, -1
            // takes the rest of the line.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" splits the line, so a value may contain more of them.
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // A length of 80 keeps 79 characters; zero or less means no cut.
        if (bufferLength > 0 && value.size() > bufferLength - 1)
            value.truncate(bufferLength - 1);
        // The cut can leave a blank at the new end, hence the second trim.
        return value.trimmed();
    }
    return defaultValue;
}

QString settingsFilePath()
{
#ifdef Q_OS_WIN
    return QDir(QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot", "C:/Windows")))
        .filePath(QStringLiteral("vantor.ini"));
#else
    return QDir::homePath() + QStringLiteral("/.config/vantor.ini");
#endif
}

QString defaultDatabasePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("D:\\VANTOR");
#else
    return QDir::homePath() + QStringLiteral("/.local/share/vantor");
#endif
}

} // namespace app
