// The command line of the unattended updater: which job to run, on which program folder and INI
// file, how to print, and the answers to the questions the window would ask.
#pragma once

#include <QString>
#include <QStringList>

enum class CliCommand
{
    Status,       // the configuration in force
    Check,        // "Check SQL" and the client file check
    UpdateSql,    // "Check SQL", "Update SQL", and the check again
    UpdateClient, // the client file check and the client update
    Plan,         // "Check SQL", and the run "update-sql" would make, written out
    Schedule,     // the task that runs nebupdate unattended: install, show or remove it
    Mirror        // a folder brought to the service's current signed release, for PCs to update from
};

// The answer to the umlaut test's question.
enum class UmlautAnswer
{
    Cancel, // stop, as the window's Cancel does (the default)
    Ok,     // go on
    Auto    // go on only when the database gave back exactly the test's umlauts
};

struct CliOptions
{
    CliCommand command = CliCommand::Check;
    QString folder;  // the NEB program folder; empty: the folder of the program file
    QString iniName; // the window's first parameter: "<name>.ini" is tried for the connection
    bool json = false;
    bool verbose = false;
    // Safe unless told otherwise: stop where the window would have asked.
    bool continueOnError = false; // go on after an update failed
    UmlautAnswer umlauts = UmlautAnswer::Cancel;
    bool continueWhileSqlPending = false; // update the client files while structure updates are pending
    int waitLockSeconds = 0;              // how long to wait for another updater's lock
    bool backup = false;                  // update-sql: a backup of the database before the first entry
    bool whenAlone = false;               // update-sql: refused while other sessions use the database
    bool fleet = false;                   // status: every workstation's row in the NEB database
    QString planOut;                      // plan: the file the plan is written to; empty: standard output
    QString planFile;                     // update-sql: applies only when the run is still exactly this plan
    QString mirrorTo;                     // mirror (and schedule install): the mirror's folder
    // schedule: what to do with the task, and for install when and what it runs.
    enum class ScheduleAction
    {
        Install,
        Show,
        Remove
    } scheduleAction = ScheduleAction::Show;
    QString dailyAt; // "HH:MM"; empty with --at-logon
    bool atLogon = false;
    bool scheduleSql = false; // the task applies the structure updates before the client update
    bool asSystem = false;    // the task runs as LocalSystem
    // An update a killed run left half done: stop and say so (the default), mark it as applied, or
    // run it again.
    enum class Interrupted
    {
        Stop,
        Done,
        Rerun
    } interrupted = Interrupted::Stop;
};

struct CliParse
{
    CliOptions options;
    bool ok = false;
    bool exitNow = false; // --help or --version: output holds what to print
    QString output;
    QString error; // why the command line cannot be used
};

// Parses the arguments after the program name.
CliParse ParseCommandLine(const QStringList &arguments);

QString CommandName(CliCommand command);

// The NEB program folder a command works on, absolute: --folder, or the folder of the program file.
QString NebFolderOf(const CliOptions &options);
