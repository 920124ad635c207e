// "nebupdate mirror": a folder brought to the update service's current signed release, with the
// service, its key and the transport settings of the NEB folder's INI file.
#pragma once

#include <QString>

class EngineHost;

struct MirrorOutcome
{
    int exitCode = 1; // 0: the folder served the release already; 3: it was brought to it; 1: it was not
    QString text;     // what was copied and removed, and the result, one line each
};

// iniFile: the INI file whose section "Updater" names the service (absolute). The host is told each
// line as it happens (AddLog) and shown the settings that cannot be used.
MirrorOutcome RunMirror(const QString &nebFolder, const QString &iniFile, const QString &target,
                        EngineHost &host);
