/*
 * Lists the workstations the session reports, with their pending and failed counts, and marks
 * those that are behind. Each showing of the window starts a read, whose callback replaces FRows
 * and calls ShowRows to filter and build the list. A search only calls ShowRows again, so it works
 * on the rows of the last read. ShowRows takes its translations from FThread, which is why the
 * session is set in the constructor.
 */
#include "review/TfWorkstations.h"

#include "session/UpdateSession.h"
#include "ui/MessageBoxes.h"
#include "ui/TztListView.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QMenu>

TfWorkstations::TfWorkstations(SessionThread &session, QWidget *parent)
    : ReviewWindow("fWorkstations", QStringLiteral("Workstations"), parent),
      lvWorkstations(createList("lvWorkstations"))
{
    resize(1000, 437);
    setSession(session);
    lvWorkstations->addColumn(QStringLiteral("Computer"), 130);
    lvWorkstations->addColumn(QStringLiteral("State"), 90);
    lvWorkstations->addColumn(QStringLiteral("User"), 100);
    lvWorkstations->addColumn(QStringLiteral("Folder"), 200);
    lvWorkstations->addColumn(QStringLiteral("Release"), 70);
    lvWorkstations->addColumn(QStringLiteral("Client files"), 80, Qt::AlignRight);
    lvWorkstations->addColumn(QStringLiteral("SQL updates"), 80, Qt::AlignRight);
    lvWorkstations->addColumn(QStringLiteral("Failed"), 60, Qt::AlignRight);
    lvWorkstations->addColumn(QStringLiteral("Last run"), 120);
    lvWorkstations->addColumn(QStringLiteral("Result"), 250);
    // Counted from 0, these are Client files, SQL updates and Failed, the columns that hold
    // counts. The numbers have to move along when a column is added or moved before them.
    lvWorkstations->ztSortInteger = QStringLiteral("5;6;7");
    actExportExcel =
        addWindowAction("actExportExcel", QStringLiteral("Export Excel"), [this] { ExportList(); });
    pop->addAction(actExportExcel);
}

void TfWorkstations::showEvent(QShowEvent *event)
{
    ReviewWindow::showEvent(event);
    // Qt also sends a show event when the system restores a minimised window, so the rows may be
    // read again then too.
    LoadList();
}

void TfWorkstations::LoadList()
{
    ReadIntoList<Result<QList<WorkstationRow>>>(
        [](UpdateSession &session) { return session.workstations(); },
        [this](const Result<QList<WorkstationRow>> &rows) {
            // A failed read empties FRows, so that no outdated rows stay in the list behind the
            // message.
            FRows = rows ? rows.value() : QList<WorkstationRow>();
            ShowRows();
            if (!rows)
                MessageBoxes::showFailure(this, rows.error());
        });
}

void TfWorkstations::edSearchInvokeSearch()
{
    ShowRows();
}

void TfWorkstations::ShowRows()
{
    // Trimmed, so a search of nothing but blanks counts as empty and lists every row.
    const QString search = FoldAsciiLower(edSearch->text().trimmed());
    // A negative count is shown as a dash, which keeps it apart from a real zero: -1 gives "-", 0
    // gives "0".
    const auto count = [](int n) { return n < 0 ? QStringLiteral("-") : QString::number(n); };
    lvWorkstations->BeginUpdate();
    lvWorkstations->clear();
    for (const WorkstationRow &row : std::as_const(FRows)) {
        // A PC behind the others: an older release, or something pending or failed.
        const QString state = FThread->language().LngText(row.behind ? QStringLiteral("behind") : QStringLiteral("current"));
        // The order is that of the columns after Computer.
        const QStringList cells{state,
                                row.user,
                                row.folder,
                                row.clientRelease,
                                count(row.clientPending),
                                count(row.structurePending),
                                QString::number(row.structureFailed),
                                row.lastRun.toString(QStringLiteral("yyyy.MM.dd hh:mm")),
                                FThread->language().LngText(row.lastCommand + QStringLiteral(": ") + row.lastResult)};
        // The row is searched as it is displayed, its cells joined by blanks, so the state is
        // found by its translated word and a search may run across neighbouring cells, such as
        // computer and state.
        if (!search.isEmpty() && !FoldAsciiLower(row.computer + u' ' + cells.join(u' ')).contains(search))
            continue;
        QTreeWidgetItem *item = lvWorkstations->addItem(row.computer, cells);
        if (row.behind)
            TztListView::setStateIndex(item, 1);
    }
    lvWorkstations->EndUpdate();
    // Every caption and value in full.
    for (int c = 0; c < lvWorkstations->columnCount(); ++c)
        lvWorkstations->resizeColumnToContents(c);
}
