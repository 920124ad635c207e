// The names of client files as the update service gives them (a record's `id`), checked before
// anything is written, and the swap batch's lines for a file.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Empty when the name may be used: a relative path inside the client folder ("\" or "/" between
// folders) that Windows can hold and a batch can carry. Otherwise why it is refused: an absolute
// path, a drive, a "." or ".." segment, a device name (CON, NUL, COM1, ...), a character Windows
// forbids in names or a control character, a segment ending in a blank or dot, or text that is not
// valid Unicode (half of a surrogate pair). Names outside ASCII are taken; only a file that has to wait
// for the swap batch needs a name the batch can carry (BatchCanCarry).
QString RefusedClientFileName(const QString &id);

// The path of the name below the folder (which ends with a delimiter), with "/" between folders.
QString ClientFilePath(const QString &folder, const QString &id);

// The header lines of the swap batch: "@echo off", then, for a batch that waits for the user, the
// question and a "pause" before anything is swapped. A batch for a run with no one at the screen
// (waitsForKey false) has no "pause" anywhere.
QStringList UpdateBatchHeader(bool waitsForKey = true);

// The ten lines that swap in one file (nine without the closing "pause"), for a name
// RefusedClientFileName accepts. Plain names (letters, digits, ".", "-", "_" and no folder) give the
// lines exactly as the batch has always had them; other names are quoted, "%" is doubled, the rename
// target is the bare file name, and the labels carry a safe form of the name.
QStringList UpdateBatchLines(const QString &id, bool waitsForKey = true);

// Whether the swap batch can name the file: the command interpreter reads a batch in the console's
// code page (platform::batchCodePage), so a name outside ASCII is written in that code page, and a
// name with a character the code page lacks cannot be carried.
bool BatchCanCarry(const QString &id, unsigned codePage);

// The batch file's bytes for its lines: CR LF after each line, each line in the code page; none when
// a line holds a character the code page lacks.
std::optional<QByteArray> UpdateBatchText(const QStringList &lines, unsigned codePage);
