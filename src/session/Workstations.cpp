#include "session/Workstations.h"

#include "db/ConnectionProfile.h"
#include "db/DbConnection.h"

#include <QCryptographicHash>

namespace {

const QString kTable = QStringLiteral("_nebUpdaterWorkstations");

// The folder's key: the row's key must stay short for SQL Server's index, whatever the path's length.
QString FolderKey(const QString &computer, const QString &user, const QString &folder)
{
    const QString identity = computer.toLower() + u'\n' + user.toLower() + u'\n' + folder.toLower();
    return QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Makes the table when it is missing; the columns with "%1" for the engine's date-time type.
Status CreateTableIfMissing(DbConnection &cn, const QString &table, const QString &columns, const QString &what)
{
    const bool sqlServer = cn.profile().engine == DbEngine::SqlServer;
    const QString typed = columns.arg(sqlServer ? QStringLiteral("datetime") : QStringLiteral("timestamp"));
    const QString create =
        sqlServer ? QString(QStringLiteral("if object_id(N'") + table + QStringLiteral("') is null create table ") +
                            table + u' ' + typed)
                  : QString(QStringLiteral("create table if not exists ") + table + u' ' + typed);
    if (const SqlOutcome made = cn.execute(create); !made.ok())
        return Failure{what + QStringLiteral(" cannot be made: ") + made.error()};
    return {};
}

Status EnsureTable(DbConnection &cn)
{
    return CreateTableIfMissing(cn, kTable, QStringLiteral(
        "(RowKey varchar(64) not null primary key, Computer nvarchar(255), UserName nvarchar(255), "
        "Folder nvarchar(1000), ClientRelease nvarchar(100), ClientPending int, StructurePending int, "
        "StructureFailed int, UpdaterVersion nvarchar(50), LastRun %1, LastCommand nvarchar(50), "
        "LastResult nvarchar(500))"),
                                QStringLiteral("the workstation table"));
}

} // namespace

Status RecordWorkstation(DbConnection &cn, const WorkstationRow &row)
{
    if (const Status made = EnsureTable(cn); !made)
        return made;
    const QString key = FolderKey(row.computer, row.user, row.folder);
    const SqlOutcome removed = cn.execute(QStringLiteral("delete from ") + kTable + QStringLiteral(" where RowKey = ?"), {key});
    if (!removed.ok())
        return Failure{QStringLiteral("the workstation's row cannot be written: ") + removed.error()};
    const SqlOutcome written = cn.execute(
        QStringLiteral("insert into ") + kTable +
            QStringLiteral(" (RowKey, Computer, UserName, Folder, ClientRelease, ClientPending, StructurePending, "
                           "StructureFailed, UpdaterVersion, LastRun, LastCommand, LastResult) values "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {key, row.computer, row.user, row.folder, row.clientRelease, row.clientPending, row.structurePending,
         row.structureFailed, row.updaterVersion, row.lastRun, row.lastCommand, row.lastResult.left(500)});
    if (!written.ok())
        return Failure{QStringLiteral("the workstation's row cannot be written: ") + written.error()};
    return {};
}

Result<QList<WorkstationRow>> ReadWorkstations(DbConnection &cn)
{
    if (const Status made = EnsureTable(cn); !made)
        return Failure{made.error()};
    const SqlOutcome read = cn.execute(
        QStringLiteral("select Computer, UserName, Folder, ClientRelease, ClientPending, StructurePending, "
                       "StructureFailed, UpdaterVersion, LastRun, LastCommand, LastResult from ") +
        kTable + QStringLiteral(" order by LastRun desc"));
    if (!read.ok())
        return Failure{QStringLiteral("the workstation table cannot be read: ") + read.error()};
    QList<WorkstationRow> rows;
    QString newest;
    if (read.firstResult())
        for (const QVariantList &v : read.firstResult()->rows) {
            WorkstationRow row;
            row.computer = v.value(0).toString();
            row.user = v.value(1).toString();
            row.folder = v.value(2).toString();
            row.clientRelease = v.value(3).toString();
            row.clientPending = v.value(4).isValid() ? v.value(4).toInt() : -1;
            row.structurePending = v.value(5).isValid() ? v.value(5).toInt() : -1;
            row.structureFailed = v.value(6).toInt();
            row.updaterVersion = v.value(7).toString();
            row.lastRun = v.value(8).toDateTime();
            row.lastCommand = v.value(9).toString();
            row.lastResult = v.value(10).toString();
            if (newest.isEmpty() || CompareReleases(row.clientRelease, newest) > 0)
                newest = row.clientRelease;
            rows << row;
        }
    for (WorkstationRow &row : rows)
        row.behind = CompareReleases(row.clientRelease, newest) < 0 || row.clientPending > 0 ||
                     row.structurePending > 0 || row.structureFailed > 0;
    return rows;
}

int CompareReleases(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        bool leftNumber = false;
        bool rightNumber = false;
        const qint64 l = left.value(i).toLongLong(&leftNumber);
        const qint64 r = right.value(i).toLongLong(&rightNumber);
        if (leftNumber && rightNumber) {
            if (l != r)
                return l < r ? -1 : 1;
        } else if (const int texts = QString::compare(left.value(i), right.value(i)); texts != 0) {
            return texts < 0 ? -1 : 1;
        }
    }
    return 0;
}

namespace {

const QString kMarks = QStringLiteral("_nebUpdaterReleaseMarks");

Status EnsureMarkTable(DbConnection &cn)
{
    return CreateTableIfMissing(
        cn, kMarks,
        QStringLiteral("(KeyId varchar(64) not null, ListName nvarchar(100) not null, Serial bigint, TakenAt %1, "
                       "Computer nvarchar(255), primary key (KeyId, ListName))"),
        QStringLiteral("the table of release marks"));
}

} // namespace

Result<qint64> ReadReleaseMark(DbConnection &cn, const QString &keyId, const QString &listName)
{
    if (const Status made = EnsureMarkTable(cn); !made)
        return Failure{made.error()};
    const SqlOutcome read = cn.execute(QStringLiteral("select Serial from ") + kMarks +
                                           QStringLiteral(" where KeyId = ? and ListName = ?"),
                                       {keyId, listName});
    if (!read.ok())
        return Failure{QStringLiteral("the release mark cannot be read: ") + read.error()};
    if (!read.firstResult() || read.firstResult()->rows.isEmpty())
        return qint64(0);
    return read.firstResult()->rows.first().value(0).toLongLong();
}

Status RaiseReleaseMark(DbConnection &cn, const QString &keyId, const QString &listName, qint64 serial,
                        const QString &computer)
{
    const Result<qint64> current = ReadReleaseMark(cn, keyId, listName);
    if (!current)
        return Failure{current.error()};
    if (serial <= *current)
        return {};
    const SqlOutcome removed =
        cn.execute(QStringLiteral("delete from ") + kMarks + QStringLiteral(" where KeyId = ? and ListName = ?"),
                   {keyId, listName});
    const SqlOutcome written =
        removed.ok() ? cn.execute(QStringLiteral("insert into ") + kMarks +
                                      QStringLiteral(" (KeyId, ListName, Serial, TakenAt, Computer) values (?, ?, ?, ?, ?)"),
                                  {keyId, listName, serial, QDateTime::currentDateTime(), computer})
                     : removed;
    if (!written.ok())
        return Failure{QStringLiteral("the release mark cannot be kept in the database: ") + written.error()};
    return {};
}
