// The program folder, replaceable in tests and by the demo.
#pragma once

#include <QString>

namespace AppPaths {

// Folder of the program file with a trailing "/"; the override when one is set.
QString programFolder();

// An empty folder restores the folder of the program file.
void setProgramFolder(const QString &folder);

// A folder with exactly one trailing delimiter.
QString withTrailingDelimiter(const QString &folder);

} // namespace AppPaths
