// The program's windows, reachable from everywhere for the whole run.
#pragma once

#include <QStringList>

class TfMain;
class TfLog;
class TfUpdateInfo;
class TfUpdateError;
class TfSQLShow;
class TfSetup;
class TfIcons;

extern TfMain *fMain;
extern TfLog *fLog;
extern TfUpdateInfo *fUpdateInfo;
extern TfUpdateError *fUpdateError;
extern TfSQLShow *fSQLShow;
extern TfSetup *fSetup;
extern TfIcons *fIcons;

// Creates the windows in their fixed order: main window (which creates the icon library), log,
// pending updates, update errors, SQL viewer, setup. params are the command-line parameters after
// the program name.
void CreateAppWindows(const QStringList &params);

// Deletes every window CreateAppWindows made (the program's end, and between tests).
void DestroyAppWindows();
