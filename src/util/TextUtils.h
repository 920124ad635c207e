// Small text routines shared by the windows and the update logic.
#pragma once

#include <QString>
#include <QStringList>

// Everything from the second character of the first occurrence of sep to the end; empty when sep
// does not occur. For a one-character separator that is the text behind it.
QString TextAfter(const QString &text, const QString &sep);

// The part in front of the first occurrence of sep; empty when sep does not occur.
QString TextBefore(const QString &text, const QString &sep);

// Every sep becomes a line break, then the list takes the lines (split at CR, LF or CR LF).
QStringList &TextToList(const QString &text, QStringList &list, const QString &sep);

// Drops every dot, then reads the number with the default locale; -1 when that fails.
double TextToFloatDef(const QString &text);
// A number formatted by a mask of the kind "#,##0.00": "," groups thousands, the digits after "."
// give the decimals ("0" always shown, "#" only when not zero), with the default locale's signs. An
// empty mask gives the general format.
QString FormatFloatMask(const QString &mask, double value);

// The text with its first character in upper case, as a sentence starts.
QString UpperFirst(QString text);

// Lower case for the letters A to Z only; every other character stays as it is.
QString FoldAsciiLower(const QString &text);

// Compares case-insensitively for the letters A to Z only and ordinally otherwise: < 0, 0 or > 0.
int CompareTextAscii(const QString &a, const QString &b);

// Receives diagnostic texts that no window shows.
void TraceText(const QString &text);

// A text from outside (a server, a list) made safe to print: every control character (C0, DEL, C1)
// becomes "?", so that no escape sequence or bare carriage return reaches a terminal, a log or a
// window. With keepLineBreaks, line feeds and tabs stay and CR LF becomes LF.
QString PrintableText(const QString &text, bool keepLineBreaks = false);

// Whether any of the record's field texts contains the search text. Both sides are folded to lower
// case for the letters A to Z only and the search is trimmed; an empty search matches every record.
bool RecordContainsText(const QStringList &fieldTexts, const QString &search);
