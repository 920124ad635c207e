// The start-up steps the window and the command line share: the language files, which INI file is
// in force and the connection made from it, the update service and proxy it names, and the steps
// after each connect that need no window. Messages go to the host.
#pragma once

#include "db/ConnectionAttempts.h"
#include "net/UpdateService.h"

#include <QString>

class DbConnection;
class EngineHost;
class HttpTransport;
class TregHandler;

// Names the language files of the program folder, when the handler names none yet.
void InitLanguageFiles(TregHandler &handler, const QString &pathMain);

// The INI file named by the profile file (section "Common", "INI-File"), else "neb.ini"; then the
// connection attempts ("sysmaster.ini", "<firstParam>.ini", "neb.ini") until one connects.
IniChoice ConnectNebDatabase(const QString &pathMain, const QString &firstParam, const QString &profileFile,
                             DbConnection &cn, EngineHost &host);

// Reads the update service and proxy settings of the INI file into the transport. A stored value that
// cannot be used is shown as an error, and its default applies.
ServiceSettings ApplyTransportSettings(const QString &iniFile, const QString &pathMain, HttpTransport &http,
                                       EngineHost &host);

// After each connect: the start-up script that adds missing columns to the update tables (its batch
// errors go to the memo as "SQLERROR: " lines, and the next batch runs) and the umlaut probe.
void RunAfterConnectSteps(DbConnection &cn, EngineHost &host);

// Whether the database has the second schema "m47" (a failed query counts as yes, as the window
// leaves its box alone then).
bool HasM47Schema(DbConnection &cn);
