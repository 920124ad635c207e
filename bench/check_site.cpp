// Prepares the daily structure check as a user runs it: a structure list of many entries of about
// 2.3 KB each in an update-service site, and a NEB program folder whose database has either logged
// every entry (the steady state) or none (every entry new). The benchmark script then times
// "nebupdate check" on the folder against fetching and parsing the same list with curl and xmllint.
//   check_site <site> <neb-folder> <entries> logged|new [--sqlserver <host>:<port> <user> <password>]
// With --sqlserver the database is "nebcheck" on that server, made anew.
//   check_site change <site>
// changes the title of one entry of the site's list, as a new publication does (the list gets new
// validators and its compressed copies anew).
// The scripts vary from entry to entry as real ones do, so that the list compresses about tenfold, as
// real lists do.
#include "table/AdoXml.h"
#include "db/DbConnection.h"
#include "net/UpdateLists.h"
#include "publish/Publisher.h"
#include "sampledb/NebSampleDatabase.h"
#include "util/FileUtils.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

const char *const kTypes[] = {"F", "T", "V", "P", "D"};

int fail(const QString &message)
{
    std::fprintf(stderr, "check_site: %s\n", qPrintable(message));
    return 1;
}

} // namespace

// A new title for the umlaut test entry, counting up, in the site's list.
int changeList(const QDir &site)
{
    const QString path = site.filePath(QStringLiteral("dbupdatelist.xml"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(path + QStringLiteral(": ") + file.errorString());
    QByteArray list = file.readAll();
    const QByteArray title = "Description=\"Umlaut-Test";
    const qsizetype at = list.indexOf(title);
    if (at < 0)
        return fail(path + QStringLiteral(": no umlaut test entry"));
    const qsizetype end = list.indexOf('"', at + title.size());
    const int round = list.mid(at + title.size(), end - at - title.size()).trimmed().toInt() + 1;
    list.replace(at, end - at, QByteArray(title + ' ' + QByteArray::number(round)));
    if (const Status written = writeSiteFile(path, list); !written)
        return fail(written.error());
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("change"))
        return changeList(QDir(args.at(2)));
    if ((args.size() != 5 && args.size() != 9) ||
        (args.at(4) != QLatin1String("logged") && args.at(4) != QLatin1String("new")))
        return fail(QStringLiteral("usage: check_site <site> <neb-folder> <entries> logged|new "
                                   "[--sqlserver <host>:<port> <user> <password>]"));
    const QDir site(args.at(1));
    const QString neb = args.at(2);
    const int entries = args.at(3).toInt();
    const bool logged = args.at(4) == QLatin1String("logged");
    QDir().mkpath(site.filePath(QStringLiteral("updatelist")));
    QDir().mkpath(site.filePath(QStringLiteral("weblink")));
    QDir().mkpath(neb);

    // The database and the INI file that names it.
    DbConnection cn;
    QString error;
    const QString ini = QDir(neb).filePath(QStringLiteral("neb.ini"));
    if (args.size() == 9) {
        ConnectionProfile server;
        server.server = args.at(6).section(u':', 0, 0);
        server.port = args.at(6).section(u':', 1).toInt();
        server.username = args.at(7);
        server.password = args.at(8);
        server.database = QStringLiteral("master");
        DbConnection admin;
        if (!admin.open(server) || !admin.execute(QStringLiteral("drop database if exists nebcheck")).ok() ||
            !admin.execute(QStringLiteral("create database nebcheck")).ok())
            return fail(admin.lastError());
        server.database = QStringLiteral("nebcheck");
        if (!cn.open(server) || !NebSampleDatabase::createObjects(cn, NebDatabaseOptions(), &error))
            return fail(error + cn.lastError());
        const Status written = WriteWholeFile(
            ini,
            QStringLiteral("[db64]\r\nserver=%1\r\nport=%2\r\ndatabase=%3\r\nusername=%4\r\nPassword=%5\r\n")
                .arg(server.server)
                .arg(server.port)
                .arg(server.database, server.username, server.password)
                .toUtf8());
        if (!written)
            return fail(written.error());
    } else {
        QFile::remove(QDir(neb).filePath(NebSampleDatabase::kDatabaseFile));
        if (!NebSampleDatabase::create(neb, NebDatabaseOptions(), &error) ||
            !cn.open(NebSampleDatabase::profile(neb, false)))
            return fail(error + cn.lastError());
        NebSampleDatabase::writeIni(ini, false);
    }

    // The list: the umlaut test, then the entries, each with a main script of about 2.2 KB.
    MemTable list;
    list.setFields(structureListFields());
    list.reserveRows(entries + 1);
    const QDateTime released(QDate(2024, 3, 1), QTime(10, 0));
    list.appendRow(
        {1, 0, released, QStringLiteral("UMLAUT"), QStringLiteral("D"), QStringLiteral("dbo"),
         QStringLiteral("Umlaut-Test"),
         QStringLiteral("delete from tmpPrint where cID = '1'\r\nGO\r\ninsert into tmpPrint (cID) "
                        "values ('1')\r\nGO\r\nupdate tmpPrint set field1 = 'äüßöÜÄ' where cID = '1'\r\n"),
         QString(), QString(), 1});
    // A fixed sequence of numbers: the same list every time.
    quint64 state = 42;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < entries; ++i) {
        const qint64 id = 100 + i;
        QString script;
        for (int line = 0; line < 22; ++line)
            script += QStringLiteral(
                          "  select k.Nr, k.Name, 'Größe <%1>' as Text from Kunden_%2 k where k.Nr = %3\r\n")
                          .arg(line)
                          .arg(next() % 100000, 5, 16, QLatin1Char('0'))
                          .arg(next() % 100000000);
        list.appendRow(
            {id, 0, released.addSecs(60 + i), QStringLiteral("H%1").arg(id, 31, 10, QLatin1Char('0')),
             QString::fromLatin1(kTypes[i % 5]), QStringLiteral("dbo"),
             QStringLiteral("Änderung %1 an Tabelle Kunden").arg(id),
             QString(QStringLiteral("-- entry %1\r\n").arg(id) + script), QString(), QString(), 1});
    }
    list.open();
    QByteArray document;
    if (const Status written = AdoXml::write(list, &document); !written)
        return fail(written.error());
    if (const Status written = writeSiteFile(site.filePath(QStringLiteral("dbupdatelist.xml")), document);
        !written)
        return fail(written.error());

    // No client files for the version: the check's client part finds nothing to do.
    MemTable clients;
    clients.setFields(clientListFields());
    clients.open();
    QByteArray clientDocument;
    if (const Status written = AdoXml::write(clients, &clientDocument); !written)
        return fail(written.error());
    if (const Status written =
            WriteWholeFile(site.filePath(QStringLiteral("updatelist/5.1.xml")), clientDocument);
        !written)
        return fail(written.error());
    if (const Status written = WriteWholeFile(site.filePath(QStringLiteral("weblink/5.1.txt")), QByteArray());
        !written)
        return fail(written.error());

    if (logged) {
        // Every entry logged with its hash, as after the run that applied it; many rows per statement.
        cn.beginTransaction();
        const int perStatement = 200;
        for (int from = 0; from <= entries; from += perStatement) {
            QString sql =
                QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) values ");
            QVariantList values;
            for (int r = from; r < qMin(from + perStatement, entries + 1); ++r) {
                const MemTable::Row &row = list.row(r);
                sql += values.isEmpty() ? QStringLiteral("(?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?)");
                values << row.value(0) << released.addDays(1) << row.value(3) << row.value(6);
            }
            if (const Status done = cn.execute(sql, values); !done)
                return fail(done.error());
        }
        cn.commit();
    }
    std::printf("%s: %d entries, %.1f MB; %s: %s\n",
                qPrintable(site.filePath(QStringLiteral("dbupdatelist.xml"))), entries, document.size() / 1e6,
                qPrintable(ini), logged ? "every entry logged" : "nothing logged");
    return 0;
}
