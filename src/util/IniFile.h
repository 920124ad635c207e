// INI routines that behave like the Windows profile functions: section and key names compare without
// regard to case, values are trimmed and lose one pair of enclosing quotes, the first matching section
// and key win, and writing one key leaves every other line of the file as it was. Every call reads the
// file anew; nothing is cached. Files keep their encoding (UTF-8 or Windows-1252) and line ends.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

QString IniReadString(const QString &file, const QString &section, const QString &key, const QString &def);
bool IniWriteString(const QString &file, const QString &section, const QString &key, const QString &value);

// True exactly when the stored text is "Yes"; a missing key reads as the default.
bool IniReadBool(const QString &file, const QString &section, const QString &key, bool def);
bool IniWriteBool(const QString &file, const QString &section, const QString &key, bool value);

// The stored whole number; the default when the key is missing or not a number.
int IniReadInteger(const QString &file, const QString &section, const QString &key, int def);
bool IniWriteInteger(const QString &file, const QString &section, const QString &key, int value);

// Removes the first section of that name with every line of it. False when the file could not be
// written; a missing file or section is no change.
bool IniEraseSection(const QString &file, const QString &section);

// A file read once for many lookups (language files): the same rules as IniReadString, without reading
// the file again for each key.
class IniDocument
{
public:
    IniDocument() = default;
    // Reads the file; a missing or unreadable file gives an empty document.
    static IniDocument load(const QString &file);
    bool isLoaded() const { return FLoaded; }
    // The value of the first key of that name in the first section of that name.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // Every value of the document.
    QStringList values() const;
    // The keys and values of the first section of that name; keys folded to lower case.
    QHash<QString, QString> section(const QString &section) const;

private:
    bool FLoaded = false;
    QHash<QString, QHash<QString, QString>> FSections; // names folded to lower case
};

// The file of that name in the program folder when it exists there, else the name itself.
QString IniFileNearExe(const QString &file);
// Reads from IniFileNearExe(file).
QString ReadIniNearExe(const QString &file, const QString &section, const QString &key, const QString &def);
