/*
 * Picks an INI file by trying candidates in a fixed order through the caller's connect callback,
 * making no further attempt once one returns true.
 */
#include "ConnectionAttempts.h"

#include <QFile>
#include <QFileInfo>

IniChoice connectFromIniFiles(const QString &pathMain, const QString &firstParam, const QString &iniFile,
                              const std::function<bool(const QString &)> &connect)
{
    IniChoice choice;
    choice.iniFile = iniFile;
    // Paths are joined by plain concatenation, so pathMain must already end in a separator:
    // "C:/app/" gives "C:/app/neb.ini".
    const QString nebIni = pathMain + QStringLiteral("neb.ini");

    const QString sysmaster = pathMain + QStringLiteral("sysmaster.ini");
    if (QFileInfo::exists(sysmaster)) {
        choice.connected = connect(sysmaster);
        choice.iniSysmaster = sysmaster;
        // This runs whether or not the attempt connected, so after a failure the fresh copy can
        // still be tried as neb.ini below.
        if (!QFileInfo::exists(nebIni))
            QFile::copy(sysmaster, nebIni); // never overwrites; a failure is not reported
    }
    if (!choice.connected && !firstParam.isEmpty()) {
        const QString paramIni = pathMain + firstParam + QStringLiteral(".ini");
        if (QFileInfo::exists(paramIni)) {
            choice.connected = connect(paramIni);
            choice.iniFile = paramIni;
        }
    }
    if (!choice.connected && QFileInfo::exists(nebIni)) {
        choice.connected = connect(nebIni);
        choice.iniFile = nebIni;
    }
    return choice;
}
