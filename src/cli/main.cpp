// nebupdate: the updater without a window, for deployment tools and machines without a display.

#include "CliOptions.h"
#include "RunReport.h"
#include "Schedule.h"
#include "TerminalHost.h"
#include "UnattendedRun.h"
#include "platform/Platform.h"
#include "session/MirrorRun.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <mutex>

int main(int argc, char *argv[])
{
    platform::readLocalTimeZoneOnce();
    platform::shareOneHeap();
    // Ctrl+C and the system's requests to end stop the run at its next safe point. Set up before any
    // thread starts; a request that comes before the run exists stops it before it begins.
    static std::mutex stopping;
    static UnattendedRun *running = nullptr;
    static bool stopAsked = false;
    platform::onStopRequest([] {
        const std::lock_guard<std::mutex> lock(stopping);
        stopAsked = true;
        if (running)
            running->stop();
    });
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nebupdate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEB_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const CliParse parse = ParseCommandLine(arguments);
    if (parse.exitNow) {
        platform::writeText(false, parse.output.toStdString());
        return 0;
    }
    if (!parse.ok) {
        platform::writeText(
            true, QString(QStringLiteral("nebupdate: ") + parse.error +
                          QStringLiteral("\nRun \"nebupdate --help\" for the commands and options.\n"))
                      .toStdString());
        return int(RunResult::CouldNotRun);
    }

    if (parse.options.command == CliCommand::Schedule) {
        const ScheduleOutcome scheduled = RunSchedule(parse.options);
        platform::writeText(scheduled.exitCode != 0, scheduled.text.toStdString());
        return scheduled.exitCode;
    }

    TerminalHost host(parse.options);
    if (parse.options.command == CliCommand::Mirror) {
        const QString folder = NebFolderOf(parse.options);
        const QString ini = QDir(folder).filePath(
            (parse.options.iniName.isEmpty() ? QStringLiteral("neb") : parse.options.iniName) +
            QStringLiteral(".ini"));
        const MirrorOutcome mirrored = RunMirror(folder, ini, parse.options.mirrorTo, host);
        platform::reportEvent(mirrored.exitCode == 1 ? platform::EventKind::Error
                                                     : platform::EventKind::Information,
                              mirrored.text.toStdString());
        platform::writeText(mirrored.exitCode == 1, PrintableText(mirrored.text, true).toStdString());
        return mirrored.exitCode;
    }
    UnattendedRun run(parse.options, host);
    {
        const std::lock_guard<std::mutex> lock(stopping);
        running = &run;
        if (stopAsked)
            run.stop();
    }
    const RunReport report = run.run();
    {
        const std::lock_guard<std::mutex> lock(stopping);
        running = nullptr;
    }
    host.clearProgress();
    // The result in the system's log, for the administrator of many PCs (not for a look at the
    // configuration).
    if (parse.options.command != CliCommand::Status)
        platform::reportEvent(report.result == RunResult::Failed || report.result == RunResult::CouldNotRun
                                  ? platform::EventKind::Error
                              : !report.problem.isEmpty() ? platform::EventKind::Warning
                                                          : platform::EventKind::Information,
                              EventText(report, NebFolderOf(parse.options)).toStdString());
    // The report holds texts of the lists (descriptions, errors): printed without control characters.
    // Why the command could not run is an error, on standard error as every error; standard output
    // holds only the result.
    if (const QString error = ReportError(report); !error.isEmpty()) {
        platform::writeText(true, PrintableText(error, true).toStdString());
    }
    // A plan without --out is the output itself: the script, with no control characters but its
    // tabs and line breaks.
    if (!report.planScript.isEmpty() && !parse.options.json) {
        QString script = report.planScript;
        script.removeIf([](QChar c) {
            return c.category() == QChar::Other_Control && c != u'\n' && c != u'\t' && c != u'\r';
        });
        platform::writeText(false, script.toStdString());
        return int(report.result);
    }
    const QByteArray out =
        parse.options.json ? ReportJson(report) : PrintableText(ReportText(report), true).toUtf8();
    platform::writeText(false, out.toStdString());
    return int(report.result);
}
