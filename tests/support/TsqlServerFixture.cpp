/*
 * Gives tests a sample database on a T-SQL server or in SQLite. ensureStarted() settles on the
 * server named in NEB_TEST_SQLSERVER or launches one through the script, and records it in one
 * shared Server. profile() only reads that record, so ensureStarted() must have succeeded before;
 * createNebDatabase() sees to that itself. The engine travels in the tag of the test row, from
 * which openNebDatabase() chooses the way.
 */
#include "TsqlServerFixture.h"

#include "TestServers.h"
#include "db/DbConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace TsqlServerFixture {

namespace {

struct Server
{
    ConnectionProfile own; // NEB_TEST_SQLSERVER: nothing to start
    bool ownServer = false;
    QString script;
    QString dataFolder;
    quint16 port = 0;
    bool running = false;

    ~Server()
    {
        // A server named by the user was not started here and is left running.
        if (!running || ownServer)
            return;
        QProcess stop;
        stop.start(QStringLiteral("bash"), {script, QStringLiteral("stop"), dataFolder});
        stop.waitForFinished(60000);
        // The data folder is "<base>/data", so its parent, the whole base folder, is removed.
        QDir(QFileInfo(dataFolder).path()).removeRecursively();
    }
};

Server &server()
{
    // Created on first use and destroyed at a normal program end, which is when the server is
    // stopped.
    static Server s;
    return s;
}

QString scriptPath()
{
    const QString folder = qEnvironmentVariable("NEB_TSQL_SERVER_DIR");
    return folder.isEmpty() ? QString() : QDir(folder).absoluteFilePath(QStringLiteral("tsql-server.sh"));
}

} // namespace

// An SQL Server of one's own from its connection text; false when none is named.
static bool ownServer(ConnectionProfile *profile)
{
    const QString text = qEnvironmentVariable("NEB_TEST_SQLSERVER");
    if (text.trimmed().isEmpty())
        return false;
    // Keys may come in any case and order, and unknown ones are skipped. The value is everything
    // after the first "=": "PWD=a=b" gives "a=b". A semicolon always ends a value, so none can
    // contain one.
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0).trimmed().toLower();
        const QString value = part.section(u'=', 1).trimmed();
        if (key == QLatin1String("server"))
            profile->server = value;
        else if (key == QLatin1String("port"))
            profile->port = value.toInt();
        else if (key == QLatin1String("uid"))
            profile->username = value;
        else if (key == QLatin1String("pwd"))
            profile->password = value;
    }
    // Only the server is required; what else is not named keeps the value the profile came with.
    return !profile->server.isEmpty();
}

QString enableHint()
{
    return QStringLiteral(
        "SQL Server tests skipped: set NEB_TSQL_SERVER_DIR to the folder of tsql-server.sh "
        "(../shared/peers/tsql-server), or NEB_TEST_SQLSERVER to the connection text of an SQL "
        "Server of your own (\"Server=host;Port=1433;UID=user;PWD=secret\"), to run them");
}

// Looks at the settings only and starts nothing, so it can be asked while test rows are being
// built.
bool enabled()
{
    ConnectionProfile own;
    const QString script = scriptPath();
    return ownServer(&own) || (!script.isEmpty() && QFileInfo(script).isFile());
}

bool ensureStarted(QString *error)
{
    Server &s = server();
    // Later calls end here. After a failed start running is still false, so the next call tries
    // again with a new folder.
    if (s.running)
        return true;
    if (!enabled()) {
        *error = enableHint();
        return false;
    }
    if (ownServer(&s.own)) {
        s.ownServer = true;
        s.running = true;
        return true;
    }
    // A folder every user can traverse: started by root, the server runs as an unprivileged user.
    const QString base = QStringLiteral("/tmp/neb-tsql-test-") +
                         QString::number(QCoreApplication::applicationPid()) + u'-' +
                         QString::number(QRandomGenerator::global()->generate(), 16);
    if (!QDir().mkpath(base) ||
        !QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther)) {
        *error = QStringLiteral("cannot make ") + base;
        return false;
    }
    s.script = scriptPath();
    s.dataFolder = base + QStringLiteral("/data");
    s.port = freeLoopbackPort();
    QProcess start;
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(QStringLiteral("bash"),
                {s.script, QStringLiteral("start"), s.dataFolder, QString::number(s.port)});
    // The script has to return with code 0 while the server goes on in the background; two minutes
    // are allowed for that.
    if (!start.waitForFinished(120000) || start.exitCode() != 0) {
        *error = QStringLiteral("the T-SQL server did not start: ") + QString::fromLocal8Bit(start.readAll());
        return false;
    }
    // Set only after success, as the destructor runs the stop script on the strength of it. The
    // detached shell below covers an end without destructors: kill -0 sends no signal but tells,
    // once a second, whether this process still exists. The paths are passed as $0, $1 and $2, so
    // the shell does not interpret them.
    s.running = true;
    // Stopped when this program ends, however it ends.
    QProcess::startDetached(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "while kill -0 %1 2>/dev/null; do sleep 1; done; bash \"$0\" stop \"$1\" >/dev/null 2>&1; "
             "rm -rf \"$2\"")
             .arg(QCoreApplication::applicationPid()),
         s.script, s.dataFolder, base});
    return true;
}

ConnectionProfile profile(const QString &database)
{
    // Everything but the database comes from the user's connection text.
    if (server().ownServer) {
        ConnectionProfile p = server().own;
        p.database = database;
        return p;
    }
    ConnectionProfile p;
    p.engine = DbEngine::SqlServer;
    p.server = QStringLiteral("127.0.0.1");
    p.port = server().port;
    p.database = database;
    p.username = QStringLiteral("babelfish_user");
    p.password = QStringLiteral("12345678");
    return p;
}

bool createNebDatabase(const QString &database, const NebDatabaseOptions &options, QString *error)
{
    if (!ensureStarted(error))
        return false;
    {
        // Works from master, because a database cannot be dropped over a connection that is using
        // it. The block closes this connection before the new database is opened.
        DbConnection master;
        if (!master.open(profile(QStringLiteral("master")))) {
            *error = master.lastError();
            return false;
        }
        const QString name = master.quoteName(database);
        // Dropping first gives each call a fresh database; whatever an earlier test left under
        // that name is lost.
        for (const QString &statement :
             QStringList{QString(QStringLiteral("drop database if exists ") + name),
                         QString(QStringLiteral("create database ") + name)}) {
            const SqlOutcome done = master.execute(statement);
            if (!done.ok()) {
                *error = statement + QStringLiteral(": ") + done.error();
                return false;
            }
        }
    }
    DbConnection cn;
    if (!cn.open(profile(database))) {
        *error = cn.lastError();
        return false;
    }
    return NebSampleDatabase::createObjects(cn, options, error);
}

QStringList engines()
{
    // The static makes the hint appear once per program, however many tests ask for the engines.
    static const bool said = [] {
        if (!enabled())
            qInfo("%s", qPrintable(enableHint()));
        return true;
    }();
    Q_UNUSED(said);
    return enabled() ? QStringList{QStringLiteral("SQLite"), kSqlServer}
                     : QStringList{QStringLiteral("SQLite")};
}

void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : engines())
        QTest::newRow(qPrintable(engine + QStringLiteral(": "))) << engine;
}

QTestData &newEngineRow(const QString &engine, const char *name)
{
    // The engine name and colon at the front are what rowOnSqlServer() looks for; a row added
    // without them runs on SQLite.
    return QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name)));
}

bool rowOnSqlServer()
{
    // The tag is null outside a data row, which also counts as not SQL Server.
    const char *tag = QTest::currentDataTag();
    return tag && QByteArray(tag).startsWith(QByteArray(kSqlServer.toUtf8() + ":"));
}

bool openNebDatabase(DbConnection &cn, const QString &folder, const NebDatabaseOptions &options,
                     QString *error)
{
    // Here the folder is not used, and kTestDatabase is created anew with every call, so a test
    // should call this once and open further connections through profile().
    if (rowOnSqlServer()) {
        if (!createNebDatabase(kTestDatabase, options, error))
            return false;
        if (!cn.open(profile(kTestDatabase))) {
            *error = cn.lastError();
            return false;
        }
        return true;
    }
    if (!NebSampleDatabase::create(folder, options, error))
        return false;
    if (!cn.open(NebSampleDatabase::profile(folder, options.withM47))) {
        *error = cn.lastError();
        return false;
    }
    return true;
}

} // namespace TsqlServerFixture
