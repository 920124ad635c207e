/*
 * Decides whether a client file is stale by comparing both dates as whole minutes, then requiring
 * that the file is missing or its hash text differs.
 */
#include "client/ClientFileRule.h"

#include "util/DateKey.h"

namespace {

constexpr int kMissingFileAgeDays = 5000;

qint64 minuteKey(const QDateTime &when)
{
    // 14:07:10 and 14:07:50 give the same number, so neither counts as older.
    return FormatDateTimeText(QStringLiteral("yyyymmddhhnn"), when).toLongLong();
}

} // namespace

QDateTime MissingClientFileDate(const QDateTime &now)
{
    return now.addDays(-kMissingFileAgeDays);
}

bool IsClientFileOlder(const QDateTime &local, const QDateTime &listed)
{
    return minuteKey(local) < minuteKey(listed);
}

bool IsClientFileOutdated(const QDateTime &local, const QDateTime &listed, bool exists,
                          const QString &localHash, const QString &listHash)
{
    return IsClientFileOlder(local, listed) && (!exists || localHash != listHash);
}
