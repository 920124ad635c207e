/*
 * Lists the log rows that carry an error and lets the user search, ignore, delete and export them.
 * Init binds the session and fills the list: a read on the session puts the rows into FRows, and
 * ShowRows builds the list from them through the search. FRowsRead says whether FRows may be
 * reused. A filter change then only rebuilds the list, while ReadAgain and done clear the flag so
 * that the next LoadList goes back to the log. Ignoring and deleting both end in ReadAgain.
 */
#include "TfUpdateError.h"

#include "session/UpdateSession.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TztListView.h"
#include "util/DateKey.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

TfUpdateError::TfUpdateError(QWidget *parent)
    : ReviewWindow("fUpdateError", QStringLiteral("SQL Update Error"), parent), lvErr(createList("lvErr"))
{
    resize(763, 463);
    lvErr->addColumn(QStringLiteral("ID"), 150);
    lvErr->addColumn(QStringLiteral("Date"), 120);
    lvErr->addColumn(QStringLiteral("Description"), 220);
    lvErr->addColumn(QStringLiteral("Error"), 240);
    lvErr->header()->setStretchLastSection(true); // the error text takes the remaining width
    lvErr->ztSortInteger = QStringLiteral("0");

    actFilter = addWindowAction("actFilter", QStringLiteral("Filter"), [this] { actFilterExecute(); });
    actFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actFilterReset = addWindowAction("actFilterReset", QStringLiteral("Filter reset"),
                                     [this] { actFilterResetExecute(); });
    actIgnore = addWindowAction("actIgnore", QStringLiteral("Ignore error"), [this] { actIgnoreExecute(); });
    actIgnore->setProperty("imageIndex", 50); // an entry left out
    actDelete = addWindowAction("actDelete", QStringLiteral("Delete"), [this] { actDeleteExecute(); });
    // Del on the list deletes (after asking); in the search box it deletes a character.
    actDelete->setShortcut(QKeySequence(QKeySequence::Delete));
    actDelete->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut fires only for a focused widget that holds the action, so this line is
    // what makes Del work in the list.
    lvErr->addAction(actDelete);
    actExportExcel =
        addWindowAction("actExportExcel", QStringLiteral("Export Excel"), [this] { ExportList(); });
    pop->addAction(actFilter);
    pop->addAction(actFilterReset);
    pop->addSeparator();
    pop->addAction(actIgnore);
    pop->addAction(actDelete);
    pop->addSeparator();
    pop->addAction(actExportExcel);
}

void TfUpdateError::Init(SessionThread &session)
{
    setSession(session);
    LoadList();
}

bool TfUpdateError::qErrorFilterRecord(const ErrorLogRow &row) const
{
    return RecordContainsText(row.fieldTexts, edSearch->text());
}

void TfUpdateError::LoadList()
{
    if (FRowsRead) {
        ShowRows();
        return;
    }
    const bool reading = ReadIntoList<Result<QList<ErrorLogRow>>>(
        [](UpdateSession &session) { return session.errorLog(); },
        [this](const Result<QList<ErrorLogRow>> &rows) {
            // A failed read leaves the flag false: ShowRows then empties the list before the
            // message appears, and the next LoadList tries the read again.
            FRowsRead = rows.ok();
            if (rows)
                FRows = rows.value();
            ShowRows();
            if (!rows)
                MessageBoxes::show(this, EngineHost::Message::Error, rows.error());
        });
    // Without a read no callback comes to fill the list. FRowsRead is still false here, so this
    // call empties it.
    if (!reading)
        ShowRows();
}

void TfUpdateError::ShowRows()
{
    lvErr->BeginUpdate();
    lvErr->clear();
    // FRows may still hold the rows of an earlier read, so the flag decides whether they are
    // shown, not whether FRows is empty.
    if (FRowsRead)
        for (const ErrorLogRow &row : std::as_const(FRows))
            if (!FFiltered || qErrorFilterRecord(row))
                lvErr->addItem(
                    QString::number(row.id),
                    {FormatDateOrEmpty(QStringLiteral("yyyy.mm.dd"), false, row.doneAt), row.description, row.hash});
    lvErr->EndUpdate();
}

void TfUpdateError::actFilterExecute()
{
    // As in the pending window: the search box takes the focus, and an empty search lists everything.
    edSearch->setFocus();
    // Only the fact that a search is on is kept here. The text itself is read from the box at
    // every rebuild, so a list read again after a delete is filtered by what the box holds then.
    FFiltered = !edSearch->text().isEmpty();
    LoadList();
}

void TfUpdateError::actFilterResetExecute()
{
    edSearch->clear();
    FFiltered = false;
    LoadList();
}

void TfUpdateError::edSearchInvokeSearch()
{
    actFilterExecute();
}

void TfUpdateError::actIgnoreExecute()
{
    ChangeSelected([](UpdateSession &session, const QList<qint64> &ids) { return session.ignoreErrors(ids); },
                   [this] { ReadAgain(); });
}

void TfUpdateError::actDeleteExecute()
{
    // Deleting log rows cannot be undone: asked first, with how many.
    const qsizetype selected = SelectedIds().size();
    // Left before the question, so that nobody is asked about 0 rows or without a session to
    // delete them in.
    if (selected == 0 || !FThread)
        return;
    // The count in words ("1 row", "3 rows"); the box translates the question and its count.
    const QString rows =
        selected == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(selected);
    const QString question = QStringLiteral("Delete %1 from the update log?").arg(rows);
    // Only Yes goes on; every other answer leaves the log as it is.
    if (MessageBoxes::ask(this, EngineHost::Question::Other, question) != EngineHost::Answer::Yes)
        return;
    ChangeSelected(
        [](UpdateSession &session, const QList<qint64> &ids) { return session.deleteLogRows(ids); },
        [this] { ReadAgain(); });
}

void TfUpdateError::ReadAgain()
{
    // Has to come before LoadList, which would otherwise just show the old FRows again.
    FRowsRead = false;
    LoadList();
}

void TfUpdateError::done(int result)
{
    FRowsRead = false;
    ReviewWindow::done(result);
}
