// The line formats of the activity log and of the progress memo.
#pragma once

#include <QDateTime>
#include <QString>

// Local date and time in the default locale's short-date and long-time format.
QString logTimeStamp(const QDateTime &when);

// An activity-log entry: time stamp, one blank, the text (also when the text is empty).
QString activityLogLine(const QDateTime &when, const QString &text);

// A memo line: a text that is blank (spaces and control characters only) stays as it is, without
// time stamp; any other text gets the time stamp and a blank in front, untrimmed.
QString memoLine(const QDateTime &when, const QString &text);
