// The line formats of the activity log and of the progress memo.
#pragma once

#include <QDateTime>
#include <QString>

class QLocale;

// The locale's short date format with the year in four digits ("dd.MM.yy" becomes "dd.MM.yyyy"):
// a date a user reads or a list sorts never leaves the century to guessing.
QString shortDateFormat(const QLocale &locale);
// The locale's long time format without the time-zone field, which a shown time does not need.
QString longTimeFormat(const QLocale &locale);
// The short date format followed by the locale's short time format.
QString shortDateTimeFormat(const QLocale &locale);

// Local date and time in the default locale's short-date (four-digit year) and long-time format.
QString logTimeStamp(const QDateTime &when);

// An activity-log entry: time stamp, one blank, the text (also when the text is empty).
QString activityLogLine(const QDateTime &when, const QString &text);

// A memo line: a text that is blank (spaces and control characters only) stays as it is, without
// time stamp; any other text gets the time stamp and a blank in front, untrimmed.
QString memoLine(const QDateTime &when, const QString &text);
