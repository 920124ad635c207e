// The small routines for one-shot database access, the registry's last instance, the stored
// password and file hashes. None of them raises: each turns a failure into its documented result.
#pragma once

#include "util/PasswordDecoder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class DbConnection;
class EngineHost;

// The registry value HKEY_CURRENT_USER\NEB "LetzteInstanz"; empty when there is none. Never creates
// the key.
QString GetLastInstance();

// "InstanzName" of SetGeneral's row 1, trimmed, with every blank replaced by "-". "NoInstanzName"
// when the query fails; empty when there is no row or no value.
QString GetInstanceName(DbConnection &cn);

// True when the statement ran; false when it failed. Nothing is shown or logged.
bool SQLExec(DbConnection &cn, const QString &sql, const QVariantList &params = {});

// First column of the first row as text, trimmed of blanks and control characters when trim is set;
// empty when there is no row, the value is null, or an error occurred.
QString SQLGetString(DbConnection &cn, const QString &sql, bool trim, const QVariantList &params = {});
// The same, but nullopt when the statement failed.
std::optional<QString> SQLReadString(DbConnection &cn, const QString &sql, bool trim,
                                     const QVariantList &params = {});

// First column of the first row; 0 when there is no row or the value is null; -1 on any error.
qint64 SQLGetInteger(DbConnection &cn, const QString &sql, const QVariantList &params = {});

// The date-time results of SQLGetDateTime for "no row or null" (the zero date) and for an error (the
// day before it).
QDateTime SqlNoDateTime();
QDateTime SqlErrorDateTime();
QDateTime SQLGetDateTime(DbConnection &cn, const QString &sql, const QVariantList &params = {});
