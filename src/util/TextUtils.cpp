/*
 * Free functions for splitting, comparing, formatting and cleaning text; none keeps data between
 * calls except a compiled line break pattern. Number routines follow the default QLocale, whereas
 * the ASCII folding and comparison give the same result under every locale.
 */
#include "TextUtils.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

QString TextAfter(const QString &text, const QString &sep)
{
    // indexOf() finds an empty separator at position 0, so it is treated as not found.
    const qsizetype pos = sep.isEmpty() ? -1 : text.indexOf(sep);
    return pos < 0 ? QString() : text.mid(pos + 1);
}

QString TextBefore(const QString &text, const QString &sep)
{
    const qsizetype pos = sep.isEmpty() ? -1 : text.indexOf(sep);
    return pos < 0 ? QString() : text.left(pos);
}

QStringList &TextToList(const QString &text, QStringList &list, const QString &sep)
{
    QString lines = text;
    // The separator becomes CR, so one directly before an LF merges with it: "a;\nb" split at ";"
    // gives "a" and "b", with no empty line between.
    if (!sep.isEmpty())
        lines.replace(sep, QStringLiteral("\r"));
    // CR LF has to come first in the pattern, or it would count as two breaks.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    list = lines.split(lineBreak);
    // A trailing line break ends the last line; it does not start an empty one.
    if (!list.isEmpty() && list.constLast().isEmpty())
        list.removeLast();
    return list;
}

double TextToFloatDef(const QString &text)
{
    QString digits = text;
    digits.remove(u'.');
    bool ok = false;
    // With a decimal comma, "1.234,5" reads as 1234.5. A text of "-1" cannot be told from a
    // failure.
    const double value = QLocale().toDouble(digits.trimmed(), &ok);
    return ok ? value : -1.0;
}

QString FormatFloatMask(const QString &mask, double value)
{
    QLocale locale;
    if (mask.trimmed().isEmpty())
        return locale.toString(value, 'g', 15);
    const qsizetype point = mask.indexOf(u'.');
    const QString fraction = point < 0 ? QString() : mask.mid(point + 1);
    const int fixed = int(fraction.count(u'0'));
    const int optional = int(fraction.count(u'#'));
    if (!mask.left(point < 0 ? mask.size() : point).contains(u','))
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Formats with all decimals, then strips at most as many zeros as the mask has "#". With
    // "0.0#", 1.5 becomes "1.50" and then "1.5".
    QString text = locale.toString(value, 'f', fixed + optional);
    for (int i = 0; i < optional && text.endsWith(u'0'); ++i)
        text.chop(1);
    // Happens when every decimal was optional and zero: "0.##" turns 1 into "1.00", "1." and
    // finally "1".
    if (text.endsWith(locale.decimalPoint()))
        text.chop(locale.decimalPoint().size());
    return text;
}

void TraceText(const QString &text)
{
    Q_UNUSED(text);
}

QString FoldAsciiLower(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return folded;
}

int CompareTextAscii(const QString &a, const QString &b)
{
    // Folding to lower case also settles the order of characters between "Z" and "a": "_" sorts
    // before every letter.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = fold(a.at(i).unicode()), y = fold(b.at(i).unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first, so "ab" is less than "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString UpperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString PrintableText(const QString &text, bool keepLineBreaks)
{
    const auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); };
    // Text without control characters is returned unchanged, even when it holds line-break
    // characters beyond C1.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c))
            clean += QChar(c);
        else if (keepLineBreaks && (c == u'\n' || c == u'\t'))
            clean += QChar(c);
        else if (keepLineBreaks && c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // CR LF: the LF follows
        else
            clean += u'?';
    }
    return clean;
}

bool RecordContainsText(const QStringList &fieldTexts, const QString &search)
{
    // Folded like the fields below. Each field is searched separately, so a match cannot span two
    // of them.
    const QString needle = FoldAsciiLower(search).trimmed();
    if (needle.isEmpty())
        return true;
    bool found = false;
    for (const QString &text : fieldTexts)
        if (FoldAsciiLower(text).contains(needle))
            found = true;
    return found;
}
