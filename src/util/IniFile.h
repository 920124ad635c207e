// INI routines that behave like the Windows profile functions: section and key names compare without
// regard to case, values are trimmed and lose one pair of enclosing quotes, the first matching section
// and key win, and writing one key leaves every other line of the file as it was. Every call reads the
// file anew; nothing is cached. Files keep their encoding (UTF-8 or Windows-1252) and line ends.
#pragma once

#include <QString>

QString IniReadString(const QString &file, const QString &section, const QString &key, const QString &def);
bool IniWriteString(const QString &file, const QString &section, const QString &key, const QString &value);

// True exactly when the stored text is "Yes"; a missing key reads as the default.
bool IniReadBool(const QString &file, const QString &section, const QString &key, bool def);
bool IniWriteBool(const QString &file, const QString &section, const QString &key, bool value);

// The stored whole number; the default when the key is missing or not a number.
int IniReadInteger(const QString &file, const QString &section, const QString &key, int def);
bool IniWriteInteger(const QString &file, const QString &section, const QString &key, int value);

// Reads from the file of that name in the program folder when it exists there, else from the name.
QString ReadIniNearExe(const QString &file, const QString &section, const QString &key, const QString &def);
