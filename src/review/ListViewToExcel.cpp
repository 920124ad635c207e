/*
 * Turns a list view into a table of captions, alignments, cells and optional row links, then saves
 * that table as a workbook and opens it. ListViewToExcel drives the steps and stops at the first
 * one that fails. ListViewSheet only reads the list, so it can be used without touching the disk.
 * The opener is passed in, with OpenWithShell as the shell-based choice.
 */
#include "review/ListViewToExcel.h"

#include "platform/Platform.h"
#include "ui/TztListView.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>

SheetTable ListViewSheet(const TztListView &list, int firstColumn, QString linkPrefix, int linkColumn,
                         const QString &imageNames)
{
    SheetTable sheet;
    if (!linkPrefix.contains(QLatin1String("://")))
        linkPrefix += QLatin1String("://");
    QStringList names;
    if (!imageNames.isEmpty())
        TextToList(imageNames, names, QStringLiteral(";"));
    const int columns = list.columnCount() - firstColumn;
    // A sheet without rows is the sign for nothing to export; ListViewToExcel tests for it before
    // it creates a file.
    if (list.count() == 0 || columns <= 0 || firstColumn < 0)
        return sheet;

    const QTreeWidgetItem *head = list.headerItem();
    for (int c = firstColumn; c < list.columnCount(); ++c) {
        sheet.captions << head->text(c);
        const Qt::Alignment alignment = Qt::Alignment(head->textAlignment(c)) & Qt::AlignHorizontal_Mask;
        sheet.alignments << (alignment & Qt::AlignRight     ? SheetAlign::Right
                             : alignment & Qt::AlignHCenter ? SheetAlign::Center
                                                            : SheetAlign::Left);
    }
    sheet.rows.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) {
        const QTreeWidgetItem *item = list.item(i);
        QList<SheetCell> row;
        row.reserve(columns);
        for (int c = firstColumn; c < list.columnCount(); ++c) {
            SheetCell cell;
            if (c == 0) {
                const int state = TztListView::stateIndex(item);
                // With the names "new;old", state 1 gives "old", while state 2 or a negative state
                // falls back to the caption.
                cell.text = state >= 0 && state < names.size() ? names.at(state) : TztListView::caption(item);
            } else {
                // Items may have fewer sub-items than the list has columns: those cells are empty.
                cell.text = TztListView::subItem(item, c - 1).trimmed();
                // Alignments start at firstColumn, so the index is shifted: with firstColumn 2,
                // column 3 uses entry 1.
                if (sheet.alignments.at(c - firstColumn) == SheetAlign::Right)
                    cell.number = cell.text.isEmpty() ? 0.0 : TextToFloatDef(cell.text);
            }
            row << cell;
        }
        sheet.rows << row;
        // linkColumn counts sub-items, not columns: 2 means list column 3. Links holds either one
        // entry per row or none.
        if (linkColumn >= 0)
            sheet.links << linkPrefix + TztListView::subItem(item, linkColumn);
    }
    return sheet;
}

bool OpenWithShell(const QString &path)
{
    return platform::shellOpen(QDir::toNativeSeparators(path).toStdString());
}

Result<QString> ListViewToExcel(const TztListView &list, int firstColumn, const QString &linkPrefix,
                                int linkColumn, const QString &imageNames, const FileOpener &open)
{
    const SheetTable sheet = ListViewSheet(list, firstColumn, linkPrefix, linkColumn, imageNames);
    if (sheet.rows.isEmpty())
        return QString();
    const Result<QString> path = NewExportFile(QString::fromStdString(platform::tempFolder()));
    if (!path)
        return Failure{QStringLiteral("The export file could not be created: ") + path.error()};
    if (const Status written = WriteWorkbook(sheet, *path); !written) {
        // A partly written workbook is removed; once writing succeeded, a failure to open it
        // leaves the file in place.
        QFile::remove(*path);
        return Failure{QStringLiteral("The export could not be written to ") +
                       QDir::toNativeSeparators(*path) + QStringLiteral(": ") + written.error()};
    }
    if (!open(*path))
        return Failure{QStringLiteral("The export was saved as ") + QDir::toNativeSeparators(*path) +
                       QStringLiteral(", but no program could be started to open it.")};
    return path;
}
