// Exports a list of many rows (default 50,000 rows of 5 columns, one of them right-aligned numbers)
// the way the review windows do: the list read into the sheet table, then the .xlsx workbook written.
// Prints the time of each step, the workbook's size and the peak memory against the memory the
// filled list takes.
//   export_xlsx [rows]
#include "review/ListViewToExcel.h"
#include "review/SheetExport.h"
#include "ui/TztListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;

    TztListView list;
    list.addColumn(QStringLiteral("ID"), 80);
    list.addColumn(QStringLiteral("Type"), 40, Qt::AlignHCenter);
    list.addColumn(QStringLiteral("Description"), 300);
    list.addColumn(QStringLiteral("Amount"), 80, Qt::AlignRight);
    list.addColumn(QStringLiteral("Date"), 120);
    list.BeginUpdate();
    for (int i = 0; i < rows; ++i)
        list.addItem(QString::number(1000000 + i),
                     {QStringLiteral("T"), QStringLiteral("Änderung %1 an Tabelle Kunden & Aufträge").arg(i),
                      QStringLiteral("%1,%2").arg(i * 7).arg(i % 100, 2, 10, QLatin1Char('0')),
                      QStringLiteral("2024.03.%1 10:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
    list.EndUpdate();
    const double listMiB = peakMiB();

    QElapsedTimer timer;
    timer.start();
    const SheetTable sheet = ListViewSheet(list, 0, QStringLiteral("nebsvr://"), -1, QString());
    const double readMs = timer.nsecsElapsed() / 1e6;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    timer.restart();
    const Status written = WriteWorkbook(sheet, path);
    const double writeMs = timer.nsecsElapsed() / 1e6;
    if (!written) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(written.error()));
        return 1;
    }
    std::printf("export of %d rows x 5 columns: list read in %.0f ms, workbook written in %.0f ms "
                "(%.1f MiB); total %.2f s\n",
                rows, readMs, writeMs, QFileInfo(path).size() / 1048576.0, (readMs + writeMs) / 1000.0);
    std::printf("peak memory: %.0f MiB with the filled list, %.0f MiB after the export (+%.0f MiB)\n",
                listMiB, peakMiB(), peakMiB() - listMiB);
    return 0;
}
