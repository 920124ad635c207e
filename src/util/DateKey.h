// Date keys (yyyymmddhhnnsszzz, year unpadded) and date formatting.
#pragma once

#include "util/Result.h"

#include <QDateTime>
#include <QString>

// The zero date-time: 30 December 1899, midnight, local time.
QDateTime ZeroDateTime();

// The 17-character key of a date-time; a null value counts as the zero date-time.
QString DateTimeToKey(const QDateTime &value);

// Reads year to second of a 17-character key; the milliseconds are ignored and become 0.
// "Invalid string length: <text>" when the text is not 17 characters long.
Result<QDateTime> KeyToDateTime(const QString &key);

int YearOfDate(const QDateTime &value);

// Reads "yyyy-MM-ddThh:mm:ss" (a blank instead of the T also does), optionally with a fraction of
// any length (milliseconds count, further digits are cut off), or a date alone, as local time. The
// lists and the database drivers write dates so. Invalid QDateTime for anything else.
QDateTime ParseIsoDateTime(QStringView text);

// Formats with the date-time format codes the stored settings and captions use:
// yyyy/yy, m/mm/mmm/mmmm (minutes when directly after an hour), d/dd/ddd/dddd, h/hh, n/nn, s/ss, z/zzz,
// text in single or double quotes taken literally. Names come from the default locale.
QString FormatDateTimeText(const QString &format, const QDateTime &value);

// Empty when the year is 1900 or earlier; otherwise the value formatted, with " ddd" appended
// when withWeekday is set.
QString FormatDateOrEmpty(const QString &format, bool withWeekday, const QDateTime &value);
