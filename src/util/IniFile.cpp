/*
 * Reads and edits INI files as a list of lines, so that a change to one key can be written back
 * with the surrounding lines in place. The reading functions go through lookup(), which reads the
 * file, finds the section body, then the key within it. The writing functions use the same search,
 * change the line list and hand it to writeIni() with the encoding and line end that readIni()
 * noted. IniDocument instead parses the lines once into nested hashes, and its load() has to apply
 * the same first-match rules as the line search.
 */
#include "IniFile.h"

#include "AppPaths.h"
#include "TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

// The file split into lines without their line ends, plus what writeIni() needs to put them back.
// The defaults describe a file that is missing or empty, so a newly created one gets UTF-8 and CR
// LF.
struct IniText
{
    QStringList lines;
    TextEncoding encoding = TextEncoding::Utf8;
    QString eol = QStringLiteral("\r\n");
    bool endsWithEol = true;
};

IniText readIni(const QString &file)
{
    IniText ini;
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return ini;
    const DecodedText decoded = decodeText(f.readAll());
    ini.encoding = decoded.encoding;
    const QString &text = decoded.text;
    if (text.isEmpty())
        return ini;
    const qsizetype firstLf = text.indexOf(u'\n');
    // The first line break decides for the whole file. Text without any LF counts as CR LF.
    ini.eol = (firstLf > 0 && text.at(firstLf - 1) == u'\r') || firstLf < 0 ? QStringLiteral("\r\n")
                                                                            : QStringLiteral("\n");
    // Splitting "a\n" gives "a" and an empty piece. That piece is no line of the file, so it is
    // dropped and remembered as endsWithEol.
    ini.endsWithEol = text.endsWith(u'\n');
    ini.lines = text.split(u'\n');
    if (ini.endsWithEol)
        ini.lines.removeLast();
    for (QString &line : ini.lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return ini;
}

bool writeIni(const QString &file, const IniText &ini)
{
    QString text = ini.lines.join(ini.eol);
    // Without the check for lines, erasing the only section would leave a lone line break instead
    // of an empty file.
    if (ini.endsWithEol && !ini.lines.isEmpty())
        text += ini.eol;
    // QSaveFile collects the text in a temporary file and replaces the target only in commit(),
    // which also fails when an earlier write did. The old file stays in place until then.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(encodeText(text, ini.encoding));
    return f.commit();
}

// Section name of a "[name]" line, or nothing for other lines.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    // Text behind the bracket is ignored, so "[a] x" names "a". Without a closing bracket the rest
    // of the line is the name.
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

struct KeyLine
{
    QString key;
    QString value;
};

// Splits at the first "=", so "a=b=c" is key "a" with value "b=c". A line without "=" is no key
// line.
std::optional<KeyLine> keyLine(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    QString value = line.mid(eq + 1).trimmed();
    // The size check keeps a lone quote character as a value. Only one pair goes, and blanks
    // inside the quotes stay because trimming came first.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return KeyLine{line.left(eq).trimmed(), value};
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first line of the first matching section's body, or -1.
qsizetype findSection(const IniText &ini, const QString &section)
{
    // Names are compared without their outer blanks, on both sides, as the profile functions do.
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < ini.lines.size(); ++i) {
        const auto name = sectionName(ini.lines.at(i));
        if (name && sameName(*name, wanted))
            return i + 1;
    }
    return -1;
}

// Index behind the section's last line: the next header or the end of the list. Any header ends
// the body, even one that repeats the same name.
qsizetype sectionEnd(const IniText &ini, qsizetype body)
{
    qsizetype i = body;
    while (i < ini.lines.size() && !sectionName(ini.lines.at(i)))
        ++i;
    return i;
}

// Searches only up to sectionEnd(), so a key in a later section of the same name is not found.
qsizetype findKey(const IniText &ini, qsizetype body, const QString &key)
{
    const qsizetype end = sectionEnd(ini, body);
    const QString wanted = key.trimmed();
    for (qsizetype i = body; i < end; ++i) {
        const auto kv = keyLine(ini.lines.at(i));
        if (kv && sameName(kv->key, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> lookup(const QString &file, const QString &section, const QString &key)
{
    const IniText ini = readIni(file);
    const qsizetype body = findSection(ini, section);
    if (body < 0)
        return std::nullopt;
    const qsizetype at = findKey(ini, body, key);
    if (at < 0)
        return std::nullopt;
    // findKey() returns only lines that keyLine() accepted, so the optional holds a value here.
    return keyLine(ini.lines.at(at))->value;
}

} // namespace

QString IniReadString(const QString &file, const QString &section, const QString &key, const QString &def)
{
    // The default stands in only for a missing section or key; a line "k=" gives an empty string.
    return lookup(file, section, key).value_or(def);
}

bool IniWriteString(const QString &file, const QString &section, const QString &key, const QString &value)
{
    IniText ini = readIni(file);
    const qsizetype body = findSection(ini, section);
    if (body < 0) {
        ini.lines << QLatin1Char('[') + section + QLatin1Char(']') << key + QLatin1Char('=') + value;
        // The file may have ended without a line break; the appended key line gets one.
        ini.endsWithEol = true;
        return writeIni(file, ini);
    }
    const qsizetype at = findKey(ini, body, key);
    if (at >= 0) {
        // Keeps the key's spelling from the file, not the caller's, but drops blanks around it and
        // any quotes around the old value.
        ini.lines[at] = keyLine(ini.lines.at(at))->key + QLatin1Char('=') + value;
        return writeIni(file, ini);
    }
    // A new key goes behind the section's last non-blank line, before any blank lines that part it
    // from the next section.
    qsizetype insertAt = sectionEnd(ini, body);
    while (insertAt > body && ini.lines.at(insertAt - 1).trimmed().isEmpty())
        --insertAt;
    ini.lines.insert(insertAt, key + QLatin1Char('=') + value);
    return writeIni(file, ini);
}

bool IniReadBool(const QString &file, const QString &section, const QString &key, bool def)
{
    // The comparison is case-sensitive: a stored "yes" or "1" reads as false, even when the
    // default is true.
    return IniReadString(file, section, key, def ? QStringLiteral("Yes") : QStringLiteral("No")) ==
           QLatin1String("Yes");
}

bool IniWriteBool(const QString &file, const QString &section, const QString &key, bool value)
{
    return IniWriteString(file, section, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

int IniReadInteger(const QString &file, const QString &section, const QString &key, int def)
{
    // Uses lookup() directly to tell a missing key from a stored text. toInt() rejects "12abc" and
    // numbers beyond the range of int, and both give the default.
    const auto text = lookup(file, section, key);
    if (!text)
        return def;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok ? value : def;
}

bool IniWriteInteger(const QString &file, const QString &section, const QString &key, int value)
{
    return IniWriteString(file, section, key, QString::number(value));
}

bool IniEraseSection(const QString &file, const QString &section)
{
    IniText ini = readIni(file);
    const qsizetype body = findSection(ini, section);
    if (body < 0)
        return true;
    // body - 1 is the header line. The end is exclusive, so blank lines before the next header go
    // too, while that header stays.
    ini.lines.erase(ini.lines.begin() + (body - 1), ini.lines.begin() + sectionEnd(ini, body));
    return writeIni(file, ini);
}

IniDocument IniDocument::load(const QString &file)
{
    IniDocument doc;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return doc;
    const IniText ini = readIni(file);
    doc.FLoaded = true;
    // Points into FSections, where inserting a section may move the entries. That is harmless only
    // because each insertion also replaces this pointer. It is null before the first header and
    // inside a repeated section, whose lines are skipped.
    QHash<QString, QString> *current = nullptr;
    for (const QString &line : ini.lines) {
        if (const auto name = sectionName(line)) {
            // The first section of a name wins, as the profile functions read it.
            const QString folded = name->toLower();
            current = doc.FSections.contains(folded) ? nullptr : &doc.FSections[folded];
            continue;
        }
        if (!current)
            continue;
        if (const auto kv = keyLine(line)) {
            const QString key = kv->key.toLower();
            // insert() would replace an earlier value, and then the last key of a name would win.
            if (!current->contains(key))
                current->insert(key, kv->value);
        }
    }
    return doc;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    // Trimmed and folded exactly as load() stores the names; a different folding here would miss
    // entries.
    const auto s = FSections.constFind(section.trimmed().toLower());
    if (s == FSections.constEnd())
        return std::nullopt;
    const auto v = s->constFind(key.trimmed().toLower());
    if (v == s->constEnd())
        return std::nullopt;
    return v.value();
}

QStringList IniDocument::values() const
{
    // The order follows the hashes, not the file.
    QStringList all;
    for (const auto &section : FSections)
        for (const QString &value : section)
            all << value;
    return all;
}

QHash<QString, QString> IniDocument::section(const QString &section) const
{
    return FSections.value(section.trimmed().toLower());
}

QString IniFileNearExe(const QString &file)
{
    if (file.isEmpty())
        return file;
    // Only the name part of the given path is used, and it is appended directly, so the folder
    // text has to end with a separator.
    const QString nearExe = AppPaths::programFolder() + QFileInfo(file).fileName();
    return QFileInfo::exists(nearExe) ? nearExe : file;
}

QString ReadIniNearExe(const QString &file, const QString &section, const QString &key, const QString &def)
{
    return IniReadString(IniFileNearExe(file), section, key, def);
}
