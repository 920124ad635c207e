/*
 * Turns a SheetTable into an .xlsx file through libxlsxwriter and finds a free file name for it.
 * WriteWorkbook first settles what each column holds and how it looks, then sets the widths, then
 * writes the header and the rows from top to bottom, and last closes the book, which is when the
 * file is put together. That order matters because the library runs in constant memory mode and
 * can't go back to an earlier row. NewExportFile is independent of this: it claims a name by
 * creating an empty file under it.
 */
#include "review/SheetExport.h"

#include "platform/Platform.h"
#include "util/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {

// Excel's column width is in characters of its default font (Calibri 11, 7 pixels a digit); Arial 8
// takes about 5 pixels a character, plus the cell's padding.
double ColumnWidthFor(qsizetype characters)
{
    // 40 characters give 200 / 7 = 28.57, rounded up to 29, plus 2 = 31. An empty column still
    // gets 2, and 255 is the widest column Excel accepts.
    return std::min(255.0, std::ceil(double(characters) * 5.0 / 7.0) + 2.0);
}

// What a number cell shows with "#,##0.00" ("1,234.50").
qsizetype NumberTextLength(double value)
{
    // A fixed locale, because the length must match the number format and not the user's settings;
    // "1,234.50" counts 8.
    static const QLocale grouped(QLocale::English);
    return grouped.toString(value, 'f', 2).size();
}

// Owns the library's workbook, so that each early return in WriteWorkbook releases it. Closing
// also writes the file, so even a failed run can leave one at the path.
class Workbook
{
public:
    explicit Workbook(const QString &path, const QString &tempFolder)
        : FTempFolder(QFile::encodeName(tempFolder))
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        // The option is a bare pointer, so the bytes are held in a member; the destructor closes
        // the book before members are destroyed.
        options.tmpdir = FTempFolder.data();
        // Gives null on failure, so get() has to be checked before anything is added to the book.
        FBook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    }
    ~Workbook()
    {
        if (FBook)
            workbook_close(FBook);
    }
    // Two owners would close, and so free, the same book twice.
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    lxw_workbook *get() const { return FBook; }
    // Reports the error the destructor would have to drop. The library frees the book even when
    // closing fails, hence the null, which keeps the destructor from closing it again.
    lxw_error close()
    {
        const lxw_error error = workbook_close(FBook);
        FBook = nullptr;
        return error;
    }

private:
    QByteArray FTempFolder;
    lxw_workbook *FBook = nullptr;
};

// What a left-aligned or centred column holds when every cell that is not empty is of one kind: whole
// numbers (IDs) or dates as the lists show them. Such a column is written as numbers or dates, so that
// a spreadsheet sorts and filters it as such; anything else stays text.
enum class ColumnKind
{
    Text,
    Integer,
    DateTime, // "yyyy.MM.dd hh:mm"
    Date      // "yyyy.MM.dd"
};

// Used both to parse and to compare lengths, which works because each pattern is exactly as long
// as the text it describes: 16 characters here, 10 for the date alone.
const QString kDateTimeText = QStringLiteral("yyyy.MM.dd hh:mm");
const QString kDateText = QStringLiteral("yyyy.MM.dd");

ColumnKind KindOf(const QString &text)
{
    // At most 15 digits, as many as a spreadsheet number keeps exactly; a longer ID stays text and
    // loses no digit.
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,15}$"));
    if (integer.match(text).hasMatch())
        return ColumnKind::Integer;
    if (text.size() == kDateTimeText.size() && QDateTime::fromString(text, kDateTimeText).isValid())
        return ColumnKind::DateTime;
    // The right length isn't enough: "2024.13.01" has 10 characters but no valid month, so it is
    // text.
    if (text.size() == kDateText.size() && QDate::fromString(text, kDateText).isValid())
        return ColumnKind::Date;
    return ColumnKind::Text;
}

// The first cell that isn't empty sets the kind, and one that differs makes the whole column text:
// "12", "", "7" is Integer, "12", "2024.03.05" is Text, and so is a mix of dates with and without
// a time. A column of empty cells is Text. Each row must have a cell at this column.
ColumnKind ColumnKindOf(const SheetTable &table, int column)
{
    std::optional<ColumnKind> kind;
    for (const QList<SheetCell> &row : table.rows) {
        const QString &text = row.at(column).text;
        if (text.isEmpty())
            continue;
        const ColumnKind cell = KindOf(text);
        if (cell == ColumnKind::Text || (kind && *kind != cell))
            return ColumnKind::Text;
        kind = cell;
    }
    return kind.value_or(ColumnKind::Text);
}

// The text must already have been recognised by KindOf as this kind; it isn't checked again.
lxw_datetime SheetDateTime(const QString &text, ColumnKind kind)
{
    const QDateTime at = kind == ColumnKind::Date ? QDate::fromString(text, kDateText).startOfDay()
                                                  : QDateTime::fromString(text, kDateTimeText);
    return lxw_datetime{at.date().year(), at.date().month(),  at.date().day(),
                        at.time().hour(), at.time().minute(), 0.0};
}

Failure WriteFailure(lxw_error error)
{
    return Failure{QString::fromUtf8(lxw_strerror(error))};
}

} // namespace

// Columns count from 1, and there is no digit for zero, hence the n - 1 in both steps. For 28, 27
// % 26 = 1 gives B and 27 / 26 = 1 goes on to give A: "AB", or "AB3" with row 3. A column below 1
// gives no letters.
QString ExcelCellName(int row, int column, bool withRow)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return withRow ? letters + QString::number(row) : letters;
}

// Each row needs at least as many cells as there are captions; alignments and links may be
// shorter, and then mean left-aligned and not linked. The first error ends the export.
Status WriteWorkbook(const SheetTable &table, const QString &path)
{
    // The workbook's numbers (cells, dates, column widths) are written through printf: in the file
    // format's own form whatever the user's locale ("22.71", never "22,71").
    const platform::CNumbersOnThisThread fileNumbers;
    // Declared after fileNumbers and therefore destroyed before it, so a close by the destructor
    // still writes its numbers in the file's form.
    Workbook book(path, QDir::tempPath());
    if (!book.get())
        return Failure{QStringLiteral("The workbook could not be created.")};
    lxw_worksheet *sheet = workbook_add_worksheet(book.get(), "Export");
    if (!sheet)
        return Failure{QStringLiteral("The worksheet could not be created.")};

    // A new format per call, owned by the book. Sharing one would let a later setting change every
    // cell that uses it.
    const auto font = [&book] {
        lxw_format *format = workbook_add_format(book.get());
        format_set_font_name(format, "Arial");
        format_set_font_size(format, 8);
        return format;
    };
    lxw_format *plain = font();
    lxw_format *right = font();
    format_set_align(right, LXW_ALIGN_RIGHT);
    format_set_num_format(right, "#,##0.00");
    lxw_format *centre = font();
    format_set_align(centre, LXW_ALIGN_CENTER);
    lxw_format *link = font();
    format_set_font_color(link, LXW_COLOR_BLUE);
    format_set_underline(link, LXW_UNDERLINE_SINGLE);
    lxw_format *header = font();
    format_set_bold(header);

    const int columns = int(table.captions.size());
    // Right-aligned columns and a linked first column aren't examined; Text for them only means
    // that no typed format is needed.
    QList<ColumnKind> kinds;
    for (int c = 0; c < columns; ++c)
        kinds << (table.alignments.value(c, SheetAlign::Left) == SheetAlign::Right ||
                          (c == 0 && !table.links.isEmpty())
                      ? ColumnKind::Text
                      : ColumnKindOf(table, c));
    // Numbers and dates keep their column's alignment and show as the list showed them.
    const auto typedFormat = [&](int column) -> lxw_format * {
        if (kinds.at(column) == ColumnKind::Text)
            return nullptr;
        lxw_format *format = font();
        format_set_align(format, table.alignments.value(column, SheetAlign::Left) == SheetAlign::Center
                                     ? LXW_ALIGN_CENTER
                                     : LXW_ALIGN_LEFT);
        // "0" shows an ID without grouping. In a spreadsheet format mm is the month, but the
        // minutes when it follows hh.
        format_set_num_format(format, kinds.at(column) == ColumnKind::Integer ? "0"
                                      : kinds.at(column) == ColumnKind::Date  ? "yyyy.mm.dd"
                                                                              : "yyyy.mm.dd hh:mm");
        return format;
    };
    QList<lxw_format *> typed;
    for (int c = 0; c < columns; ++c)
        typed << typedFormat(c);
    const auto formatOf = [&](int column) {
        switch (table.alignments.value(column, SheetAlign::Left)) {
        case SheetAlign::Right:
            return right;
        case SheetAlign::Center:
            return centre;
        case SheetAlign::Left:
            break;
        }
        return plain;
    };

    // Widths first: rows leave memory as they are written.
    for (int c = 0; c < columns; ++c) {
        qsizetype widest = table.captions.at(c).size();
        for (const QList<SheetCell> &row : table.rows) {
            const SheetCell &cell = row.at(c);
            // A number is measured as its cell will show it: 1234.5 counts 8 characters, not 6.
            widest = std::max(widest, cell.number ? NumberTextLength(*cell.number) : cell.text.size());
        }
        if (lxw_error error =
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), ColumnWidthFor(widest), plain))
            return WriteFailure(error);
    }

    for (int c = 0; c < columns; ++c)
        if (lxw_error error = worksheet_write_string(sheet, 0, lxw_col_t(c),
                                                     table.captions.at(c).toUtf8().constData(), header))
            return WriteFailure(error);
    for (int r = 0; r < table.rows.size(); ++r) {
        const QList<SheetCell> &row = table.rows.at(r);
        // Row 0 holds the header, so table row 0 goes to sheet row 1.
        const auto sheetRow = lxw_row_t(r + 1);
        for (int c = 0; c < columns; ++c) {
            const SheetCell &cell = row.at(c);
            const QByteArray text = cell.text.toUtf8();
            lxw_error error = LXW_NO_ERROR;
            // A link wins over the cell's number or kind. An empty cell in a typed column falls
            // through to the last branch and stays blank instead of becoming 0 or a date.
            if (c == 0 && r < table.links.size() && !table.links.at(r).isEmpty())
                // The link's screen tip and shown text are the cell's own text.
                error = worksheet_write_url_opt(sheet, sheetRow, 0, table.links.at(r).toUtf8().constData(),
                                                link, text.constData(), text.constData());
            else if (cell.number)
                error = worksheet_write_number(sheet, sheetRow, lxw_col_t(c), *cell.number, formatOf(c));
            else if (kinds.at(c) == ColumnKind::Integer && !cell.text.isEmpty())
                error =
                    worksheet_write_number(sheet, sheetRow, lxw_col_t(c), cell.text.toDouble(), typed.at(c));
            else if (kinds.at(c) != ColumnKind::Text && !cell.text.isEmpty()) {
                lxw_datetime at = SheetDateTime(cell.text, kinds.at(c));
                error = worksheet_write_datetime(sheet, sheetRow, lxw_col_t(c), &at, typed.at(c));
            } else
                error = worksheet_write_string(sheet, sheetRow, lxw_col_t(c), text.constData(), formatOf(c));
            // A single refused cell, such as a text beyond Excel's 32,767 characters, fails the
            // whole export.
            if (error)
                return WriteFailure(error);
        }
    }

    // The header stays in view and filters its columns.
    worksheet_freeze_panes(sheet, 1, 0);
    // Without columns, columns - 1 would wrap around in the unsigned column type. The last row is
    // rows.size() because of the header: 3 rows fill sheet rows 0 to 3.
    if (columns > 0)
        worksheet_autofilter(sheet, 0, 0, lxw_row_t(table.rows.size()), lxw_col_t(columns - 1));
    // Letter where the locale measures in inches, else A4.
    worksheet_set_paper(sheet, QLocale().measurementSystem() == QLocale::ImperialUSSystem ? 1 : 9);
    // The margins are inches in the order left, right, top, bottom; the print is fitted to one
    // page across and up to 1000 down.
    worksheet_set_landscape(sheet);
    worksheet_set_margins(sheet, 0.2, 0.2, 1.0, 0.4);
    worksheet_fit_to_pages(sheet, 1, 1000);
    // Closed here and not left to the destructor, since errors in assembling the file, such as a
    // full disk, only show now.
    if (lxw_error error = book.close())
        return WriteFailure(error);
    return {};
}

// The returned file exists and is empty, so another export can't take the same name.
Result<QString> NewExportFile(const QString &folder)
{
    // Hyphens in the time too, because Windows allows no colon in a file name.
    const QString stem = QDir(folder).filePath(QStringLiteral("Export ") +
                                               Clock::now().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    for (int n = 1; n < 1000; ++n) {
        // The first try has no number, the next ones end in " (2)", " (3)" and so on up to "
        // (999)".
        const QString path = stem + (n == 1 ? QString() : QStringLiteral(" (") + QString::number(n) + u')') +
                             QStringLiteral(".xlsx");
        QFile file(path);
        // NewOnly: created here, never an earlier export opened.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // When the file doesn't exist, the name wasn't the obstacle but, say, a missing folder or
        // right, and further numbers would fail alike.
        if (!file.exists())
            return Failure{file.errorString()};
    }
    return Failure{QStringLiteral("No free file name for the export in ") + folder};
}
