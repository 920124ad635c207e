// One command of the unattended updater: the window's start-up without the window (program folder,
// INI choice, connection, update service), then the command on the same engines the window drives.
#pragma once

#include "CliOptions.h"
#include "RunReport.h"
#include "TerminalHost.h"
#include "client/ClientUpdater.h"
#include "client/HttpTransport.h"
#include "client/UpdateService.h"
#include "db/DbConnection.h"
#include "settings/TregHandler.h"
#include "structure/StructureUpdater.h"

class UnattendedRun
{
public:
    UnattendedRun(const CliOptions &options, TerminalHost &host);

    RunReport run();

private:
    bool Open(RunReport &report);
    void Status(RunReport &report);
    bool CheckStructure(PendingStructure &into, RunReport &report);
    bool CheckClient(RunReport &report);
    void UpdateSql(RunReport &report);
    void UpdateClient(RunReport &report);
    bool CouldNotRun(RunReport &report, const QString &problem);

    const CliOptions FOptions;
    TerminalHost &FHost;
    QString FPathMain;
    QString FIniFile;
    QString FIniSysmaster;
    QString FNebProfile;
    QString FDBVersion;
    bool FIniFound = false;
    bool FCheckDbo = true; // the schemas "Check SQL" compares
    bool FCheckM47 = true;
    bool FDownloadingFiles = false; // download progress counts against the listed files' sizes
    ServiceSettings FService;
    TregHandler FLanguage;
    DbConnection cn;
    HttpTransport IdHTTPMain;
    StructureUpdater FStructure{cn, IdHTTPMain, FHost};
    ClientUpdater FClient{IdHTTPMain, FHost};
};
