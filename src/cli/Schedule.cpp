/*
 * Turns the options of the schedule command into a Windows scheduled task and reports on it in a
 * line of text. RunSchedule is the entry: TaskName derives the key that install, show and remove
 * share, TaskDefinition builds the XML, and schtasks registers or deletes the task. taskRuns feeds
 * both the XML and the sentence printed after installing, so the two name the same commands. Show
 * reads the stored XML back and tells the trigger and the account by elements TaskDefinition
 * writes. Away from Windows, RunSchedule only returns a hint about cron.
 */
#include "Schedule.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTime>

namespace {

// The ampersand is escaped first: were it last, the one in an entity just made would be escaped
// again, and a less-than sign would end as &amp;lt; instead of &lt;.
QString xmlText(QString text)
{
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"))
        .replace(u'"', QLatin1String("&quot;"));
}

// The nebupdate runs of the task, in their order, as argument lists after the program.
QList<QStringList> taskRuns(const CliOptions &o, const QString &folder)
{
    QList<QStringList> runs;
    // The quotes belong to the argument, as the lists are later joined with blanks into one
    // command line: a folder such as C:\My NEB must stay one argument there.
    const QStringList where{QStringLiteral("--folder"), QStringLiteral("\"") + folder + u'"'};
    // The mirror the firm's PCs update from is brought up to date before this folder is.
    if (!o.mirrorTo.isEmpty())
        runs << where + QStringList{QStringLiteral("mirror"), QStringLiteral("--to"),
                                    QStringLiteral("\"") + QDir::toNativeSeparators(o.mirrorTo) + u'"'};
    if (o.scheduleSql)
        runs << where + QStringList{QStringLiteral("update-sql"), QStringLiteral("--umlauts"),
                                    QStringLiteral("auto")};
    runs << where + QStringList{QStringLiteral("update-client")};
    return runs;
}

#ifdef Q_OS_WIN
QString describe(const CliOptions &o, const QString &folder)
{
    QStringList commands;
    for (const QStringList &run : taskRuns(o, folder))
        commands << QStringLiteral("nebupdate ") + run.join(u' ');
    return (o.atLogon
                ? QStringLiteral("at logon (after a few minutes)")
                : QStringLiteral("daily at ") + o.dailyAt + QStringLiteral(" (plus up to 30 minutes)")) +
           QStringLiteral(", as ") +
           (o.asSystem ? QStringLiteral("LocalSystem") : QStringLiteral("the user who installed it")) +
           QStringLiteral(": ") + commands.join(QStringLiteral(", then "));
}

struct Ran
{
    // -1 stands for a program that did not start or that crashed; callers take 0 alone as success.
    int exitCode = -1;
    QString output;
};

Ran schtasks(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("schtasks"), arguments);
    Ran ran;
    if (!p.waitForStarted(30000)) {
        ran.output = QStringLiteral("schtasks could not be started: ") + p.errorString();
        return ran;
    }
    p.waitForFinished(120000);
    ran.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return ran;
}

// The definition Windows keeps of a task (its XML), or nothing: schtasks is asked, and where it cannot
// say (an older or reduced one), the file the Task Scheduler keeps is read.
QString storedDefinition(const QString &name)
{
    const Ran query =
        schtasks({QStringLiteral("/Query"), QStringLiteral("/TN"), name, QStringLiteral("/XML")});
    if (query.exitCode == 0 && query.output.contains(QLatin1String("<Task")))
        return query.output;
    QFile file(QDir(qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")))
                   .filePath(QStringLiteral("System32/Tasks/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // A file with the UTF-16 mark is read as two-byte units after it: 10 bytes are 2 of mark and 8
    // / 2 = 4 units. Without the mark it is taken as UTF-8.
    if (bytes.startsWith("\xff\xfe"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

QString element(const QString &xml, const QString &name)
{
    // Finds the first element of that name written without attributes and holding text only; no
    // match gives an empty string. The text comes back as it stands in the XML, entities included.
    const QRegularExpressionMatch m =
        QRegularExpression(u'<' + name + QStringLiteral(">([^<]*)</") + name + u'>').match(xml);
    return m.captured(1);
}

#endif

} // namespace

// Lower case and one kind of separator come before the hash, so C:/NEB/ and c:\neb both hash as
// c:\neb. The digest keeps apart folders with the same last part, such as D:\A\neb and D:\B\neb.
// If these steps change, show and remove no longer find tasks installed under the former name.
QString TaskName(const QString &folder)
{
    // Windows' form of the path, whatever form it was given in: one folder, one name.
    const QString path = QDir::cleanPath(QString(folder).replace(u'\\', u'/')).replace(u'/', u'\\');
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    QString shown = path.section(u'\\', -1).toLower(); // Windows names a folder in any case
    // storedDefinition also uses the name as a file name under System32/Tasks, so characters a
    // file name cannot hold are dropped.
    shown.remove(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")));
    return QStringLiteral("NEB Updater - ") + shown + u' ' + digest;
}

QByteArray TaskDefinition(const CliOptions &o, const QString &program, const QString &folder,
                          const QString &computer, const QDateTime &now)
{
    const QString nativeFolder = QDir::toNativeSeparators(folder);
    QString trigger;
    if (o.atLogon) {
        // The same delay on every start of this PC, and another on the next PC: not all at once.
        const int minutes =
            1 + int(QCryptographicHash::hash(computer.toLower().toUtf8(), QCryptographicHash::Sha256).at(0) &
                    0xff) %
                    15;
        // The first byte of the digest is masked to 0 to 255, since char may be signed, and mapped
        // to 1 to 15: a byte of 200 gives 200 % 15 = 5, plus 1, so PT6M.
        trigger =
            QStringLiteral("    <LogonTrigger>\n      <Enabled>true</Enabled>\n      <Delay>PT%1M</Delay>\n"
                           "    </LogonTrigger>\n")
                .arg(minutes);
    } else {
        const QTime at = QTime::fromString(o.dailyAt, QStringLiteral("HH:mm"));
        // A time already reached today, the present moment included, moves to tomorrow: at exactly
        // 14:00, a task for 06:00 or 14:00 starts tomorrow, one for 18:30 today.
        QDateTime start(now.date(), at);
        if (start <= now)
            start = start.addDays(1);
        trigger = QStringLiteral("    <CalendarTrigger>\n      <StartBoundary>%1</StartBoundary>\n"
                                 "      <Enabled>true</Enabled>\n      <RandomDelay>PT30M</RandomDelay>\n"
                                 "      <ScheduleByDay>\n        <DaysInterval>1</DaysInterval>\n"
                                 "      </ScheduleByDay>\n    </CalendarTrigger>\n")
                      .arg(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    // S-1-5-18 is the fixed identifier of LocalSystem, which RunSchedule looks for when it shows a
    // task. With InteractiveToken the task runs only while its user is logged on.
    const QString principal =
        o.asSystem
            ? QStringLiteral("      <UserId>S-1-5-18</UserId>\n      <RunLevel>HighestAvailable</RunLevel>\n")
            : QStringLiteral("      <LogonType>InteractiveToken</LogonType>\n      "
                             "<RunLevel>LeastPrivilege</RunLevel>\n");
    QString actions;
    // One Exec for each run, in the order of taskRuns, as Task Scheduler works through them one
    // after another. A single arg call fills in all three values, so a %1 inside a path is not
    // taken for a placeholder.
    for (const QStringList &run : taskRuns(o, nativeFolder))
        actions += QStringLiteral("    <Exec>\n      <Command>%1</Command>\n      <Arguments>%2</Arguments>\n"
                                  "      <WorkingDirectory>%3</WorkingDirectory>\n    </Exec>\n")
                       .arg(xmlText(QDir::toNativeSeparators(program)), xmlText(run.join(u' ')),
                            xmlText(nativeFolder));
    // IgnoreNew drops a start while the task still runs, StartWhenAvailable makes up for a missed
    // one, and PT4H ends a run after four hours. The Context of the actions must match the
    // principal's id. Trigger, principal and actions are finished XML and must not be escaped
    // again.
    const QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
            "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
            "  <RegistrationInfo>\n    <Description>%1</Description>\n  </RegistrationInfo>\n"
            "  <Triggers>\n%2  </Triggers>\n"
            "  <Principals>\n    <Principal id=\"Author\">\n%3    </Principal>\n  </Principals>\n"
            "  <Settings>\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
            "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
            "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
            "    <StartWhenAvailable>true</StartWhenAvailable>\n"
            "    <ExecutionTimeLimit>PT4H</ExecutionTimeLimit>\n    <Enabled>true</Enabled>\n"
            "  </Settings>\n"
            "  <Actions Context=\"Author\">\n%4  </Actions>\n"
            "</Task>\n")
            .arg(xmlText(QStringLiteral("NEB Updater: unattended update of the NEB folder ") + nativeFolder),
                 trigger, principal, actions);
    // Mark and text must agree with the UTF-16 named in the XML header. The units are copied in
    // the machine's byte order, which on Windows is the little-endian one that FF FE announces.
    QByteArray bytes("\xff\xfe", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
    return bytes;
}

ScheduleOutcome RunSchedule(const CliOptions &o)
{
    const QString folder = QDir::toNativeSeparators(NebFolderOf(o));
    const QString name = TaskName(folder);
#ifndef Q_OS_WIN
    return {1, QStringLiteral(
                   "schedule needs Windows' Task Scheduler; on this system run nebupdate from cron, for "
                   "example: 0 6 * * * ") +
                   QCoreApplication::applicationFilePath() + QStringLiteral(" --folder ") + folder +
                   QStringLiteral(" update-client\n")};
#else
    switch (o.scheduleAction) {
    case CliOptions::ScheduleAction::Install: {
        // The directory and the file in it are deleted when this block is left, so schtasks has to
        // be run inside it.
        QTemporaryDir dir;
        QFile definition(dir.filePath(QStringLiteral("task.xml")));
        if (!dir.isValid() || !definition.open(QIODevice::WriteOnly) ||
            definition.write(TaskDefinition(o, QCoreApplication::applicationFilePath(), folder,
                                            QSysInfo::machineHostName(), QDateTime::currentDateTime())) < 0)
            return {1, QStringLiteral("the task's definition could not be written\n")};
        // Closing writes out what is still buffered, before another process opens the file.
        definition.close();
        // /F replaces a task of the same name without asking, so a second install takes over the
        // new options.
        const Ran made =
            schtasks({QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"),
                      QDir::toNativeSeparators(definition.fileName()), QStringLiteral("/F")});
        if (made.exitCode != 0)
            return {1, QStringLiteral("the task \"") + name + QStringLiteral("\" could not be installed") +
                           (o.asSystem ? QStringLiteral(" (--system needs an administrator)") : QString()) +
                           QStringLiteral(": ") + made.output + u'\n'};
        return {0, QStringLiteral("Task \"") + name + QStringLiteral("\" installed: ") + describe(o, folder) +
                       u'\n'};
    }
    case CliOptions::ScheduleAction::Show: {
        const QString xml = storedDefinition(name);
        if (xml.isEmpty())
            return {0, QStringLiteral("No task is installed for ") + folder + u'\n'};
        // TaskDefinition writes a StartBoundary for daily tasks only, so its absence means a start
        // at logon.
        const QString start = element(xml, QStringLiteral("StartBoundary"));
        return {0,
                QStringLiteral("Task \"") + name + QStringLiteral("\": ") +
                    (start.isEmpty() ? QStringLiteral("at logon") : QStringLiteral("daily from ") + start) +
                    QStringLiteral(", as ") +
                    (xml.contains(QLatin1String("S-1-5-18")) ? QStringLiteral("LocalSystem")
                                                             : QStringLiteral("its user")) +
                    QStringLiteral(", runs ") + element(xml, QStringLiteral("Command")) + u' ' +
                    element(xml, QStringLiteral("Arguments"))
                        .replace(QLatin1String("&quot;"), QLatin1String("\"")) +
                    u'\n'};
    }
    case CliOptions::ScheduleAction::Remove: {
        // /F keeps schtasks from asking for a confirmation, which nobody could answer here.
        const Ran removed =
            schtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")});
        if (removed.exitCode != 0)
            return {1, QStringLiteral("the task \"") + name + QStringLiteral("\" could not be removed: ") +
                           removed.output + u'\n'};
        return {0, QStringLiteral("Task \"") + name + QStringLiteral("\" removed\n")};
    }
    }
    return {1, QString()};
#endif
}
