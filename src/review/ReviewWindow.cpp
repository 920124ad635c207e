/*
 * Builds the frame of a review dialog and keeps it consistent while work runs on the session's
 * thread. A derived window has to call createList before anything touches the list, since the
 * other methods use FList unchecked, and setSession before it reads or changes. ChangeSelected
 * takes the IDs from the list and hands the change to RunWorking, which puts the window into its
 * working state with ShowWorking and back when the result arrives. FWorking blocks a second start
 * meanwhile; FStopAsked, set in done, keeps the result of a cancelled run from its handler.
 */
#include "review/ReviewWindow.h"

#include "session/SessionThread.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TfIcons.h"
#include "ui/TztListView.h"
#include "ui/UiUtils.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ReviewWindow::ReviewWindow(const char *name, const QString &caption, QWidget *parent) : QDialog(parent)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    ztToolSearch211 = new TztToolSearch21(this);
    ztToolSearch211->setObjectName(QStringLiteral("ztToolSearch211"));
    edSearch = new TztSearchBox21(ztToolSearch211);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    // The lambda puts off the virtual call until the signal comes, when the derived class is
    // complete; called from this constructor it would still be pure virtual.
    connect(edSearch, &TztSearchBox21::invokeSearch, this, [this] { edSearchInvokeSearch(); });

    btnClose = new TColorButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(ScaleToDpi(120), ScaleToDpi(25));
    btnClose->setAutoDefault(false); // Enter starts the search, it does not close the window
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    Panel2 = ButtonRow(this, {btnClose}, 41, QMargins(5, 5, 5, 5));
    Panel2->setObjectName(QStringLiteral("Panel2"));

    pop = new QMenu(this);
    pop->setObjectName(QStringLiteral("pop"));
    TfIcons::SetPopup(pop);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pop->popup(mapToGlobal(at)); });

    AddContextMenuKey(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(0);
    layout->addWidget(ztToolSearch211);
    layout->addSpacing(8);
    layout->addWidget(Panel2);
}

TztListView *ReviewWindow::createList(const char *name)
{
    FList = new TztListView(this);
    FList->setObjectName(QLatin1String(name));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->header()->setSectionsMovable(true);
    FList->CurrentSortAscending = false;
    FList->LastColumnClicked = 0;
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position in its viewport's coordinates, so the viewport maps it;
    // mapping by the list itself would shift the menu by the header's height.
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pop->popup(FList->viewport()->mapToGlobal(at)); });
    // Index 2 follows the layout order of the constructor: 0 is the search bar, 1 the gap of 8,
    // and the bottom bar moves from 2 to 3. The stretch of 1 gives the list the spare height.
    static_cast<QVBoxLayout *>(layout())->insertWidget(2, FList, 1);
    return FList;
}

QAction *ReviewWindow::addWindowAction(const char *name, const QString &caption,
                                       const std::function<void()> &handler)
{
    QAction *action = MakeAction(this, name, caption);
    action->setShortcutContext(Qt::WindowShortcut);
    // Also puts the action into actions(), the list that ShowWorking goes through to disable and
    // enable.
    addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void ReviewWindow::ExportList()
{
    // Column 0 on means all columns, and link column -1 means no links, so the prefix has no
    // effect here. An empty list gives an empty path, which is no failure, and nothing is said.
    const Result<QString> exported =
        ListViewToExcel(*FList, 0, QStringLiteral("nebsvr://"), -1, QString(), openExport);
    if (!exported)
        MessageBoxes::show(this, EngineHost::Message::Error, exported.error());
}

QList<qint64> ReviewWindow::SelectedIds() const
{
    QList<qint64> ids;
    // Walks the items instead of asking for the selection, which keeps list order. A selected row
    // whose caption is no whole number, such as the one ShowReading adds, is left out.
    for (int i = 0; i < FList->count(); ++i) {
        const QTreeWidgetItem *item = FList->item(i);
        bool number = false;
        const qint64 id = TztListView::caption(item).toLongLong(&number);
        if (item->isSelected() && number)
            ids << id;
    }
    return ids;
}

void ReviewWindow::setSession(SessionThread &session)
{
    FThread = &session;
}

bool ReviewWindow::ChangeSelected(
    const std::function<Result<QStringList>(UpdateSession &, const QList<qint64> &)> &change,
    const std::function<void()> &after)
{
    // Read here because widgets belong to this thread; the work gets its own copy of the IDs and
    // of the change, as it may run after this method has returned.
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty()) {
        MessageBoxes::show(this, EngineHost::Message::Information,
                           QStringLiteral("No row is selected: select the rows to change first"));
        return false;
    }
    return RunWorking<Result<QStringList>>(
        [change, ids](UpdateSession &session) { return change(session, ids); },
        [this, ids, after](const Result<QStringList> &unchanged) {
            // What failed (a lock held by another updater, the database's message per entry) is shown
            // once; an entry the change had to leave as it was is said too, never passed over in silence.
            if (!unchanged)
                MessageBoxes::showFailure(this, unchanged.error());
            else if (!unchanged->isEmpty())
                MessageBoxes::show(this, EngineHost::Message::Information,
                                   QStringLiteral("Nothing changed for %1 of %2 entries:\n")
                                           .arg(unchanged->size())
                                           .arg(ids.size()) +
                                       unchanged->join(u'\n'));
            // Runs after a failure as well as after a success, once the message box is closed, but
            // not when the window was closed during the work.
            if (after)
                after();
        });
}

void ReviewWindow::SayBusy()
{
    MessageBoxes::show(this, EngineHost::Message::Information, SessionThread::busyText());
}

void ReviewWindow::ShowReading()
{
    FList->clear();
    if (FThread)
        FList->addItem(FThread->language().LngText(QStringLiteral("Reading the values...")), {});
}

void ReviewWindow::ShowWorking(bool working)
{
    FWorking = working;
    // Cleared at the end of a run too, so RunWorking's callback has to read the flag before it
    // calls ShowWorking(false).
    FStopAsked = false;
    FList->setEnabled(!working);
    for (QAction *action : actions())
        action->setEnabled(!working);
    if (working) {
        // Kept before it is overwritten. RunWorking refuses to start while FWorking is set, so
        // "Cancel" itself is never kept as the caption to restore.
        FCloseText = btnClose->text();
        btnClose->setText(FThread->language().LngButtonEntry(QStringLiteral("Cancel")));
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        btnClose->setText(FCloseText);
    }
}

// The close button and Escape both end up here, because QDialog turns them into a reject. FWorking
// stays set until the stopped work reports back, so a window shown again before that can't start
// new work yet.
void ReviewWindow::done(int result)
{
    // Closed while a read or a change runs: it stops at its next safe point (a request that waits
    // ends at once).
    if (FWorking) {
        FStopAsked = true;
        FThread->requestStop();
    }
    QDialog::done(result);
}
