/*
 * Cuts SQL text by walking it character by character and tracking which comment or quote is open,
 * so that a separator inside one is passed over. The first function works line by line and carries
 * its comment depth and open quote from one line to the next. The second jumps over a whole
 * comment or quoted run at once and collects the words outside them to recognise trigger
 * definitions. They share no state and their rules differ: block comments nest in the first, not
 * in the second.
 */
#include "db/SqlSplitter.h"

QStringList SplitScriptBatches(const QString &script)
{
    QStringList batches;
    QString current;
    int commentDepth = 0; // block comments nest
    QChar quote;          // the open ', " or [ ... ]
    auto flush = [&]() {
        // Blank batches vanish here, so two "GO" lines in a row yield nothing between them.
        // Batches that are kept are stored untrimmed.
        if (!current.trimmed().isEmpty())
            batches << current;
        current.clear();
    };

    const QStringList lines = script.split(QLatin1Char('\n'));
    for (int li = 0; li < lines.size(); ++li) {
        QString line = lines.at(li);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Tested before the line is scanned, so the state is that at the end of the previous line.
        // The "GO" line itself enters no batch.
        if (commentDepth == 0 && quote.isNull() &&
            line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            flush();
            continue;
        }
        // Follow comments and quotes to the end of the line.
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            const QChar next = i + 1 < line.size() ? line.at(i + 1) : QChar();
            if (commentDepth > 0) {
                if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    --commentDepth;
                    ++i;
                } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                    ++commentDepth;
                    ++i;
                }
            } else if (!quote.isNull()) {
                const QChar close = quote == QLatin1Char('[') ? QLatin1Char(']') : quote;
                if (c == close) {
                    if (next == close)
                        ++i; // doubled: part of the text
                    else
                        quote = QChar();
                }
            } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
                // Nothing after "--" is examined, so the apostrophe in "-- don't" opens no quote.
                // The text still reaches the batch below.
                break; // the rest of the line is a comment
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                commentDepth = 1;
                ++i;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
                quote = c;
            }
        }
        current += line;
        if (li + 1 < lines.size())
            current += QLatin1Char('\n');
    }
    flush();
    return batches;
}

QStringList SplitSqlStatements(const QString &batch)
{
    QStringList statements;
    QString current;
    QStringList words; // the words of the statement so far, upper case, outside quotes and comments
    QString word;
    bool meaningful = false; // the statement holds more than blanks and comments
    auto endWord = [&]() {
        if (!word.isEmpty())
            words << word.toUpper();
        word.clear();
    };
    auto inTrigger = [&]() {
        // CREATE [TEMP|TEMPORARY] TRIGGER ... runs to "END;"
        int i = 0;
        // value() gives an empty string past the end of the list, so a short statement simply
        // fails the comparisons.
        if (words.value(i) != QLatin1String("CREATE"))
            return false;
        ++i;
        if (words.value(i) == QLatin1String("TEMP") || words.value(i) == QLatin1String("TEMPORARY"))
            ++i;
        // In "CREATE TRIGGER t ... BEGIN DELETE FROM a; END;" the last word at the first ";" is A,
        // so the text runs on; at the second it is END, so the statement is complete.
        return words.value(i) == QLatin1String("TRIGGER") && words.last() != QLatin1String("END");
    };

    const int n = batch.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = batch.at(i);
        const QChar next = i + 1 < n ? batch.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            endWord();
            const int eol = batch.indexOf(QLatin1Char('\n'), i);
            const int stop = eol < 0 ? n : eol;
            current += batch.mid(i, stop - i);
            // The loop's ++i then lands on stop, here the line end, which is copied like any other
            // character.
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            endWord();
            const int close = batch.indexOf(QLatin1String("*/"), i + 2);
            const int stop = close < 0 ? n : close + 2;
            current += batch.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') ||
            c == QLatin1Char('`')) {
            endWord();
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            for (; j < n; ++j) {
                // A doubled quote is text and is stepped over as a pair, but a "]" closes at once
                // even when another follows.
                if (batch.at(j) == close) {
                    if (j + 1 < n && batch.at(j + 1) == close && close != QLatin1Char(']'))
                        ++j;
                    else
                        break;
                }
            }
            // When the quote is never closed, j has reached n and j + 1 would lie past the end.
            const int stop = qMin(j + 1, n);
            current += batch.mid(i, stop - i);
            meaningful = true;
            // The placeholder keeps quoted text from passing for a keyword: after SELECT "END" in
            // a trigger body the last word is not END.
            words << QStringLiteral("''");
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char(';')) {
            endWord();
            if (!words.isEmpty() && inTrigger()) {
                current += c;
                continue;
            }
            // The ";" is not part of the result. Comments ahead of a statement stay in its text;
            // comments alone are dropped.
            if (meaningful)
                statements << current.trimmed();
            current.clear();
            words.clear();
            meaningful = false;
            continue;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            word += c;
        else
            endWord();
        if (!c.isSpace())
            meaningful = true;
        current += c;
    }
    endWord();
    // The last statement needs no ";" after it.
    if (meaningful)
        statements << current.trimmed();
    return statements;
}
