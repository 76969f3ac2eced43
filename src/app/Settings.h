#pragma once

#include <QString>

namespace app
{

// A settings file of [sections] and key=value lines, read as the system's profile reader does:
// section and key names match without regard to case; the value has the blanks around it
// removed and is cut to bufferLength - 1 characters; the default is answered only when the file,
// the section or the key is missing (a key with an empty value answers the empty text). The file
// is never written.
QString readProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue, int bufferLength);

// Where the bare name "vantor.ini" is looked up: ~/.config/vantor.ini on Linux (the user's
// configuration folder), the Windows folder on Windows.
QString settingsFilePath();

// The catalogue folder used when the settings give none: D:\VANTOR on Windows; on Linux the
// folder "vantor" in the user's data location (~/.local/share/vantor).
QString defaultDatabasePath();

} // namespace app
