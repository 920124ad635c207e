// Which INI file the program connects with, and which one holds its settings.
#pragma once

#include <QString>

#include <functional>

struct IniChoice
{
    QString iniFile;      // the INI file whose settings are in force
    QString iniSysmaster; // "sysmaster.ini" in the program folder when it exists
    bool connected = false;
};

// Tries, while not connected: "sysmaster.ini" (copied to a missing "neb.ini", never overwriting),
// then "<firstParam>.ini", then "neb.ini", each only when the file exists in the program folder.
// connect(file) makes one attempt and says whether the connection is open. iniFile is the INI file
// chosen before the attempts; a successful attempt with the parameter's or neb.ini replaces it.
IniChoice connectFromIniFiles(const QString &pathMain, const QString &firstParam, const QString &iniFile,
                              const std::function<bool(const QString &)> &connect);
