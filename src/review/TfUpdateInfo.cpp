/*
 * Shows the pending update entries and lets the user search, ignore and export them or open the
 * SQL of one. Every fill goes through FillList, which asks the session for the entries under
 * FFilter and builds the list in the callback; no rows are kept, so each search and each reset
 * reads again. The public Init has to run first, as it stores the filter and the SQL viewer, sets
 * the session and starts the first fill.
 */
#include "TfUpdateInfo.h"

#include "review/TfSQLShow.h"
#include "session/UpdateSession.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TztListView.h"
#include "util/DateKey.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace {
// Meant for FormatDateOrEmpty: QDateTime::toString would take the first mm as minutes, not as the
// month.
const QString kDateFormat = QStringLiteral("yyyy.mm.dd hh:mm");
}

TfUpdateInfo::TfUpdateInfo(QWidget *parent)
    : ReviewWindow("fUpdateInfo", QStringLiteral("SQL Update Info"), parent), lvInfo(createList("lvInfo"))
{
    resize(927, 437);
    lvInfo->addColumn(QStringLiteral("ID"), 150);
    lvInfo->addColumn(QStringLiteral("Type"), 80);
    lvInfo->addColumn(QStringLiteral("Description"), 350);
    lvInfo->addColumn(QStringLiteral("Date source"), 150);
    lvInfo->addColumn(QStringLiteral("Date Log"), 150);
    lvInfo->ztSortInteger = QStringLiteral("0");
    // The item the signal carries is not used; actShowSQLExecute takes the list's selected item,
    // just as it does when the action is triggered.
    connect(lvInfo, &QTreeWidget::itemDoubleClicked, this, [this] { actShowSQLExecute(); });

    actIgnore = addWindowAction("actIgnore", QStringLiteral("Ignore"), [this] { actIgnoreExecute(); });

    actIgnore->setProperty("imageIndex", 50); // an entry left out
    actFilter = addWindowAction("actFilter", QStringLiteral("Filter"), [this] { actFilterExecute(); });
    actFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actFilterReset = addWindowAction("actFilterReset", QStringLiteral("Filter reset"),
                                     [this] { actFilterResetExecute(); });
    actExportExcel =
        addWindowAction("actExportExcel", QStringLiteral("Export Excel"), [this] { ExportList(); });
    actShowSQL = addWindowAction("actShowSQL", QStringLiteral("Show SQL "), [this] { actShowSQLExecute(); });
    actShowSQL->setProperty("imageIndex", 51); // the SQL of an entry
    pop->addAction(actIgnore);
    pop->addSeparator();
    pop->addAction(actFilter);
    pop->addAction(actFilterReset);
    pop->addSeparator();
    pop->addAction(actExportExcel);
}

void TfUpdateInfo::Init(SessionThread &session, TfSQLShow &sqlViewer, const ReviewFilter &filter)
{
    // Has to be in place before Init() at the end, whose read takes its copy of the filter.
    FFilter = filter;
    setSession(session);
    // Only the address is kept, so the viewer must live as long as this window can open it.
    FSqlViewer = &sqlViewer;
    Init();
}

void TfUpdateInfo::Init()
{
    LoadList();
}

void TfUpdateInfo::AddEntry(const ReviewEntry &entry, bool withLogDate)
{
    // The cells follow the columns after ID: Type, Description, Date source. Date Log is the last
    // column, so leaving it out shifts nothing.
    QStringList cells{entry.type, entry.description, FormatDateOrEmpty(kDateFormat, false, entry.released)};
    if (withLogDate)
        cells << FormatDateOrEmpty(kDateFormat, false, entry.logged);
    lvInfo->addItem(QString::number(entry.id), cells);
}

void TfUpdateInfo::LoadList()
{
    FillList(std::nullopt);
}

void TfUpdateInfo::actFilterExecute()
{
    // As in the error window: the search box takes the focus, and an empty search lists everything.
    edSearch->setFocus();
    // An empty box takes the full fill, which brings the log dates as well; FillList with a text
    // leaves them out.
    if (edSearch->text().isEmpty())
        Init();
    else
        FillList(edSearch->text());
}

void TfUpdateInfo::FillList(const std::optional<QString> &search)
{
    const bool withLogDates = !search;
    // The read runs on the session's thread, so it is given copies instead of reaching into the
    // window's fields.
    const ReviewFilter filter = FFilter;
    // Folded once for all entries. Description and ID are joined without a gap: "New index" with
    // ID 42 is searched as "new index42", so "42" finds it, and so does "INDEX4".
    const QString folded = search ? FoldAsciiLower(*search) : QString();
    ReadIntoList<Result<QList<ReviewEntry>>>(
        [withLogDates, filter](UpdateSession &session) { return session.pendingReview(withLogDates, filter); },
        [this, search, folded, withLogDates](const Result<QList<ReviewEntry>> &entries) {
            lvInfo->BeginUpdate();
            lvInfo->clear();
            // ID and description are searched as one text.
            if (entries)
                for (const ReviewEntry &entry : *entries)
                    if (!search || FoldAsciiLower(entry.description + QString::number(entry.id)).contains(folded))
                        AddEntry(entry, withLogDates);
            lvInfo->EndUpdate();
            // Comes last, when the list is already emptied and its update closed.
            if (!entries)
                MessageBoxes::show(this, EngineHost::Message::Error, entries.error());
        });
}

void TfUpdateInfo::actFilterResetExecute()
{
    edSearch->clear();
    Init();
}

void TfUpdateInfo::edSearchInvokeSearch()
{
    actFilterExecute();
}

void TfUpdateInfo::actIgnoreExecute()
{
    // The refill afterwards is the full one: a search text stays in the box but does not narrow
    // the list until the filter is run again.
    ChangeSelected(
        [](UpdateSession &session, const QList<qint64> &ids) { return session.ignorePending(ids); },
        [this] { LoadList(); });
}

void TfUpdateInfo::actShowSQLExecute()
{
    const QTreeWidgetItem *item = lvInfo->selectedItem();
    if (!item || !FSqlViewer)
        return;
    bool number = false;
    // The ID is read back from the row's caption, where AddEntry put it; a caption that is not a
    // whole number ends the action here.
    const qint64 id = TztListView::caption(item).toLongLong(&number);
    if (!number)
        return;
    const ReviewFilter filter = FFilter;
    RunWorking<std::optional<QString>>(
        [id, filter](UpdateSession &session) { return session.pendingScript(id, filter); },
        [this](const std::optional<QString> &script) {
            // An ID without a script opens nothing and gives no message.
            if (script && FSqlViewer)
                ShowUpdateSQL(*FSqlViewer, *script);
        });
}
