// The Task Scheduler task that runs nebupdate unattended in one NEB folder: made from an XML
// definition and registered with Windows' schtasks, shown and removed by its name, which the folder
// decides (each NEB folder of a PC has a task of its own).
#pragma once

#include "CliOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct ScheduleOutcome
{
    int exitCode = 0; // as the other commands: 0 done, 1 could not run
    QString text;     // what to print
};

// install, show or remove the task of the folder (options.folder, or the program's folder).
ScheduleOutcome RunSchedule(const CliOptions &options);

// The task's name for a NEB folder: "NEB Updater - <folder name> <8 hex digits of its path>", the
// same for every way of writing the path (case, separators).
QString TaskName(const QString &folder);

// The task's definition (UTF-16 with a byte-order mark, as schtasks reads it): program run in folder
// with the commands the options ask for, daily (from the next such time after now, with a random
// delay of up to 30 minutes) or at logon (after a delay of 1 to 15 minutes that the computer's name
// decides), as the registering user or LocalSystem.
QByteArray TaskDefinition(const CliOptions &options, const QString &program, const QString &folder,
                          const QString &computer, const QDateTime &now);
