// Export of a list view to the spreadsheet: every item in list order, the columns from firstColumn
// on in column order, written as a new workbook in the user's temporary folder and opened with the
// program the user has for it.
#pragma once

#include "review/SheetExport.h"
#include "util/Result.h"

#include <QString>

#include <functional>

class TztListView;

// The list as a sheet. Right-aligned columns become numbers (blanks trimmed; empty 0; the number read
// with the dots dropped in the user's locale; -1 when it is none); other sub-items are trimmed; the
// caption stays as it is, or becomes the image name of the item's state index when imageNames
// (separated by ";") has one. With linkColumn >= 0 each row links its first cell to linkPrefix (with
// "://" added when it has none) + the row's sub-item at linkColumn.
SheetTable ListViewSheet(const TztListView &list, int firstColumn, QString linkPrefix, int linkColumn,
                         const QString &imageNames);

// Opens a file with the program the user has for it; false when none could be started.
using FileOpener = std::function<bool(const QString &path)>;
bool OpenWithShell(const QString &path);

// Writes the sheet of the list into a new workbook and opens it. The workbook's path; empty when the
// list has no items or no exported column (nothing is written or opened); a failure with the reason
// when the workbook could not be written (nothing is left behind) or opened (it stays, named in the
// text).
Result<QString> ListViewToExcel(const TztListView &list, int firstColumn, const QString &linkPrefix,
                                int linkColumn, const QString &imageNames,
                                const FileOpener &open = OpenWithShell);
