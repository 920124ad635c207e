/*
 * Derives date and time formats from a locale and puts the resulting stamp in front of log and
 * memo texts. memoLine hands texts that are not blank to activityLogLine, which takes its stamp
 * from logTimeStamp; both pass the text through PrintableText.
 */
#include "ActivityLog.h"

#include "TextUtils.h"

#include <QLocale>

QString longTimeFormat(const QLocale &locale)
{
    QStringList parts = locale.timeFormat(QLocale::LongFormat).split(u' ', Qt::SkipEmptyParts);
    // Drops parts that consist of "t" alone: "HH:mm:ss t" becomes "HH:mm:ss".
    parts.removeIf([](const QString &part) { return !part.isEmpty() && part.count(u't') == part.size(); });
    return parts.join(u' ');
}

namespace {

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

} // namespace

QString shortDateFormat(const QLocale &locale)
{
    // The test comes first because replacing each "yy" in "yyyy" would give eight letters.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString shortDateTimeFormat(const QLocale &locale)
{
    return shortDateFormat(locale) + u' ' + locale.timeFormat(QLocale::ShortFormat);
}

QString logTimeStamp(const QDateTime &when)
{
    const QLocale locale;
    return locale.toString(when.date(), shortDateFormat(locale)) + u' ' +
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
