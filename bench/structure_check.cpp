// "Check SQL" on a sample NEB database (SQLite through ODBC) for lists of 1,000, 10,000 and 50,000
// entries, half of them applied already, and one apply run of 1,000 small updates. Prints wall time
// and the number of requests sent to the database.
//   structure_check [--sqlserver <host>:<port> <user> <password>]
// With --sqlserver the same runs (1,000 and 10,000 entries) go to a server that speaks the SQL Server
// protocol, in a database "nebbench" made anew for each run.
#include "db/DbConnection.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "sampledb/NebSampleDatabase.h"
#include "structure/StructureUpdater.h"
#include "util/QuietHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const char *const kTypes[] = {"F", "T", "V", "P", "D"};

// The SQL Server to run against (with --sqlserver; else SQLite).
std::optional<ConnectionProfile> gServer;

// A sample database (in the folder, or on the server) with a table the entries' scripts write to.
bool prepare(const QString &folder, DbConnection &cn)
{
    QString error;
    if (gServer) {
        ConnectionProfile master = *gServer;
        master.database = QStringLiteral("master");
        DbConnection admin;
        if (!admin.open(master) || !admin.execute(QStringLiteral("drop database if exists nebbench")).ok() ||
            !admin.execute(QStringLiteral("create database nebbench")).ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(admin.lastError()));
            return false;
        }
        if (!cn.open(*gServer) || !NebSampleDatabase::createObjects(cn, NebDatabaseOptions(), &error)) {
            std::fprintf(stderr, "%s%s\n", qPrintable(error), qPrintable(cn.lastError()));
            return false;
        }
    } else if (!NebSampleDatabase::create(folder, NebDatabaseOptions(), &error) ||
               !cn.open(NebSampleDatabase::profile(folder, false))) {
        std::fprintf(stderr, "%s%s\n", qPrintable(error), qPrintable(cn.lastError()));
        return false;
    }
    if (const SqlOutcome made = cn.execute(QStringLiteral("create table applied (id integer)")); !made.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(made.error()));
        return false;
    }
    return true;
}

// The list: entry i has a 1 KB main script; every second entry is in the log with its hash.
void fillList(StructureUpdater &engine, DbConnection &cn, int entries, bool halfLogged)
{
    MemTable list;
    list.setFields(structureListFields());
    list.reserveRows(entries);
    const QString padding = QStringLiteral("-- ") + QString(1000, u'x') + u'\n';
    const QDateTime released(QDate(2024, 3, 1), QTime(10, 0));
    cn.beginTransaction();
    for (int i = 0; i < entries; ++i) {
        const qint64 id = 100 + i;
        const QString hash = QStringLiteral("H%1").arg(id);
        const MemTable::Row row{
            QVariant(id),
            QVariant(0),
            QVariant(released.addSecs(i)),
            QVariant(hash),
            QVariant(QString::fromLatin1(kTypes[i % 5])),
            QVariant(QStringLiteral("dbo")),
            QVariant(QStringLiteral("Entry %1").arg(id)),
            QVariant(padding + QStringLiteral("insert into applied (id) values (%1)").arg(id)),
            QVariant(QString()),
            QVariant(QString()),
            QVariant(1)};
        list.appendRow(row);
        if (halfLogged && i % 2 == 0)
            if (const SqlOutcome logged = cn.execute(
                    QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) "
                                   "values (?, ?, ?, 't')"),
                    {id, released.addDays(1), hash});
                !logged.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(logged.error()));
                std::exit(1);
            }
    }
    cn.commit();
    engine.setStructureList(std::move(list));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<int> sizes{1000, 10000, 50000};
    if (args.size() == 5 && args.at(1) == QLatin1String("--sqlserver")) {
        gServer.emplace();
        gServer->server = args.at(2).section(u':', 0, 0);
        gServer->port = args.at(2).section(u':', 1).toInt();
        gServer->database = QStringLiteral("nebbench");
        gServer->username = args.at(3);
        gServer->password = args.at(4);
        sizes = {1000, 10000};
    }
    std::printf("%-34s %10s %10s  (%s)\n", "run", "seconds", "requests",
                gServer ? "SQL Server protocol" : "SQLite");
    // One database and engine per run.
    struct Run
    {
        QTemporaryDir dir;
        DbConnection cn;
        HttpTransport http;
        QuietHost host;
        UpdateContext context;
        StructureUpdater engine{cn, http, host, context};
    };
    for (int entries : sizes) {
        Run run;
        DbConnection &cn = run.cn;
        StructureUpdater &engine = run.engine;
        if (!prepare(run.dir.path(), cn))
            return 1;
        fillList(engine, cn, entries, true);
        const qint64 before = cn.requestCount();
        QElapsedTimer clock;
        clock.start();
        engine.CheckSql(true, false);
        std::printf("Check SQL, %6d entries (%5d new) %10.3f %10lld\n", entries, engine.pendingCount(),
                    clock.nsecsElapsed() / 1e9, cn.requestCount() - before);
    }
    {
        Run run;
        DbConnection &cn = run.cn;
        StructureUpdater &engine = run.engine;
        if (!prepare(run.dir.path(), cn))
            return 1;
        fillList(engine, cn, 1000, false);
        engine.CheckSql(true, false);
        const qint64 before = cn.requestCount();
        QElapsedTimer clock;
        clock.start();
        engine.ApplyAll(engine.summary());
        std::printf("%-34s %10.3f %10lld\n", "Apply 1,000 small updates", clock.nsecsElapsed() / 1e9,
                    cn.requestCount() - before);
    }
    return 0;
}
