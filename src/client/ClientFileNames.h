// The names of client files as the update service gives them (a record's `id`), checked before
// anything is written, and the swap batch's lines for a file.
#pragma once

#include <QString>
#include <QStringList>

// Empty when the name may be used: a relative path inside the client folder ("\" or "/" between
// folders) that Windows can hold and a batch can carry. Otherwise why it is refused: an absolute
// path, a drive, a "." or ".." segment, a device name (CON, NUL, COM1, ...), a character Windows
// forbids in names or a control character, a segment ending in a blank or dot, or a character
// outside ASCII (the command interpreter reads the batch in the console's code page, which differs
// between machines, so nothing else reaches it unchanged).
QString RefusedClientFileName(const QString &id);

// The path of the name below the folder (which ends with a delimiter), with "/" between folders.
QString ClientFilePath(const QString &folder, const QString &id);

// The three header lines of the swap batch.
QStringList UpdateBatchHeader();

// The ten lines that swap in one file, for a name RefusedClientFileName accepts. Plain names
// (letters, digits, ".", "-", "_" and no folder) give the lines exactly as the batch has always
// had them; other names are quoted, "%" is doubled, the rename target is the bare file name, and
// the labels carry a safe form of the name.
QStringList UpdateBatchLines(const QString &id);
