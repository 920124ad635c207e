/*
 * Creates the global window objects in a fixed order and deletes them in reverse, with the icon
 * library last.
 */
#include "AppWindows.h"

#include "TfLog.h"
#include "TfMain.h"
#include "review/TfSQLShow.h"
#include "review/TfUpdateError.h"
#include "review/TfUpdateInfo.h"
#include "setup/TfSetup.h"
#include "ui/TfIcons.h"

TfMain *fMain = nullptr;
TfLog *fLog = nullptr;
TfUpdateInfo *fUpdateInfo = nullptr;
TfUpdateError *fUpdateError = nullptr;
TfSQLShow *fSQLShow = nullptr;
TfSetup *fSetup = nullptr;
TfIcons *fIcons = nullptr;

void CreateAppWindows(const QStringList &params)
{
    fMain = new TfMain(params);
    fLog = new TfLog();
    fUpdateInfo = new TfUpdateInfo();
    fUpdateError = new TfUpdateError();
    fSQLShow = new TfSQLShow();
    fSetup = new TfSetup();
}

void DestroyAppWindows()
{
    delete fSetup;
    delete fSQLShow;
    delete fUpdateError;
    delete fUpdateInfo;
    delete fLog;
    delete fMain;
    delete fIcons;
    fSetup = nullptr;
    fSQLShow = nullptr;
    fUpdateError = nullptr;
    fUpdateInfo = nullptr;
    fLog = nullptr;
    fMain = nullptr;
    // Null here makes the next TfMain build a new icon library: its FormCreate does so only while
    // this pointer is null, and a stale pointer would be used after the deletion.
    fIcons = nullptr;
}
