#include "ActivityLog.h"

#include "TextUtils.h"

#include <QLocale>

namespace {

// The locale's long time format without the time-zone field, which a log line does not need.
QString longTimeFormat(const QLocale &locale)
{
    QStringList parts = locale.timeFormat(QLocale::LongFormat).split(u' ', Qt::SkipEmptyParts);
    parts.removeIf([](const QString &part) { return !part.isEmpty() && part.count(u't') == part.size(); });
    return parts.join(u' ');
}

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

} // namespace

QString logTimeStamp(const QDateTime &when)
{
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), longTimeFormat(locale));
}

QString activityLogLine(const QDateTime &when, const QString &text)
{
    // A line may carry what a server sent: no control character reaches the log.
    return logTimeStamp(when) + u' ' + PrintableText(text, true);
}

QString memoLine(const QDateTime &when, const QString &text)
{
    return isBlank(text) ? PrintableText(text, true) : activityLogLine(when, text);
}
