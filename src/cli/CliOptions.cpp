/*
 * Turns the arguments after the program name into a CliParse and refuses combinations that make no
 * sense before any job starts. Qt's parser splits options from positional words; the words then
 * settle the command, and the option checks that follow depend on that command, so it has to be
 * known first. The first problem found ends the parse with a message in error and ok still false.
 * Help and version end it early too, with exitNow set and ok false, so a caller has to look at
 * exitNow before it treats a missing ok as a failure. CommandName supplies the words the parser
 * compares against, and NebFolderOf resolves the folder later from the finished options.
 */
#include "CliOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTime>

namespace {

// Printed as it stands for --help. Nothing ties it to the option table in ParseCommandLine, so a
// new option, default or command has to be entered in both places. The exit codes listed at its
// end are the numeric values of the run's result, which the report prints as well.
const QString kUsage = QStringLiteral(
    "Usage: nebupdate [options] <command>\n"
    "\n"
    "Brings a NEB installation up to date without a window, with the settings the window uses.\n"
    "\n"
    "Commands:\n"
    "  status         the configuration in force (folders, INI file, database, update service);\n"
    "                 with --fleet every workstation that ran the updater on the database\n"
    "  check          which structure updates and client files are pending\n"
    "  update-sql     check, apply the pending structure updates, check again\n"
    "  update-client  check the client files and update the outdated ones\n"
    "  plan           check, and write the run update-sql would make now, for approval\n"
    "  schedule install [--daily HH:MM | --at-logon] [--update-sql] [--system] [--to <folder>]\n"
    "                 a Task Scheduler task that runs update-client (after update-sql with\n"
    "                 --update-sql, after mirror with --to) in this NEB folder, daily or at\n"
    "                 logon, with a random delay\n"
    "  schedule show  the task of this NEB folder;  schedule remove  removes it\n"
    "  mirror --to <folder>\n"
    "                 brings the folder (a local folder or a share) to the service's current\n"
    "                 signed release, for PCs whose \"UpdateSources\" name it\n"
    "\n"
    "Options:\n"
    "  -f, --folder <dir>          the NEB program folder (default: the folder of this program)\n"
    "  -i, --ini <name>            also try <name>.ini there for the connection, as the window's\n"
    "                              first parameter does\n"
    "      --json                  print the result as JSON\n"
    "  -v, --verbose               show the progress memo and the activity log on standard error\n"
    "      --on-error <stop|continue>\n"
    "                              after an update fails: stop the run (default) or go on\n"
    "      --umlauts <cancel|ok|auto>\n"
    "                              the umlaut test's question: stop (default), go on, or go on\n"
    "                              only when the database gave back exactly the test's umlauts\n"
    "      --sql-pending <stop|continue>\n"
    "                              update the client files while structure updates are pending:\n"
    "                              no (default) or yes\n"
    "      --interrupted <stop|done|rerun>\n"
    "                              an update a killed run left half done: stop and say so\n"
    "                              (default), mark it as applied, or run it again\n"
    "      --wait-lock <seconds>   when another updater works on the database or the client\n"
    "                              folder: wait up to this long for it (default 0: stop at once)\n"
    "      --backup                update-sql: back the database up before the first entry (as\n"
    "                              \"BackupBeforeUpdate\" does); a failed backup applies nothing\n"
    "      --when-alone            update-sql: apply nothing while other sessions use the database\n"
    "      --out <file>            plan: write the plan there (default: standard output)\n"
    "      --fleet                 status: every workstation on the database, those behind marked\n"
    "      --plan <file>           update-sql: apply only when the run is still exactly that plan\n"
    "      --daily <HH:MM>         schedule install: every day at that time (plus up to 30 minutes)\n"
    "      --at-logon              schedule install: when a user logs on (plus a few minutes)\n"
    "      --update-sql            schedule install: apply the structure updates first\n"
    "      --system                schedule install: run as LocalSystem (needs an administrator)\n"
    "      --to <folder>           mirror: the folder to bring to the current release; schedule\n"
    "                              install: the task mirrors into it first\n"
    "  -h, --help                  this text\n"
    "      --version               the version\n"
    "\n"
    "Exit codes: 0 nothing to do, 1 could not run, 2 updates pending, 3 updates applied,\n"
    "4 some updates failed, 5 stopped (Ctrl+C, SIGTERM) at a safe point.\n");

// One accepted word and the number it stands for. The value is a plain int so that the same helper
// serves yes/no answers and enum answers; callers cast enums on the way in and back.
struct Choice
{
    const char *text;
    int value;
};

// The value of an option that takes one of a few words; false when it is none of them.
bool chooseValue(const QCommandLineParser &parser, const QString &name, std::initializer_list<Choice> choices,
                 int *value, QString *error)
{
    // An option that was not given counts as success and leaves *value alone, so the caller must
    // have put the default there beforehand.
    if (!parser.isSet(name))
        return true;
    // When an option is repeated, Qt's value() returns the last one given, so "--on-error stop
    // --on-error continue" goes on after errors.
    const QString given = parser.value(name);
    QStringList words;
    for (const Choice &choice : choices) {
        // The comparison is exact and case-sensitive: "Stop" is refused where "stop" is accepted.
        if (given == QLatin1String(choice.text)) {
            *value = choice.value;
            return true;
        }
        // Words are collected while searching, so when nothing matched the list is complete for
        // the message: "--on-error maybe" gives: --on-error takes stop or continue, not "maybe".
        words << QLatin1String(choice.text);
    }
    *error = QStringLiteral("--") + name + QStringLiteral(" takes ") + words.join(QStringLiteral(" or ")) +
             QStringLiteral(", not \"") + given + u'"';
    return false;
}

} // namespace

QString NebFolderOf(const CliOptions &options)
{
    // A relative folder is resolved against the current directory at the time of the call, and
    // nothing here checks that it exists. The fallback asks QCoreApplication, so the application
    // object has to exist by then.
    return QDir(options.folder.isEmpty() ? QCoreApplication::applicationDirPath() : options.folder)
        .absolutePath();
}

QString CommandName(CliCommand command)
{
    // These words are what the user types as well as what is shown, because ParseCommandLine
    // recognises a command by comparing with them. Changing one changes the command line.
    switch (command) {
    case CliCommand::Status:
        return QStringLiteral("status");
    case CliCommand::Check:
        return QStringLiteral("check");
    case CliCommand::UpdateSql:
        return QStringLiteral("update-sql");
    case CliCommand::UpdateClient:
        return QStringLiteral("update-client");
    case CliCommand::Plan:
        return QStringLiteral("plan");
    case CliCommand::Schedule:
        return QStringLiteral("schedule");
    case CliCommand::Mirror:
        return QStringLiteral("mirror");
    }
    // Reached only by a value outside the enum, or by a new enumerator that has no case above.
    return QString();
}

// Fills parse.options step by step, so after an error the options may be half set and must not be
// used unless ok is true.
CliParse ParseCommandLine(const QStringList &arguments)
{
    CliParse parse;
    QCommandLineParser parser;
    // A single dash before several letters is read as a long option: "-json" equals "--json". The
    // price is that short options cannot be bundled, so "-vf" is an unknown option rather than -v
    // and -f.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An entry with a third text takes a value; one without it is a plain switch. The descriptions
    // are empty because the help comes from kUsage, not from Qt. "plan" and "update-sql" are
    // option names here and command words too; the leading dashes keep them apart.
    parser.addOptions({
        {{QStringLiteral("f"), QStringLiteral("folder")}, QString(), QStringLiteral("dir")},
        {{QStringLiteral("i"), QStringLiteral("ini")}, QString(), QStringLiteral("name")},
        {QStringLiteral("json"), QString()},
        {{QStringLiteral("v"), QStringLiteral("verbose")}, QString()},
        {QStringLiteral("on-error"), QString(), QStringLiteral("answer")},
        {QStringLiteral("umlauts"), QString(), QStringLiteral("answer")},
        {QStringLiteral("sql-pending"), QString(), QStringLiteral("answer")},
        {QStringLiteral("wait-lock"), QString(), QStringLiteral("seconds")},
        {QStringLiteral("interrupted"), QString(), QStringLiteral("answer")},
        {QStringLiteral("backup"), QString()},
        {QStringLiteral("when-alone"), QString()},
        {QStringLiteral("out"), QString(), QStringLiteral("file")},
        {QStringLiteral("fleet"), QString()},
        {QStringLiteral("plan"), QString(), QStringLiteral("file")},
        {QStringLiteral("daily"), QString(), QStringLiteral("time")},
        {QStringLiteral("at-logon"), QString()},
        {QStringLiteral("update-sql"), QString()},
        {QStringLiteral("system"), QString()},
        {QStringLiteral("to"), QString(), QStringLiteral("folder")},
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {QStringLiteral("version"), QString()},
    });
    // The parser wants the program name first.
    if (!parser.parse(QStringList{QStringLiteral("nebupdate")} + arguments)) {
        // parse() reports an unknown option or a missing value here instead of printing and ending
        // the process, as Qt's process() would. This comes before the help test, so "--help
        // --nonsense" is an error.
        parse.error = parser.errorText();
        return parse;
    }
    // Tested before the positional words, so that --help and --version work without a command.
    if (parser.isSet(QStringLiteral("help"))) {
        parse.exitNow = true;
        parse.output = kUsage;
        return parse;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parse.exitNow = true;
        parse.output = QStringLiteral("nebupdate ") + QCoreApplication::applicationVersion() + u'\n';
        return parse;
    }

    CliOptions &o = parse.options;
    // A copy that is edited below: the schedule action is taken out so that what remains can be
    // checked like the other commands.
    QStringList positional = parser.positionalArguments();
    // "schedule" takes what to do with the task.
    if (positional.value(0) == QLatin1String("schedule")) {
        // value(1) gives an empty string when there is no second word, so a bare "schedule" ends
        // in the same message as a wrong action. The size test also refuses extra words, as in
        // "schedule install now".
        const QString action = positional.value(1);
        if (positional.size() != 2 ||
            (action != QLatin1String("install") && action != QLatin1String("show") &&
             action != QLatin1String("remove"))) {
            parse.error = QStringLiteral("schedule takes install, show or remove");
            return parse;
        }
        // Remove can be the fallback because the test above let only the three words through.
        o.scheduleAction = action == QLatin1String("install") ? CliOptions::ScheduleAction::Install
                           : action == QLatin1String("show")  ? CliOptions::ScheduleAction::Show
                                                              : CliOptions::ScheduleAction::Remove;
        // Leaves just "schedule" in the list; otherwise the one-command test below would refuse
        // "schedule install" as two commands.
        positional.removeAt(1);
    }
    if (positional.size() != 1) {
        parse.error = positional.isEmpty()
                          ? QStringLiteral("no command given")
                          : QStringLiteral("one command at a time, not \"") + positional.join(u' ') + u'"';
        return parse;
    }
    const QString &command = positional.first();
    bool known = false;
    // The commands are listed by hand. One added to the enum but not here stays an unknown command
    // even if CommandName has a word for it.
    for (CliCommand c :
         {CliCommand::Status, CliCommand::Check, CliCommand::UpdateSql, CliCommand::UpdateClient,
          CliCommand::Plan, CliCommand::Schedule, CliCommand::Mirror})
        if (command == CommandName(c)) {
            o.command = c;
            known = true;
        }
    if (!known) {
        parse.error = QStringLiteral("unknown command \"") + command + u'"';
        return parse;
    }

    o.folder = parser.value(QStringLiteral("folder"));
    // An empty folder means the program's own folder to NebFolderOf. Without this test
    // "--folder=", say from an unset script variable, would quietly work on that folder.
    if (parser.isSet(QStringLiteral("folder")) && o.folder.isEmpty()) {
        parse.error = QStringLiteral("--folder names no folder");
        return parse;
    }
    o.iniName = parser.value(QStringLiteral("ini"));
    o.json = parser.isSet(QStringLiteral("json"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    // The defaults that chooseValue leaves untouched when an option is absent. They are ints
    // because its table and result are ints; the casts back follow at the end.
    int onError = 0;
    int umlauts = int(UmlautAnswer::Cancel);
    int sqlPending = 0;
    int interrupted = int(CliOptions::Interrupted::Stop);
    // The chain stops at the first option with a bad word, so the error holds that option's
    // message and is not overwritten by a later one.
    if (!chooseValue(parser, QStringLiteral("on-error"), {{"stop", 0}, {"continue", 1}}, &onError,
                     &parse.error) ||
        !chooseValue(parser, QStringLiteral("umlauts"),
                     {{"cancel", int(UmlautAnswer::Cancel)},
                      {"ok", int(UmlautAnswer::Ok)},
                      {"auto", int(UmlautAnswer::Auto)}},
                     &umlauts, &parse.error) ||
        !chooseValue(parser, QStringLiteral("sql-pending"), {{"stop", 0}, {"continue", 1}}, &sqlPending,
                     &parse.error) ||
        !chooseValue(parser, QStringLiteral("interrupted"),
                     {{"stop", int(CliOptions::Interrupted::Stop)},
                      {"done", int(CliOptions::Interrupted::Done)},
                      {"rerun", int(CliOptions::Interrupted::Rerun)}},
                     &interrupted, &parse.error))
        return parse;
    if (parser.isSet(QStringLiteral("wait-lock"))) {
        bool number = false;
        const int seconds = parser.value(QStringLiteral("wait-lock")).toInt(&number);
        // toInt clears the flag for text such as "10s" and for numbers that overflow an int. The
        // upper limit is one day in seconds; 0 is allowed and is also the default.
        if (!number || seconds < 0 || seconds > 86400) {
            parse.error = QStringLiteral("--wait-lock takes a number of seconds from 0 to 86400, not \"") +
                          parser.value(QStringLiteral("wait-lock")) + u'"';
            return parse;
        }
        o.waitLockSeconds = seconds;
    }
    o.backup = parser.isSet(QStringLiteral("backup"));
    o.whenAlone = parser.isSet(QStringLiteral("when-alone"));
    // Runs after the command is known. Refusing the switches elsewhere tells the user that they
    // would have no effect, instead of dropping them silently.
    if ((o.backup || o.whenAlone) && o.command != CliCommand::UpdateSql && o.command != CliCommand::Plan) {
        parse.error = QStringLiteral("--backup and --when-alone belong to update-sql and plan");
        return parse;
    }
    o.dailyAt = parser.value(QStringLiteral("daily"));
    o.atLogon = parser.isSet(QStringLiteral("at-logon"));
    o.scheduleSql = parser.isSet(QStringLiteral("update-sql"));
    o.asSystem = parser.isSet(QStringLiteral("system"));
    // Asks whether --daily was given, not whether it has a value, so "--daily=" with another
    // command is refused too.
    const bool scheduleOptions =
        parser.isSet(QStringLiteral("daily")) || o.atLogon || o.scheduleSql || o.asSystem;
    // The command is part of the test because scheduleAction holds a default for the other
    // commands as well.
    const bool installing =
        o.command == CliCommand::Schedule && o.scheduleAction == CliOptions::ScheduleAction::Install;
    if (scheduleOptions && !installing) {
        parse.error =
            QStringLiteral("--daily, --at-logon, --update-sql and --system belong to schedule install");
        return parse;
    }
    // The two sides are equal when both triggers are given or neither is, so this lets through
    // exactly one of them.
    if (installing && (parser.isSet(QStringLiteral("daily")) == o.atLogon)) {
        parse.error = QStringLiteral("schedule install takes --daily HH:MM or --at-logon");
        return parse;
    }
    // An empty value or an impossible time such as "25:00" gives an invalid QTime. The text itself
    // is kept in dailyAt, not the parsed time.
    if (installing && !o.atLogon && !QTime::fromString(o.dailyAt, QStringLiteral("HH:mm")).isValid()) {
        parse.error = QStringLiteral("--daily takes a time of day as HH:MM, not \"") + o.dailyAt + u'"';
        return parse;
    }
    o.mirrorTo = parser.value(QStringLiteral("to"));
    // The conditional covers the whole test: mirror is judged by whether it has a folder, the
    // other commands by whether --to was given at all, with schedule install exempt.
    if (o.command == CliCommand::Mirror ? o.mirrorTo.isEmpty()
                                        : parser.isSet(QStringLiteral("to")) && !installing) {
        parse.error = o.command == CliCommand::Mirror
                          ? QStringLiteral("mirror takes --to <folder>")
                          : QStringLiteral("--to belongs to mirror and schedule install");
        return parse;
    }
    o.fleet = parser.isSet(QStringLiteral("fleet"));
    if (o.fleet && o.command != CliCommand::Status) {
        parse.error = QStringLiteral("--fleet belongs to status");
        return parse;
    }
    o.planOut = parser.value(QStringLiteral("out"));
    o.planFile = parser.value(QStringLiteral("plan"));
    // An empty planOut stands for standard output, so "--out=" is refused rather than taken for
    // that default.
    if (parser.isSet(QStringLiteral("out")) && (o.command != CliCommand::Plan || o.planOut.isEmpty())) {
        parse.error = QStringLiteral("--out names the file of a plan");
        return parse;
    }
    // An empty value would look the same as no --plan at all, and the user who asked for a run
    // tied to a plan would not learn that none was named.
    if (parser.isSet(QStringLiteral("plan")) &&
        (o.command != CliCommand::UpdateSql || o.planFile.isEmpty())) {
        parse.error = QStringLiteral("--plan names the plan file update-sql applies");
        return parse;
    }
    o.continueOnError = onError == 1;
    // The casts cannot produce a value outside the enums: the ints hold either the defaults set
    // above or a number from the tables passed to chooseValue.
    o.umlauts = UmlautAnswer(umlauts);
    o.continueWhileSqlPending = sqlPending == 1;
    o.interrupted = CliOptions::Interrupted(interrupted);
    // The one place that sets ok, reached after the checks have passed.
    parse.ok = true;
    return parse;
}
