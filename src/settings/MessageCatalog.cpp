#include "MessageCatalog.h"

#include "util/IniFile.h"
#include "util/TextUtils.h"

#include <QStringList>

#include <algorithm>

namespace {

const QLatin1String kPart("%s");
// A part may itself be a sentence with parts ("...: Connection refused: <address>"); deeper than this
// it is left as it is.
constexpr int kMaxDepth = 4;
// A key of only parts and punctuation would fit any text; it needs this many characters of its own.
constexpr qsizetype kMinFixedChars = 3;

} // namespace

MessageCatalog MessageCatalog::fromFiles(const QList<const IniDocument *> &files)
{
    QHash<QString, QString> merged;
    for (const IniDocument *file : files)
        if (file && file->isLoaded())
            merged.insert(file->section(QStringLiteral("Messages")));
    MessageCatalog catalog;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        if (!it.value().trimmed().isEmpty())
            catalog.add(it.key(), it.value().trimmed());
    std::stable_sort(catalog.FTemplates.begin(), catalog.FTemplates.end(),
                     [](const Template &a, const Template &b) { return a.fixedChars > b.fixedChars; });
    return catalog;
}

void MessageCatalog::add(const QString &foldedKey, const QString &value)
{
    if (!foldedKey.contains(kPart)) {
        FExact.insert(foldedKey, value);
        return;
    }
    const QStringList fixed = foldedKey.split(kPart);
    Template t;
    t.value = value;
    QString pattern;
    for (qsizetype i = 0; i < fixed.size(); ++i) {
        QString text = fixed.at(i);
        t.fixedChars += text.size();
        // A part at the end may be empty ("Client-DB Last update: " of a database never updated),
        // and the blank before it then ends the line, which is trimmed.
        const bool lastPartFollows = i + 2 == fixed.size() && fixed.last().isEmpty();
        if (lastPartFollows)
            while (text.endsWith(u' '))
                text.chop(1);
        if (i == 0)
            t.prefix = text;
        if (text.size() > t.needle.size())
            t.needle = text;
        pattern += QRegularExpression::escape(text);
        if (lastPartFollows && text.size() < fixed.at(i).size())
            pattern += QStringLiteral(" *");
        // The last part takes the rest; the ones before it as little as they can.
        if (i + 1 < fixed.size())
            pattern += i + 2 < fixed.size() ? QStringLiteral("(.+?)")
                       : lastPartFollows    ? QStringLiteral("(.*)")
                                            : QStringLiteral("(.+)");
    }
    if (t.fixedChars < kMinFixedChars)
        return;
    t.pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                   QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::DotMatchesEverythingOption);
    FTemplates << t;
}

QString MessageCatalog::translate(const QString &text) const
{
    if (isEmpty() || text.isEmpty())
        return text;
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = translateLine(line, 0);
    return lines.join(u'\n');
}

QString MessageCatalog::translateLine(const QString &line, int depth) const
{
    // Blanks around a line (an indented memo line, a line break's CR) stay around its translation.
    // A part without a letter (a number, an ID, a time) is data; numbered messages share the section.
    const QString core = line.trimmed();
    if (depth > kMaxDepth || std::none_of(core.cbegin(), core.cend(), [](QChar c) { return c.isLetter(); }))
        return line;
    const qsizetype lead = line.indexOf(core);
    // A text that starts as a sentence ("No connection ...") still does in translation, also where
    // the key is the core's lower-case cause ("no connection ...") that other texts embed.
    const bool sentence = core.front().isUpper();
    const auto wrap = [&](const QString &translated) {
        QString out = line.left(lead);
        out += sentence ? UpperFirst(translated) : translated;
        out += line.mid(lead + core.size());
        return out;
    };
    if (const auto exact = FExact.constFind(core.toLower()); exact != FExact.constEnd())
        return wrap(exact.value());
    for (const Template &t : FTemplates) {
        // A line without the key's own texts is not matched at all: a check says thousands of lines,
        // each tried against every key.
        if (!core.startsWith(t.prefix, Qt::CaseInsensitive) || !core.contains(t.needle, Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch match = t.pattern.match(core);
        if (!match.hasMatch())
            continue;
        QString result = t.value;
        qsizetype from = 0;
        for (int part = 1; part <= match.lastCapturedIndex(); ++part) {
            const qsizetype at = result.indexOf(kPart, from);
            if (at < 0)
                break;
            const QString translated = translateLine(match.captured(part), depth + 1);
            result.replace(at, kPart.size(), translated);
            from = at + translated.size();
        }
        // The line's own blanks come back around it; an empty last part leaves none of its own.
        while (result.endsWith(u' '))
            result.chop(1);
        return wrap(result);
    }
    return line;
}
