/*
 * Reads single values from the database and turns the outcome into plain types. The readers go
 * through firstValue(), which tells a failed statement, a result without rows and a found value
 * apart; each reader then maps these to its own answers, such as -1 and 0 for integers. Callers
 * that must see a failure in a text use SQLReadString, as SQLGetString folds it into an empty
 * string.
 */
#include "db/SqlRoutines.h"

#include "db/DbConnection.h"
#include "platform/Platform.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/TextUtils.h"

namespace {

// The first value of the first result, or why there is none.
struct FirstValue
{
    bool ok = false;
    bool hasRow = false;
    QVariant value;
};

FirstValue firstValue(DbConnection &cn, const QString &sql, const QVariantList &params)
{
    FirstValue first;
    // One row is enough, since only its first column is used.
    const SqlOutcome outcome = cn.execute(sql, params, 1);
    if (!outcome.ok())
        return first;
    first.ok = true;
    const SqlResultSet *set = outcome.firstResult();
    if (set && !set->rows.isEmpty() && !set->rows.first().isEmpty()) {
        first.hasRow = true;
        first.value = set->rows.first().first();
    }
    return first;
}

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString GetLastInstance()
{
    return QString::fromStdString(
        platform::registryReadString("NEB", "LetzteInstanz").value_or(std::string()));
}

bool SQLExec(DbConnection &cn, const QString &sql, const QVariantList &params)
{
    // A limit of 0 keeps no rows; only success counts.
    return cn.execute(sql, params, 0).ok();
}

// No value means the statement failed; a null string means it ran but found no row or a NULL.
std::optional<QString> SQLReadString(DbConnection &cn, const QString &sql, bool trim,
                                     const QVariantList &params)
{
    const FirstValue first = firstValue(cn, sql, params);
    if (!first.ok)
        return std::nullopt;
    if (!first.hasRow || !first.value.isValid())
        return QString();
    // A date is written out by hand, with a blank between date and time and with milliseconds, as
    // QVariant's own text would use the ISO "T".
    QString text = first.value.typeId() == QMetaType::QDateTime
                       ? first.value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                       : first.value.toString();
    if (trim) {
        // Unlike QString::trimmed(), this also strips control characters such as 0x01 and keeps a
        // non-breaking space.
        int begin = 0;
        int end = text.size();
        while (begin < end && isBlankOrControl(text.at(begin)))
            ++begin;
        while (end > begin && isBlankOrControl(text.at(end - 1)))
            --end;
        text = text.mid(begin, end - begin);
    }
    return text;
}

QString SQLGetString(DbConnection &cn, const QString &sql, bool trim, const QVariantList &params)
{
    return SQLReadString(cn, sql, trim, params).value_or(QString());
}

// Text is trimmed and parsed: " 42 " gives 42, "4x" gives -1 like a failed query. A stored -1
// looks the same.
qint64 SQLGetInteger(DbConnection &cn, const QString &sql, const QVariantList &params)
{
    const FirstValue first = firstValue(cn, sql, params);
    if (!first.ok)
        return -1;
    if (!first.hasRow || !first.value.isValid())
        return 0;
    bool ok = false;
    const qint64 number = first.value.typeId() == QMetaType::QString
                              ? first.value.toString().trimmed().toLongLong(&ok)
                              : first.value.toLongLong(&ok);
    return ok ? number : -1;
}

QDateTime SqlNoDateTime()
{
    return ZeroDateTime();
}

// One day before the "no date" value, so callers can tell a failure from an empty answer.
QDateTime SqlErrorDateTime()
{
    return ZeroDateTime().addDays(-1);
}

QDateTime SQLGetDateTime(DbConnection &cn, const QString &sql, const QVariantList &params)
{
    const FirstValue first = firstValue(cn, sql, params);
    if (!first.ok)
        return SqlErrorDateTime();
    if (!first.hasRow || !first.value.isValid())
        return SqlNoDateTime();
    if (first.value.typeId() == QMetaType::QDateTime)
        return first.value.toDateTime();
    const QDateTime parsed = ParseIsoDateTime(first.value.toString().trimmed());
    return parsed.isValid() ? parsed : SqlErrorDateTime();
}

QString GetInstanceName(DbConnection &cn)
{
    // Trimmed first, so only inner blanks become dashes: " Nord 1 " gives "Nord-1". A missing row
    // or NULL gives an empty name, not the fallback.
    const std::optional<QString> name =
        SQLReadString(cn, QStringLiteral("select InstanzName from SetGeneral where id=1"), true);
    if (!name)
        return QStringLiteral("NoInstanzName");
    QString result = *name;
    return result.replace(u' ', u'-');
}
