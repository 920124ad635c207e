// Whether a client file is to be updated, decided from what the check knows of it: no file system,
// no list table. The check reads the facts; this decides.
#pragma once

#include <QDateTime>
#include <QString>

// The date a missing file counts with: long before any list's date.
QDateTime MissingClientFileDate(const QDateTime &now);

// The local file is older than the list's date, to the minute. Only then is its content summed and
// compared: a newer or equal file is never updated.
bool IsClientFileOlder(const QDateTime &local, const QDateTime &listed);

// The freshness rule: the local file is older than the list's date, to the minute, and it is missing
// or its content differs (its MD5 against the list's, as texts).
bool IsClientFileOutdated(const QDateTime &local, const QDateTime &listed, bool exists,
                          const QString &localHash, const QString &listHash);
