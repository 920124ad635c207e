/*
 * Renders a finished RunReport in the forms its readers need: sections of text for a console, a
 * JSON object for scripts, an error line and a short message for an event. It only reads the
 * report; flags such as checked, clientChecked and fleetRead decide which parts appear, so that a
 * check that found nothing differs from one that did not run. Text and JSON follow the same flags
 * but not the same detail: text formats values for people, JSON keeps raw numbers, ISO dates and
 * some extra lists. ReportText relies on ReportError to know when the cause of a failure is told
 * separately. The number behind RunResult serves as the exit code and as the index of the closing
 * phrase.
 */
#include "RunReport.h"

#include "util/DateKey.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

// A pattern for FormatDateTimeText. It does not fit Qt's own toString, which the workstation table
// uses with "HH:mm", so the two patterns cannot be swapped.
const QString kShownDate = QStringLiteral("yyyy.mm.dd hh:nn");

// Lines of columns, each as wide as its widest cell; the last column is not padded.
QString table(const QList<QStringList> &rows, const QString &indent = QStringLiteral("  "))
{
    // Rows may differ in length; the list of widths grows to the longest one.
    QList<int> widths;
    for (const QStringList &row : rows)
        for (int c = 0; c < row.size(); ++c) {
            // One new entry is enough, because c rises by one at a time and so can be at most one
            // past the end.
            if (c >= widths.size())
                widths << 0;
            widths[c] = qMax(widths[c], int(row[c].size()));
        }
    // Written into one string: the pending entries can be thousands of lines.
    qsizetype size = 0;
    // Adds up the space before trailing blanks are cut, so the reserve is enough or slightly too
    // much. With an indent of 2, a first column 4 wide and a last cell of 5, a row counts 2 + 1 +
    // (4 + 2) + 5 = 14, the 1 being the line end.
    for (const QStringList &row : rows) {
        size += indent.size() + 1;
        for (int c = 0; c < row.size(); ++c)
            size += c + 1 < row.size() ? widths[c] + 2 : row[c].size();
    }
    QString text;
    text.reserve(size);
    for (const QStringList &row : rows) {
        const qsizetype start = text.size();
        text += indent;
        for (int c = 0; c < row.size(); ++c) {
            // The cell is followed by blanks up to the column width plus a gap of two. "SQL" in a
            // column 6 wide gets 6 + 2 - 3 = 5 blanks. The number cannot be negative, since the
            // width is the maximum over the same rows.
            text += row[c];
            if (c + 1 < row.size())
                text.resize(text.size() + widths[c] + 2 - row[c].size(), u' ');
        }
        // Empty cells at the end of a row leave only padding, which is cut here. The start
        // position keeps the loop inside the current line; a row with nothing but empty cells
        // loses its indent too.
        while (text.size() > start && text.endsWith(u' '))
            text.chop(1);
        // One line end per row, which appliedText counts on when it matches lines to updates.
        text += u'\n';
    }
    return text;
}

QString pendingText(const QString &caption, const PendingStructure &pending)
{
    // The reason replaces the count and the tables, so that a check that did not happen is not
    // read as zero pending updates.
    if (!pending.notChecked.isEmpty())
        return QStringLiteral("Structure not checked: ") + pending.notChecked + u'\n';
    QString text = caption + QString::number(pending.entries.size()) + u'\n';
    if (pending.entries.isEmpty())
        return text;
    // The headings are an ordinary first row, so they count towards the column widths.
    QList<QStringList> summary{{QStringLiteral("Schema"), QStringLiteral("Type"), QStringLiteral("Count"),
                                QStringLiteral("Summary")}};
    for (const SummaryRow &row : pending.summary)
        summary << QStringList{row.schema, row.type, QString::number(row.count), row.label};
    QList<QStringList> entries{{QStringLiteral("ID"), QStringLiteral("Schema"), QStringLiteral("Type"),
                                QStringLiteral("Released"), QStringLiteral("Description")}};
    for (const PendingUpdate &entry : pending.entries)
        entries << QStringList{QString::number(entry.id), entry.schema, entry.type,
                               FormatDateTimeText(kShownDate, entry.released), entry.description};
    return text + table(summary) + u'\n' + table(entries);
}

// The JSON counterpart of pendingText, used for the state before and after a run.
QJsonObject pendingJson(const PendingStructure &pending)
{
    QJsonArray summary;
    for (const SummaryRow &row : pending.summary)
        summary.append(QJsonObject{{QStringLiteral("schema"), row.schema},
                                   {QStringLiteral("type"), row.type},
                                   {QStringLiteral("label"), row.label},
                                   {QStringLiteral("count"), row.count}});
    QJsonArray entries;
    for (const PendingUpdate &entry : pending.entries)
        entries.append(QJsonObject{{QStringLiteral("id"), entry.id},
                                   {QStringLiteral("schema"), entry.schema},
                                   {QStringLiteral("type"), entry.type},
                                   {QStringLiteral("description"), entry.description},
                                   {QStringLiteral("released"), entry.released.toString(Qt::ISODate)}});
    QJsonObject json{{QStringLiteral("pendingCount"), int(pending.entries.size())},
                     {QStringLiteral("summary"), summary},
                     {QStringLiteral("pending"), entries}};
    // Added beside the counts, not instead of them as in the text. A reader has to look for this
    // key first: a pendingCount of 0 alone does not prove that the structure was checked.
    if (!pending.notChecked.isEmpty())
        json.insert(QStringLiteral("notChecked"), pending.notChecked);
    return json;
}

QString appliedText(const RunReport &report)
{
    qsizetype failed = 0;
    QList<QStringList> rows;
    for (const AppliedUpdate &done : report.applied) {
        // Only failures are counted; the applied number is the rest. Five updates with one failure
        // read "run: 5, applied 4, failed 1".
        failed += done.ok ? 0 : 1;
        rows << QStringList{done.ok ? QStringLiteral("applied") : QStringLiteral("failed"),
                            QString::number(done.id), done.schema, done.type, done.description};
    }
    QString text = QStringLiteral("Structure updates run: ") + QString::number(report.applied.size()) +
                   QStringLiteral(", applied ") + QString::number(report.applied.size() - failed) +
                   QStringLiteral(", failed ") + QString::number(failed) + u'\n';
    // The table is built over all updates at once so that the columns line up, then taken apart to
    // put the errors under their update. Line i belongs to update i as long as a row gives one
    // line. The empty string that split leaves after the last line end is not reached by the loop.
    const QStringList lines = table(rows).split(u'\n');
    for (int i = 0; i < report.applied.size(); ++i) {
        text += lines.at(i) + u'\n';
        for (const QString &error : report.applied.at(i).errors)
            text += QStringLiteral("      ") + error.trimmed() + u'\n';
    }
    // This can be the only thing after the count line, because ReportText calls this function for
    // a stopped run even when no update is listed.
    if (report.runStopped)
        text += QStringLiteral("The run stopped at the failed update (--on-error continue goes on).\n");
    return text;
}

QString clientText(const RunReport &report)
{
    // The count is written even when it is 0, so a client check that found nothing still leaves a
    // line.
    QString text = QStringLiteral("Client files to update: ") + QString::number(report.clientFiles.size());
    // The default locale groups the digits, so 1234567 bytes read as 1,234,567 in an English one.
    // JSON carries the plain number.
    if (!report.clientFiles.isEmpty())
        text += QStringLiteral(" (") + QLocale().toString(report.clientBytes) + QStringLiteral(" bytes)");
    text += u'\n';
    if (!report.clientFiles.isEmpty()) {
        QList<QStringList> rows{{QStringLiteral("File"), QStringLiteral("Local"), QStringLiteral("Server"),
                                 QStringLiteral("Size")}};
        // An empty local time is shown as a missing file, so that the column is not simply blank.
        for (const ClientFileRow &file : report.clientFiles)
            rows << QStringList{file.caption(),
                                file.localTime.isEmpty() ? QStringLiteral("(missing)") : file.localTime,
                                file.serverTime, file.size};
        text += table(rows);
    }
    // What was done, separate from what was pending above. For a file without an error the last
    // cell is empty and table() cuts the blanks before it.
    if (!report.clientResults.isEmpty()) {
        QList<QStringList> rows;
        for (const ClientFileResult &result : report.clientResults)
            rows << QStringList{OutcomeName(result.outcome), result.file, result.error};
        text += QStringLiteral("Client files updated:\n") + table(rows);
    }
    if (!report.atRestart.isEmpty())
        text += QStringLiteral("Replaced when Windows next starts: ") +
                report.atRestart.join(QStringLiteral(", ")) + u'\n';
    // The name of the batch matters most when it was not started, since the user then has to run
    // it by hand.
    if (!report.swapBatch.isEmpty())
        text += QStringLiteral("Swap batch: ") + report.swapBatch +
                (report.swapBatchStarted
                     ? QStringLiteral(" (started)\n")
                     : QStringLiteral(" (written, not started: run it once the files are free)\n"));
    return text;
}

} // namespace

// Fixed words for scripts and for the event message. ReportText has its own wording for people, so
// that can change without touching these.
QString ResultName(RunResult result)
{
    switch (result) {
    case RunResult::NothingToDo:
        return QStringLiteral("nothing-to-do");
    case RunResult::CouldNotRun:
        return QStringLiteral("could-not-run");
    case RunResult::Pending:
        return QStringLiteral("pending");
    case RunResult::Applied:
        return QStringLiteral("applied");
    case RunResult::Failed:
        return QStringLiteral("failed");
    case RunResult::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only by a value without a case above; the result would then be an empty string, not
    // an error.
    return QString();
}

// The same words appear in the text table and in the JSON results, so renaming one changes both.
QString OutcomeName(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Replaced:
        return QStringLiteral("replaced");
    case FileOutcome::Queued:
        return QStringLiteral("queued");
    case FileOutcome::HashMismatch:
        return QStringLiteral("hash-mismatch");
    case FileOutcome::NoRecord:
        return QStringLiteral("no-record");
    case FileOutcome::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// Puts the sections in the order of a run: configuration, what was pending, what was done, what is
// left, the client files, and the verdict last.
QString ReportText(const RunReport &report)
{
    QString text;
    if (!report.status.isEmpty()) {
        QList<QStringList> rows;
        for (const InfoRow &row : report.status)
            rows << QStringList{row.field + u':', row.value};
        // No indent here, because these rows stand on their own without a caption line above them.
        text += table(rows, QString());
    }
    if (report.structure.checked)
        text += pendingText(QStringLiteral("Structure updates pending: "), report.structure);
    // Tests whether the list was read, not whether it has rows: an empty list still gives
    // "Workstations: 0" and the headings.
    if (report.fleetRead) {
        // The first heading is empty because that column just holds the star of a workstation that
        // is behind.
        QList<QStringList> rows{{QString(), QStringLiteral("Computer"), QStringLiteral("User"),
                                 QStringLiteral("Folder"), QStringLiteral("Release"),
                                 QStringLiteral("Client"), QStringLiteral("SQL"), QStringLiteral("Failed"),
                                 QStringLiteral("Updater"), QStringLiteral("Last run"),
                                 QStringLiteral("Result")}};
        // A negative count is printed as "-" to keep it apart from a real 0. JSON passes the
        // negative number on unchanged, so its readers have to handle it themselves.
        const auto count = [](int n) { return n < 0 ? QStringLiteral("-") : QString::number(n); };
        for (const WorkstationRow &w : report.fleet)
            rows << QStringList{w.behind ? QStringLiteral("*") : QString(),
                                w.computer,
                                w.user,
                                w.folder,
                                w.clientRelease,
                                count(w.clientPending),
                                count(w.structurePending),
                                QString::number(w.structureFailed),
                                w.updaterVersion,
                                w.lastRun.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                w.lastCommand + QStringLiteral(": ") + w.lastResult};
        text += QStringLiteral("Workstations: ") + QString::number(report.fleet.size()) +
                QStringLiteral(" (* behind: an older release, or something pending or failed)\n") +
                table(rows);
    }
    // Needs both the checksum and the file name. A plan that was not written to a file is not
    // mentioned in the text, while ReportJson then carries its script.
    if (!report.planSha256.isEmpty() && !report.planFile.isEmpty())
        text += QStringLiteral("Plan: ") + report.planFile + QStringLiteral(" (SHA-256 ") +
                report.planSha256 + QStringLiteral(")\n");
    for (const QString &file : report.backupFiles)
        text += QStringLiteral("Backup of the database: ") + file + u'\n';
    // The second condition covers a run that stopped without an update in the list. ReportJson
    // uses the same test.
    if (!report.applied.isEmpty() || report.runStopped)
        text += appliedText(report);
    // Captioned differently from the first check, as both can appear in one report: 3 pending
    // before and 1 after the run, for example.
    if (report.structureAfter.checked)
        text +=
            pendingText(QStringLiteral("Structure updates pending after the run: "), report.structureAfter);
    if (report.clientChecked)
        text += clientText(report);

    // The configuration alone needs no verdict.
    if (!report.status.isEmpty() && report.result == RunResult::NothingToDo)
        return text;
    // Indexed by the number of the result, so the order has to follow RunResult, and a new result
    // needs a phrase here or the lookup runs past the end. The phrases match the exit codes 0 to 5
    // in the usage text.
    static const char *const kSaid[] = {"nothing to do, everything is up to date",
                                        "could not run",
                                        "updates pending",
                                        "updates applied",
                                        "some updates failed",
                                        "stopped"};
    // Nothing to do with something left unlooked at says so, not that everything is up to date.
    // Why a command could not run is an error, said once with its cause (ReportError).
    const bool error = !ReportError(report).isEmpty();
    // A plain pending result gives "Result: updates pending (exit code 2)". With result 0 and a
    // problem noted, the shorter "nothing to do" is used and the problem follows it.
    text += QStringLiteral("Result: ") + (report.result == RunResult::NothingToDo && !report.problem.isEmpty()
                                              ? QStringLiteral("nothing to do")
                                              : QLatin1String(kSaid[int(report.result)]));
    // Left out when ReportError returns this same text, so that a caller printing both does not
    // show the cause twice.
    if (!report.problem.isEmpty() && !error)
        text += QStringLiteral(": ") + report.problem;
    text += QStringLiteral(" (exit code ") + QString::number(int(report.result)) + QStringLiteral(")\n");
    return text;
}

// Holds the cause of a run that could not start its work. It is empty for other results and when
// no cause is known, so a caller can use emptiness as the test for having something to print.
QString ReportError(const RunReport &report)
{
    if (report.result != RunResult::CouldNotRun || report.problem.isEmpty())
        return QString();
    return QStringLiteral("Error: ") + report.problem + u'\n';
}

QString EventText(const RunReport &report, const QString &folder)
{
    // Has to make sense on its own, away from the console, hence the command and the folder in the
    // first line. On Windows a folder held as C:/NEB is shown as C:\NEB.
    QString text = QStringLiteral("nebupdate ") + report.command + QStringLiteral(" in ") +
                   QDir::toNativeSeparators(folder) + QStringLiteral(": ") + ResultName(report.result) +
                   QStringLiteral(" (exit code ") + QString::number(int(report.result)) + u')';
    // The problem is added whatever the result is, unlike in ReportError. The text has no line end
    // after it.
    if (!report.problem.isEmpty())
        text += QStringLiteral("\n") + report.problem;
    return text;
}

QByteArray ReportJson(const RunReport &report)
{
    // These three keys are present in every report. The rest are added under conditions, so a
    // reader has to treat a missing key as "not part of this run". QJsonObject sorts its keys, so
    // the order of the inserts does not show in the output.
    QJsonObject root{{QStringLiteral("command"), report.command},
                     {QStringLiteral("result"), ResultName(report.result)},
                     {QStringLiteral("exitCode"), int(report.result)}};
    if (!report.problem.isEmpty())
        root.insert(QStringLiteral("problem"), report.problem);
    // The warnings reach the reader through JSON only; ReportText does not print them. The same
    // goes for otherSessions below.
    if (!report.warnings.isEmpty())
        root.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(report.warnings));
    // An array of pairs rather than one object with the fields as keys: it keeps the order of the
    // rows, and two rows with the same field both survive.
    if (!report.status.isEmpty()) {
        QJsonArray rows;
        for (const InfoRow &row : report.status)
            rows.append(
                QJsonObject{{QStringLiteral("field"), row.field}, {QStringLiteral("value"), row.value}});
        root.insert(QStringLiteral("status"), rows);
    }
    if (report.structure.checked)
        root.insert(QStringLiteral("structure"), pendingJson(report.structure));
    // A stopped run with no listed updates gives an empty applied array together with runStopped,
    // not a missing key.
    if (!report.applied.isEmpty() || report.runStopped) {
        QJsonArray applied;
        for (const AppliedUpdate &done : report.applied)
            applied.append(QJsonObject{{QStringLiteral("id"), done.id},
                                       {QStringLiteral("schema"), done.schema},
                                       {QStringLiteral("type"), done.type},
                                       {QStringLiteral("description"), done.description},
                                       {QStringLiteral("ok"), done.ok},
                                       {QStringLiteral("errors"), QJsonArray::fromStringList(done.errors)}});
        root.insert(QStringLiteral("applied"), applied);
        root.insert(QStringLiteral("runStopped"), report.runStopped);
    }
    // Counts and dates go out unformatted: a negative count stays a number, and the last run is an
    // ISO date instead of the shortened one in the text.
    if (report.fleetRead) {
        QJsonArray fleet;
        for (const WorkstationRow &w : report.fleet)
            fleet.append(QJsonObject{{QStringLiteral("computer"), w.computer},
                                     {QStringLiteral("user"), w.user},
                                     {QStringLiteral("folder"), w.folder},
                                     {QStringLiteral("clientRelease"), w.clientRelease},
                                     {QStringLiteral("clientPending"), w.clientPending},
                                     {QStringLiteral("structurePending"), w.structurePending},
                                     {QStringLiteral("structureFailed"), w.structureFailed},
                                     {QStringLiteral("updaterVersion"), w.updaterVersion},
                                     {QStringLiteral("lastRun"), w.lastRun.toString(Qt::ISODate)},
                                     {QStringLiteral("lastCommand"), w.lastCommand},
                                     {QStringLiteral("lastResult"), w.lastResult},
                                     {QStringLiteral("behind"), w.behind}});
        root.insert(QStringLiteral("fleet"), fleet);
    }
    if (!report.planSha256.isEmpty()) {
        QJsonObject plan{{QStringLiteral("sha256"), report.planSha256}};
        // Either the file or the script, not both: when the plan was not written to a file, its
        // content travels inside the report so that it is not lost to the caller.
        if (!report.planFile.isEmpty())
            plan.insert(QStringLiteral("file"), report.planFile);
        else
            plan.insert(QStringLiteral("script"), report.planScript);
        root.insert(QStringLiteral("plan"), plan);
    }
    if (!report.backupFiles.isEmpty())
        root.insert(QStringLiteral("backup"), QJsonArray::fromStringList(report.backupFiles));
    if (!report.otherSessions.isEmpty())
        root.insert(QStringLiteral("otherSessions"), QJsonArray::fromStringList(report.otherSessions));
    if (report.structureAfter.checked)
        root.insert(QStringLiteral("structureAfter"), pendingJson(report.structureAfter));
    // Written even when no file is pending, with a count of 0 and an empty list, so that a reader
    // can tell a clean check from one that was skipped.
    if (report.clientChecked) {
        QJsonArray files;
        // Rows are identified by id here, where the text shows caption(), and the size is the
        // number of bytes instead of the text's ready-made size column.
        for (const ClientFileRow &file : report.clientFiles)
            files.append(QJsonObject{{QStringLiteral("file"), file.id},
                                     {QStringLiteral("locked"), file.locked},
                                     {QStringLiteral("local"), file.localTime},
                                     {QStringLiteral("server"), file.serverTime},
                                     {QStringLiteral("dbVersion"), file.dbVersion},
                                     {QStringLiteral("size"), file.bytes},
                                     {QStringLiteral("localHash"), file.localHash},
                                     {QStringLiteral("listHash"), file.listHash}});
        QJsonObject client{{QStringLiteral("pendingCount"), int(report.clientFiles.size())},
                           {QStringLiteral("bytes"), report.clientBytes},
                           {QStringLiteral("files"), files}};
        // Absent when there are no results, as after a check without an update, so pending files
        // and handled files stay distinguishable.
        if (!report.clientResults.isEmpty()) {
            QJsonArray results;
            for (const ClientFileResult &result : report.clientResults)
                results.append(QJsonObject{{QStringLiteral("file"), result.file},
                                           {QStringLiteral("outcome"), OutcomeName(result.outcome)},
                                           {QStringLiteral("error"), result.error}});
            client.insert(QStringLiteral("results"), results);
        }
        // Whether the batch was started means nothing without a batch, so the two keys appear
        // together or not at all.
        if (!report.swapBatch.isEmpty()) {
            client.insert(QStringLiteral("swapBatch"), report.swapBatch);
            client.insert(QStringLiteral("swapBatchStarted"), report.swapBatchStarted);
        }
        if (!report.atRestart.isEmpty())
            client.insert(QStringLiteral("atRestart"), QJsonArray::fromStringList(report.atRestart));
        root.insert(QStringLiteral("client"), client);
    }
    // The bytes are UTF-8, as Qt's toJson produces them, and indented, so the object spans several
    // lines and cannot be read line by line.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
