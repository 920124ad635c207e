// The spreadsheet export without widgets: a table of captions, column alignments, cells and row links,
// written as a real .xlsx workbook (sheet "Export", the header row, the data block, right-aligned
// columns as numbers with "#,##0.00", centred columns, a hyperlink on each row's first cell, Arial 8,
// landscape, margins 0.2/0.2/1.0/0.4 inch, one page wide and at most 1000 tall, column widths fitted
// to the contents). Other columns whose cells are all whole numbers, or all dates as the lists show
// them ("yyyy.MM.dd hh:mm", "yyyy.MM.dd"), are written as numbers or dates in the same look; the
// header is bold, frozen and filters; the paper is A4, or Letter where the locale measures in inches.
#pragma once

#include "util/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class SheetAlign
{
    Left,
    Right, // cells are numbers, shown with "#,##0.00"
    Center,
};

struct SheetCell
{
    QString text;
    std::optional<double> number; // set: the cell is this number, not the text
};

struct SheetTable
{
    QStringList captions;         // worksheet row 1
    QList<SheetAlign> alignments; // one per caption
    QList<QList<SheetCell>> rows; // each as long as captions
    QStringList links;            // empty, or one address per row for its first cell
};

// The A1-style name of a cell: the column number (from 1) in bijective base 26 (1 A, 26 Z, 27 AA,
// 703 AAA), followed by the row number when withRow is set.
QString ExcelCellName(int row, int column, bool withRow);

// Writes the table into a new workbook at the path (an existing file there is replaced).
Status WriteWorkbook(const SheetTable &table, const QString &path);

// A new, empty file in the folder for the next export, named after the moment, that no earlier
// export has: "Export 2026-12-13 15-04-05.xlsx", then " (2)", " (3)", ... when that name is taken.
Result<QString> NewExportFile(const QString &folder);
