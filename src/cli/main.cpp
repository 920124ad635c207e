// nebupdate: the updater without a window, for deployment tools and machines without a display.

#include "CliOptions.h"
#include "RunReport.h"
#include "TerminalHost.h"
#include "UnattendedRun.h"
#include "platform/Platform.h"
#include "util/TextUtils.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    platform::readLocalTimeZoneOnce();
    platform::shareOneHeap();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nebupdate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEB_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const CliParse parse = ParseCommandLine(arguments);
    if (parse.exitNow) {
        std::fputs(parse.output.toUtf8().constData(), stdout);
        return 0;
    }
    if (!parse.ok) {
        std::fprintf(stderr, "nebupdate: %s\nRun \"nebupdate --help\" for the commands and options.\n",
                     parse.error.toUtf8().constData());
        return int(RunResult::CouldNotRun);
    }

    TerminalHost host(parse.options);
    UnattendedRun run(parse.options, host);
    const RunReport report = run.run();
    host.clearProgress();
    // The report holds texts of the lists (descriptions, errors): printed without control characters.
    const QByteArray out =
        parse.options.json ? ReportJson(report) : PrintableText(ReportText(report), true).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return int(report.result);
}
