// The review operations on the update log (_nebStrucUpdateLog): the log dates of the entries, the
// rows that hold a recorded error in place of a hash, and the changes the review windows make.
#pragma once

#include "db/DbConnection.h"
#include "session/UpdateTypes.h"
#include "util/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// IsDoneOne of every log row by ID, in one query.
Result<QHash<qint64, QDateTime>> ReadLogDates(DbConnection &cn);

// The log rows whose hash contains SQLERROR, in the order the database gives them.
Result<QList<ErrorLogRow>> ReadErrorLog(DbConnection &cn);

// Sets the log row's hash, and with stampNow its date to now. A missing row is left missing (the
// outcome's rowsAffected is then 0).
SqlOutcome SetLogHash(DbConnection &cn, qint64 id, const QString &hash, bool stampNow);

// Removes the entry's log row (rowsAffected 0: there was none).
SqlOutcome DeleteLogRow(DbConnection &cn, qint64 id);
