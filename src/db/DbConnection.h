// The database connection: one ODBC connection to SQL Server (FreeTDS or Microsoft's driver) or to
// an SQLite file (the SQLite ODBC driver). Wide-character calls, forward-only statements, bound
// parameters, long values read whole, every diagnostic record kept.
#pragma once

#include "db/ConnectionProfile.h"
#include "db/SqlDialect.h"
#include "util/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <span>

struct SqlColumn
{
    QString name;
    int sqlType = 0; // the ODBC SQL type the driver reports
};

struct SqlResultSet
{
    QList<SqlColumn> columns;
    QList<QVariantList> rows; // a null value is an invalid QVariant

    int columnIndex(const QString &name) const; // case-insensitive; -1 when missing
};

// What one execution brought back. Errors do not stop the rest of a batch: every statement runs and
// every error record is kept (error(): one per line); the results and messages are kept on failure too.
struct [[nodiscard]] SqlOutcome : Status
{
    QStringList messages;           // informational messages (PRINT and the like)
    QList<SqlResultSet> resultSets; // only the results that have columns
    qint64 rowsAffected = -1;       // of the last statement that reported a count

    const SqlResultSet *firstResult() const { return resultSets.isEmpty() ? nullptr : &resultSets.first(); }
};

class DbConnection
{
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Closes an open connection, then connects with the profile. On failure the message is in
    // lastError() (never containing the password) and the connection stays closed. A successful
    // connect runs the after-connect handler.
    bool open(const ConnectionProfile &profile);
    void close();
    bool isConnected() const;
    // Connects again with the last profile when the connection was lost or closed.
    bool reconnect();

    QString lastError() const { return FLastError; }
    const ConnectionProfile &profile() const { return FProfile; }
    const SqlDialect &dialect() const;

    // Runs after every successful connect.
    void setAfterConnect(std::function<void()> handler) { FAfterConnect = std::move(handler); }

    // Executes one statement batch. "?" marks a parameter; values are bound in order (QString,
    // integers, double, bool, QDateTime, QByteArray; an invalid QVariant binds NULL). maxRows limits
    // the rows kept per result (-1: all).
    SqlOutcome execute(const QString &sql, const QVariantList &params = {}, int maxRows = -1);

    // Runs one statement that gives no result once for each set of values, in order, until one fails
    // (its error). Each run counts as a request.
    Status executeEach(const QString &sql, const QList<QVariantList> &paramSets);
    // The same, each set of values made of rowsPerSet rows one after the other (the last set of what
    // is left), of each row the values at the indexes picked (all of them when none are): a statement
    // that inserts many rows at a time takes them as they stand.
    Status executeEach(const QString &sql, std::span<const QVariantList> rows, qsizetype rowsPerSet,
                       std::span<const int> picked = {});

    // A name that the SQL text must carry (a column name), quoted for the engine.
    QString quoteName(const QString &name) const;

    // Statements from begin to commit or rollback form one unit of work. False with lastError() when
    // the driver refuses. Closing the connection inside a transaction rolls it back.
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return FInTransaction; }

    // How many times execute() has been called on this object: the number of requests sent.
    qint64 requestCount() const { return FRequestCount; }

private:
    SqlOutcome executeStatement(const QString &sql, const QVariantList &params, int maxRows,
                                bool inBlocks = true);

    struct Handles;
    std::unique_ptr<Handles> FHandles;
    ConnectionProfile FProfile;
    QString FLastError;
    std::function<void()> FAfterConnect;
    bool FLost = false;
    bool FInTransaction = false;
    qint64 FRequestCount = 0;

    bool endTransaction(bool commitWork);
};
