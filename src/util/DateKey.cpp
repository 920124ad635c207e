/*
 * Converts date-times to and from fixed-position keys, parses ISO texts and formats values by a
 * pattern. appendNumber writes the digits for both keys and formatted text, and ZeroDateTime
 * stands in for an invalid value in a key. The parsers check digits, separators and ranges first
 * and report bad input as a failure or an invalid QDateTime. FormatDateOrEmpty filters out early
 * years and leaves the rest to FormatDateTimeText.
 */
#include "DateKey.h"

#include <QLocale>

#include <optional>

namespace {

// Appends a number with at least width digits, zeros in front: keys and reports format thousands
// of dates, so the digits go straight into the text.
void appendNumber(QString &out, int number, int width)
{
    // The digit loop below needs a number that is not negative, since % would give negative
    // remainders.
    if (number < 0) {
        out += QStringLiteral("%1").arg(number, width, 10, QChar(u'0'));
        return;
    }
    // Twelve places hold the ten digits a 32-bit int can have. They are collected from the last to
    // the first and written out backwards: 7 at width 2 gives "07".
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (int i = n; i < width; ++i)
        out += u'0';
    while (n > 0)
        out += QChar(digits[--n]);
}

} // namespace

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString DateTimeToKey(const QDateTime &value)
{
    // An invalid value therefore gives "18991230000000000".
    const QDateTime dt = value.isValid() ? value : ZeroDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString key;
    // Four digits of year, five parts of two and three of milliseconds make 17. A year below 1000
    // gives a shorter key, which KeyToDateTime refuses.
    key.reserve(17);
    appendNumber(key, d.year(), 1);
    for (const int part : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
        appendNumber(key, part, 2);
    appendNumber(key, t.msec(), 3);
    return key;
}

Result<QDateTime> KeyToDateTime(const QString &key)
{
    if (key.size() != 17)
        return Failure{QStringLiteral("Invalid string length: ") + key};

    int parts[6];
    const int starts[6] = {0, 4, 6, 8, 10, 12};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        const QString digits = key.mid(starts[i], lengths[i]);
        bool ok = false;
        parts[i] = digits.toInt(&ok);
        // toInt() accepts a sign, so "+1" would pass as a month without this test.
        if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-'))
            return Failure{QStringLiteral("'%1' is not a valid integer value").arg(digits)};
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits alone are not enough: month 13 or hour 24 ends here.
    if (!date.isValid() || !time.isValid())
        return Failure{QStringLiteral("Invalid argument to date encode")};
    return QDateTime(date, time);
}

int YearOfDate(const QDateTime &value)
{
    return value.date().year();
}

QString FormatDateTimeText(const QString &format, const QDateTime &value)
{
    std::optional<QLocale> locale; // only month and day names need it
    const auto names = [&locale]() -> const QLocale & {
        if (!locale)
            locale.emplace();
        return *locale;
    };
    const QDate d = value.date();
    const QTime t = value.time();
    const QStringView pattern(format);
    QString out;
    out.reserve(format.size() + 8);
    // Set after an hour field and kept across separators; it decides whether "mm" means minutes or
    // the month. In "hh:mm dd.mm" the first "mm" gives minutes and the second the month, because
    // the minutes field clears it.
    bool lastWasHour = false;

    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        const QChar lower = c.toLower();
        if (c == u'\'' || c == u'"') {
            // A quote that is never closed takes the rest of the pattern as literal text. The jump
            // back to the loop's start leaves lastWasHour alone, so in "hh'h'mm" the "mm" still
            // means minutes.
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        qsizetype run = 1;
        // Upper and lower case count as the same code, so "HH" and "hh" are both the 24-hour hour.
        while (i + run < format.size() && format.at(i + run).toLower() == lower)
            ++run;
        bool isHour = false;
        if (lower == u'y') {
            // 2024 becomes "24" for "y" or "yy" and "2024" for longer runs.
            if (run <= 2)
                appendNumber(out, d.year() % 100, 2);
            else
                appendNumber(out, d.year(), 1);
        } else if (lower == u'm' && lastWasHour && run <= 2) {
            // Three or more letters skip this branch and give a month name even after an hour.
            appendNumber(out, t.minute(), int(run));
        } else if (lower == u'm') {
            if (run >= 4)
                out += names().monthName(d.month(), QLocale::LongFormat);
            else if (run == 3)
                out += names().monthName(d.month(), QLocale::ShortFormat);
            else
                appendNumber(out, d.month(), int(run));
        } else if (lower == u'd') {
            if (run >= 4)
                out += names().dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (run == 3)
                out += names().dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                appendNumber(out, d.day(), int(run));
        } else if (lower == u'h') {
            appendNumber(out, t.hour(), run == 1 ? 1 : 2);
            isHour = true;
        } else if (lower == u'n') {
            appendNumber(out, t.minute(), run == 1 ? 1 : 2);
        } else if (lower == u's') {
            appendNumber(out, t.second(), run == 1 ? 1 : 2);
        } else if (lower == u'z') {
            // 7 milliseconds give "007" for "zzz" and "7" for "z" or "zz".
            appendNumber(out, t.msec(), run >= 3 ? 3 : 1);
        } else {
            out += pattern.mid(i, run);
            // Separators between an hour and "mm" keep the minutes reading.
            isHour = lastWasHour && !c.isLetterOrNumber();
        }
        lastWasHour = isHour;
        i += run;
    }
    return out;
}

QString FormatDateOrEmpty(const QString &format, bool withWeekday, const QDateTime &value)
{
    // This also hides the zero date-time, whose year is 1899.
    if (!value.isValid() || YearOfDate(value) <= 1900)
        return {};
    return FormatDateTimeText(withWeekday ? format + QStringLiteral(" ddd") : format, value);
}

namespace {

// The value of count decimal digits from position from; -1 when one of them is no digit.
int digitsAt(QStringView s, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

QDateTime ParseIsoDateTime(QStringView s)
{
    // The length is tested before any at() call: a date alone has exactly 10 characters, a date
    // with time at least 19, so the fixed positions below exist.
    const bool dateOnly = s.size() == 10;
    if (!dateOnly && (s.size() < 19 || (s.at(10) != u'T' && s.at(10) != u' ')))
        return {};
    if (s.at(4) != u'-' || s.at(7) != u'-')
        return {};
    const int year = digitsAt(s, 0, 4), month = digitsAt(s, 5, 2), day = digitsAt(s, 8, 2);
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!dateOnly) {
        if (s.at(13) != u':' || s.at(16) != u':')
            return {};
        hour = digitsAt(s, 11, 2);
        minute = digitsAt(s, 14, 2);
        second = digitsAt(s, 17, 2);
        if (s.size() > 19) {
            // More than 19 characters make sliced(20) valid; a point with nothing after it leaves
            // the fraction empty and is refused.
            const QStringView fraction = s.sliced(20);
            if (s.at(19) != u'.' || fraction.isEmpty())
                return {};
            for (QChar c : fraction)
                if (c < u'0' || c > u'9')
                    return {};
            // Takes three digits and fills up with zeros: ".5" gives 500, ".1234567" gives 123.
            for (int i = 0; i < 3; ++i)
                msec = msec * 10 + (i < fraction.size() ? fraction.at(i).unicode() - u'0' : 0);
        }
    }
    // digitsAt reports a character that is no digit as -1.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}
