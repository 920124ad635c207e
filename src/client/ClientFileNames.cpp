/*
 * Decides whether a file name from the update list may be used, and turns an accepted one into a
 * path below the client folder or into the command lines that swap the file in later. The name
 * check comes first: the path and batch functions take the name as it is and refuse nothing
 * themselves. The swap lines depend on one test, whether a name is plain, which settles both the
 * quoting and the form of the labels. The lines stay Unicode text until they are encoded together
 * for the batch file. No state is kept between calls.
 */
#include "client/ClientFileNames.h"

#include "platform/Platform.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// ASCII only, on purpose: QChar's own letter test would also take letters such as "ä". Blanks and
// folder delimiters are not plain either, so a name in a subfolder is quoted.
bool isPlainChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'-' || u == u'_';
}

bool isPlainName(const QString &id)
{
    for (QChar c : id)
        if (!isPlainChar(c))
            return false;
    return !id.isEmpty();
}

// The stem ends at the first dot and is trimmed, so "nul .tar.gz" gives "NUL". COM and LPT need
// exactly one digit after them: "com1.log" is a device, "com10" is not.
bool isDeviceName(const QString &segment)
{
    // The device names count with any extension ("nul.txt" is the device too).
    const QString stem = segment.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem.at(3) >= u'0' && stem.at(3) <= u'9';
}

// Text for a batch line: "%" would start a variable.
QString batchText(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'%', QLatin1String("%%"));
    return escaped;
}

// cmd can read "/" as the start of a switch, so folders are parted by "\" here, the reverse of
// ClientFilePath.
QString batchPath(const QString &id)
{
    QString path = id;
    path.replace(u'/', u'\\');
    return batchText(path);
}

// A label that cmd reads whole: the plain name as it is, anything else reduced to plain characters
// and made unique by a digest of the name.
QString labelOf(const QString &id)
{
    if (isPlainName(id))
        return id;
    QString safe;
    for (QChar c : id)
        safe += isPlainChar(c) ? c : u'_';
    // Without the digest "a/b" and "a b" would both become "a_b", and a goto could land in the
    // other file's lines.
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex().left(8);
    return safe + u'_' + QString::fromLatin1(digest);
}

} // namespace

QString RefusedClientFileName(const QString &id)
{
    if (id.trimmed().isEmpty())
        return QStringLiteral("the name is empty");
    // A surrogate without its other half has no UTF-8 form: neither a file system nor the batch
    // can hold it.
    if (!id.isValidUtf16())
        return QStringLiteral("it is not valid text (half of a character)");
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return QStringLiteral("it holds a control character");
        // Refusing ":" also rules out drives ("C:x.dll") and alternate data streams.
        if (QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("it holds a character Windows does not allow in names (%1)").arg(c);
    }
    if (id.startsWith(u'\\') || id.startsWith(u'/'))
        return QStringLiteral("it is an absolute path");
    QString path = id;
    path.replace(u'\\', u'/');
    for (const QString &segment : path.split(u'/')) {
        // Doubled and trailing delimiters end here: "a//b" and "a/" both give an empty segment.
        if (segment.isEmpty())
            return QStringLiteral("it holds an empty folder name");
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("it leaves the client folder");
        // Windows drops such endings, so "a.dll." would reach the file "a.dll" under a name that
        // looks different.
        if (segment.endsWith(u' ') || segment.endsWith(u'.'))
            return QStringLiteral("a part of it ends in a blank or dot");
        if (isDeviceName(segment))
            return QStringLiteral("it names a device");
    }
    return QString();
}

QString ClientFilePath(const QString &folder, const QString &id)
{
    QString path = id;
    path.replace(u'\\', u'/');
    return folder + path;
}

QStringList UpdateBatchHeader(bool waitsForKey)
{
    if (!waitsForKey)
        return {QStringLiteral("@echo off")};
    return {QStringLiteral("@echo off"), QStringLiteral("@echo ...Kopiervorgang starten?"),
            QStringLiteral("pause")};
}

// Testing the id is enough, since the fixed text and the labels are ASCII.
bool BatchCanCarry(const QString &id, unsigned codePage)
{
    return platform::encodeInCodePage(id.toStdString(), codePage).has_value();
}

std::optional<QByteArray> UpdateBatchText(const QStringList &lines, unsigned codePage)
{
    QByteArray text;
    for (const QString &line : lines) {
        const std::optional<std::string> encoded = platform::encodeInCodePage(line.toStdString(), codePage);
        // One line that cannot be encoded discards the whole batch; a replacement character would
        // name another file.
        if (!encoded)
            return std::nullopt;
        text += QByteArray::fromStdString(*encoded) + "\r\n";
    }
    return text;
}

// ClientUpdater::CleanLeftovers recognises its own ".upd" files by the second line, the copy, so
// its position and exact text must stay. A failed copy reaches "goto :eof", which ends the whole
// batch: the files after it are not swapped.
QStringList UpdateBatchLines(const QString &id, bool waitsForKey)
{
    const QString label = labelOf(id);
    // Plain names stay unquoted, as the batch has always had them.
    const bool plain = isPlainName(id);
    const QString quote = plain ? QString() : QStringLiteral("\"");
    const QString path = plain ? id : batchPath(id);
    QString bare = id;
    bare.replace(u'/', u'\\');
    // rename takes no folder in its second argument: "a/b c.dll" gives rename "a\b c.dll" "b
    // c.dll.bak".
    bare = plain ? id : batchText(bare.section(u'\\', -1));
    QStringList lines{QStringLiteral("rename ") + quote + path + quote + u' ' + quote + bare +
                          QStringLiteral(".bak") + quote,
                      QStringLiteral("copy ") + quote + path + QStringLiteral(".upd") + quote + u' ' + quote +
                          path + quote + QStringLiteral(" /Y"),
                      QStringLiteral("if errorlevel 1 goto err_") + label,
                      QStringLiteral("goto ok_") + label,
                      QStringLiteral(":err_") + label,
                      QStringLiteral("@Echo Datei \"") + path +
                          QStringLiteral("\" konnte nicht ersetzt werden."),
                      QStringLiteral("goto :eof"),
                      QStringLiteral(":ok_") + label,
                      QStringLiteral("@echo ...Datei \"") + path + QStringLiteral("\" wurde aktualisiert")};
    if (waitsForKey)
        lines << QStringLiteral("pause");
    return lines;
}
