/*
 * Builds the updater's main window and drives every database and file job through one session
 * object, FSessionThread. An action handler checks isBusy(), hands a piece of work to RunOnSession
 * and passes a second function that receives the result; that function refills the lists from the
 * session's view, reports what happened and asks RunEnded() whether a waiting close may go ahead.
 * The view is the shared state: lists, captions, tool tips and enabled actions are derived from it
 * in ShowStructureCheck, ShowClientCheck, ShowCheckStates and UpdateActionStates. The first show
 * event starts a chain: InitWindow, then StartUp, then the start check by timer. The same object
 * also answers the engine's calls for log, status, progress and questions.
 */
#include "TfMain.h"

#include "AppWindows.h"
#include "TfLog.h"
#include "platform/Platform.h"
#include "review/TfSQLShow.h"
#include "review/TfUpdateError.h"
#include "review/TfUpdateInfo.h"
#include "review/TfWorkstations.h"
#include "setup/TfInfo.h"
#include "setup/TfSetup.h"
#include "ui/ActionButton.h"
#include "ui/Controls21.h"
#include "ui/FormLanguage.h"
#include "ui/MessageBoxes.h"
#include "ui/TMenuItem.h"
#include "ui/TfIcons.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "ui/UiUtils.h"
#include "util/ActivityLog.h"
#include "util/Clock.h"
#include "util/FileUtils.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Page keys of the menu tree nodes.
enum PageKey
{
    // The key is stored in each tree entry under PageKeyRole, and tvMenChange and OpenPage find
    // pages by it. It is not the entry's position: without the server entry the client entry
    // stands at position 0 but keeps key 1.
    PageServer = 0,
    PageClient = 1,
    PageUpdateInformation = 2
};

} // namespace

// Only builds the window. Settings, language and session wait for the first showEvent, so a window
// that is created but not shown opens nothing.
TfMain::TfMain(const QStringList &params, QWidget *parent) : QMainWindow(parent), FParams(params)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("NEB - Updater"));
    // Both timers fire once per start. tmrStart puts 250 ms before the start check, tmrUpdate 500
    // ms between the confirmed client update and its run; a handler that finds another run under
    // way starts its timer again, which turns it into a retry at that interval.
    tmrStart.setInterval(250);
    tmrStart.setSingleShot(true);
    tmrUpdate.setInterval(500);
    tmrUpdate.setSingleShot(true);
    connect(&tmrStart, &QTimer::timeout, this, &TfMain::tmrStartTimer);
    // A connect (the start-up's, or a reconnect during a workflow) shows in the header once the
    // workflow has ended.
    connect(&FSessionThread, &SessionThread::viewChanged, this, &TfMain::ShowConnection);
    // While a workflow runs, nothing that starts another or works on the same data can be used.
    connect(&FSessionThread, &SessionThread::runningChanged, this, [this](bool running) {
        if (running)
            FCancelAsked = false; // kept after the run for its result to say it was cancelled
        UpdateActionStates();
    });

    // The order matters: the menu and the buttons are built on the action objects, so
    // createActions has to come first.
    createActions();
    createMenu();
    createWidgets();

    // The size is set before the move because rect().center() is half of it; the other way round
    // the window would be centred for its default size.
    resize(1082, 621);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TfMain::~TfMain()
{
    // They came from this window's settings.
    MessageBoxes::setButtonCaptions({});
    // Both functions set in InitWindow capture this window. Left in place they would be called on
    // a deleted object by the next message box, for example one shown after the window has gone.
    MessageBoxes::setTextTranslation({});
}

// Creates the actions once; menu entries, context menu and buttons share them, so enabling,
// caption and tool tip are changed in one place, mostly by UpdateActionStates. The outside steps
// openUrl and askPlanFile are function members, so they can be exchanged without touching the
// handlers that call them.
void TfMain::createActions()
{
    actUpdateClientStart = MakeAction(this, "actUpdateClientStart", QStringLiteral("Update Client"));
    actClose = MakeAction(this, "actClose", QStringLiteral("actClose"));
    actNEBUpdateStruc = MakeAction(this, "actNEBUpdateStruc", QStringLiteral("Check SQL"));
    actLv2UpdateSelectedBulk =
        MakeAction(this, "actLv2UpdateSelectedBulk", QStringLiteral("Update selected bulk"));
    actLv2UpdateSelectedStepbyStep =
        MakeAction(this, "actLv2UpdateSelectedStepbyStep", QStringLiteral("Update selected step by step"));
    actSQLUpdateAll = MakeAction(this, "actSQLUpdateAll", QStringLiteral("Update SQL"));
    actSavePlan = MakeAction(this, "actSavePlan", QStringLiteral("Save plan ..."));
    actUpdateInfo = MakeAction(this, "actUpdateInfo", QStringLiteral("Update Info"));
    actUpdateError = MakeAction(this, "actUpdateError", QStringLiteral("Update Error"));
    actWorkstations = MakeAction(this, "actWorkstations", QStringLiteral("Workstations"));
    actRefresh = MakeAction(this, "actRefresh", QStringLiteral("Refresh"));
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actRefresh->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only while its action belongs to a widget of the window. The context menu
    // alone is hidden most of the time, so the action is added to the window itself.
    addAction(actRefresh);
    actUpdateClientCheck = MakeAction(this, "actUpdateClientCheck", QStringLiteral("Check Client"));
    actSetup = MakeAction(this, "actSetup", QStringLiteral("Setup"));
    // Escape cancels the run under way (after asking); without one it does nothing.
    actCancelRun = MakeAction(this, "actCancelRun", QStringLiteral("Cancel run"));
    actCancelRun->setShortcut(QKeySequence(Qt::Key_Escape));
    actCancelRun->setShortcutContext(Qt::WindowShortcut);
    // No run exists yet. UpdateActionStates shows and enables the action while one is under way.
    actCancelRun->setEnabled(false);
    actCancelRun->setVisible(false);
    addAction(actCancelRun);
    connect(actCancelRun, &QAction::triggered, this, &TfMain::actCancelRunExecute);
    // F10 opens the menu bar for the keyboard, as Windows programs do.
    auto *openMenu = new QAction(this);
    openMenu->setShortcut(QKeySequence(Qt::Key_F10));
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, this, [this] {
        // first() must not be called on an empty list, so an empty menu bar ends here.
        if (menuBar()->actions().isEmpty())
            return;
        menuBar()->setFocus(Qt::ShortcutFocusReason);
        menuBar()->setActiveAction(menuBar()->actions().first());
    });

    connect(actClose, &QAction::triggered, this, &TfMain::actCloseExecute);
    connect(actRefresh, &QAction::triggered, this, &TfMain::actRefreshExecute);
    connect(actSetup, &QAction::triggered, this, &TfMain::actSetupExecute);
    connect(actNEBUpdateStruc, &QAction::triggered, this, &TfMain::actNEBUpdateStrucExecute);
    connect(actSQLUpdateAll, &QAction::triggered, this, &TfMain::actSQLUpdateAllExecute);
    connect(actSavePlan, &QAction::triggered, this, &TfMain::actSavePlanExecute);
    // Both context menu entries lead to one handler; false applies the selected row in bulk, true
    // step by step.
    connect(actLv2UpdateSelectedBulk, &QAction::triggered, this,
            [this] { actLv2UpdateSelectedExecute(false); });
    connect(actLv2UpdateSelectedStepbyStep, &QAction::triggered, this,
            [this] { actLv2UpdateSelectedExecute(true); });
    connect(actUpdateClientCheck, &QAction::triggered, this, &TfMain::actUpdateClientCheckExecute);
    connect(actUpdateClientStart, &QAction::triggered, this, &TfMain::actUpdateClientStartExecute);
    connect(actUpdateInfo, &QAction::triggered, this, &TfMain::actUpdateInfoExecute);
    connect(actUpdateError, &QAction::triggered, this, &TfMain::actUpdateErrorExecute);
    connect(actWorkstations, &QAction::triggered, this, &TfMain::actWorkstationsExecute);
    connect(&tmrUpdate, &QTimer::timeout, this, [this] {
        tmrUpdate.stop();
        UpdateClientFiles();
    });
    openUrl = [](const QString &url) { platform::shellOpen(url.toStdString()); };
    askPlanFile = [this] {
        // The caption may hold an ampersand marking its access key, which a dialog title would
        // show as it is, so it is removed. A cancelled dialog gives an empty name, on which
        // actSavePlanExecute stops.
        return QFileDialog::getSaveFileName(this, actSavePlan->text().remove(u'&'), QStringLiteral("plan.sql"),
                                            QStringLiteral("SQL (*.sql)"));
    };
    AddContextMenuKey(this);
}

void TfMain::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto *close = new TMenuItem(actClose, bar);
    close->leaveAccessKeyToButton(); // Alt+S is the close button's
    Close1 = close;
    Close1->setObjectName(QStringLiteral("Close1"));
    Info1 = new TMenuItem(QStringLiteral("Info"), bar);
    Info1->setObjectName(QStringLiteral("Info1"));
    connect(Info1, &QAction::triggered, this, &TfMain::Info1Click);
    miLog = new TMenuItem(QStringLiteral("Log"), bar);
    miLog->setObjectName(QStringLiteral("miLog"));
    connect(miLog, &QAction::triggered, this, &TfMain::miLogClick);
    Setup1 = new TMenuItem(actSetup, bar);
    Setup1->setObjectName(QStringLiteral("Setup1"));
    bar->addActions({Close1, Info1, miLog, Setup1});
}

// Lays out the header, the menu tree beside the page container, the button row and the bottom
// strip. The pages are built complete but are not put into the container here, and the state
// labels start hidden because ShowCheckStates shows them when there is something to say.
void TfMain::createWidgets()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);

    paHeaderMain = new TztHeader21Top(central);
    paHeaderMain->setTitle(QStringLiteral("Update"));

    tvMen = new TTreeViewEx(central);
    tvMen->setObjectName(QStringLiteral("tvMen"));
    // This is the narrowest the tree gets; ShowCheckStates widens it when a caption with its
    // suffix needs more.
    tvMen->setFixedWidth(ScaleToDpi(206));
    connect(tvMen, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { tvMenChange(current); });

    paContent = new Tzt21TabMaster(central);
    paContent->setObjectName(QStringLiteral("paContent"));

    // Structure update page.
    // Both pages belong to the window from the start; the menu tree set-up puts them into the page
    // container.
    menServer = new Tzt21TabPage(this);
    menServer->setObjectName(QStringLiteral("menServer"));
    lbServerState = new QLabel(menServer);
    lbServerState->setObjectName(QStringLiteral("lbServerState"));
    lbServerState->setWordWrap(true);
    lbServerState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbServerState->hide();
    lv2 = new TztListView(menServer);
    lv2->setObjectName(QStringLiteral("lv2"));
    lv2->setFixedHeight(ScaleToDpi(209));
    lv2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv2->addColumn(QString(), 250);
    lv2->addColumn(QStringLiteral("Count"), 100, Qt::AlignRight);
    lv2->addColumn(QStringLiteral("Type"), 70, Qt::AlignRight);
    connect(lv2, &QTreeWidget::itemDoubleClicked, this, &TfMain::lv2DblClick);
    pop2 = new QMenu(lv2);
    pop2->setObjectName(QStringLiteral("pop2"));
    pop2->addAction(actLv2UpdateSelectedBulk);
    pop2->addAction(actLv2UpdateSelectedStepbyStep);
    pop2->addSeparator();
    pop2->addAction(actUpdateInfo);
    pop2->addAction(actUpdateError);
    pop2->addAction(actWorkstations);
    pop2->addSeparator();
    pop2->addAction(actRefresh);
    lv2->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view Qt reports the position in the viewport's coordinates, so it is mapped
    // from there; mapping from the list itself would put the menu too high by the height of the
    // header.
    connect(lv2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pop2->popup(lv2->viewport()->mapToGlobal(at)); });
    Memo_strucUpdate = new QPlainTextEdit(menServer);
    Memo_strucUpdate->setObjectName(QStringLiteral("Memo_strucUpdate"));
    Memo_strucUpdate->setReadOnly(true);
    Memo_strucUpdate->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_strucUpdate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_strucUpdate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    paBtn2 = new QWidget(menServer);
    paBtn2->setObjectName(QStringLiteral("paBtn2"));
    paBtn2->setFixedHeight(ScaleToDpi(94));
    cbDBO = new QCheckBox(QStringLiteral("NEB"), paBtn2);
    cbDBO->setObjectName(QStringLiteral("cbDBO"));
    // Both boxes start ticked only until StartUp sets them from the session's settings.
    // RunOnSession reads them for every later run.
    cbDBO->setChecked(true);
    cbM47 = new QCheckBox(QStringLiteral("ARX-QM Tool"), paBtn2);
    cbM47->setObjectName(QStringLiteral("cbM47"));
    cbM47->setChecked(true);
    Button2 = new ActionButton(actNEBUpdateStruc, paBtn2);
    ColorButton2 = new ActionButton(actSQLUpdateAll, paBtn2);
    btnSavePlan = new ActionButton(actSavePlan, paBtn2);
    for (ActionButton *b : {Button2, ColorButton2, btnSavePlan})
        b->setFixedWidth(ScaleToDpi(180));
    auto *btn2Layout = new QVBoxLayout(paBtn2);
    btn2Layout->setContentsMargins(4, 2, 4, 2);
    btn2Layout->setSpacing(2);
    btn2Layout->addWidget(cbDBO);
    btn2Layout->addWidget(cbM47);
    auto *btn2Row = new QHBoxLayout();
    btn2Row->addWidget(Button2);
    btn2Row->addWidget(ColorButton2);
    btn2Row->addWidget(btnSavePlan);
    btn2Row->addStretch();
    btn2Layout->addLayout(btn2Row);
    auto *serverLayout = new QVBoxLayout(menServer);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->addWidget(lbServerState);
    serverLayout->addWidget(lv2);
    // The list above has a fixed height, so the stretch gives all spare height to the text field.
    serverLayout->addWidget(Memo_strucUpdate, 1);
    serverLayout->addWidget(paBtn2);

    // Client update page.
    menClient = new Tzt21TabPage(this);
    menClient->setObjectName(QStringLiteral("menClient"));
    lbClientState = new QLabel(menClient);
    lbClientState->setObjectName(QStringLiteral("lbClientState"));
    lbClientState->setWordWrap(true);
    lbClientState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbClientState->hide();
    lv1 = new TztListView(menClient);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv1->addColumn(QStringLiteral("File"), 150);
    lv1->addColumn(QStringLiteral("Local"), 120);
    lv1->addColumn(QStringLiteral("Server"), 120);
    lv1->addColumn(QStringLiteral("DB-Version"), 70);
    lv1->addColumn(QStringLiteral("Size"), 150, Qt::AlignRight);
    lv1->addColumn(QStringLiteral("Hash"), 220);
    Button1 = new ActionButton(actUpdateClientCheck, menClient);
    btnStart = new ActionButton(actUpdateClientStart, menClient);
    for (ActionButton *b : {Button1, btnStart})
        b->setFixedWidth(ScaleToDpi(180));
    auto *clientLayout = new QVBoxLayout(menClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(lbClientState);
    clientLayout->addWidget(lv1, 1);
    clientLayout->addWidget(ButtonRow(menClient, {Button1, btnStart}, 40));

    btnClose = new ActionButton(actClose, central);
    btnClose->setFixedWidth(ScaleToDpi(150));
    btnCancelRun = new ActionButton(actCancelRun, central);
    btnCancelRun->setFixedWidth(ScaleToDpi(150));
    pa_button = ButtonRow(central, {btnClose, btnCancelRun}, 38);
    pa_button->setObjectName(QStringLiteral("pa_button"));

    paBottom = new QWidget(central);
    paBottom->setObjectName(QStringLiteral("paBottom"));
    // The strip has a fixed height and the stretch below keeps the status text at its lower edge,
    // so showing or hiding the progress bar does not move the rest of the window.
    paBottom->setFixedHeight(ScaleToDpi(45));
    pb = new QProgressBar(paBottom);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setFixedHeight(ScaleToDpi(20));
    pb->setTextVisible(false);
    pb->hide();
    sb_simple = new QLabel(paBottom);
    sb_simple->setObjectName(QStringLiteral("sb_simple"));
    sb_simple->setFrameShape(QFrame::StyledPanel);
    auto *bottomLayout = new QVBoxLayout(paBottom);
    bottomLayout->setContentsMargins(2, 0, 2, 2);
    bottomLayout->setSpacing(2);
    bottomLayout->addStretch();
    bottomLayout->addWidget(pb);
    bottomLayout->addWidget(sb_simple);

    auto *middle = new QHBoxLayout();
    middle->setSpacing(4);
    middle->addWidget(tvMen);
    middle->addWidget(paContent, 1);

    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(paHeaderMain);
    layout->addSpacing(8);
    layout->addLayout(middle, 1);
    layout->addWidget(pa_button);
    layout->addWidget(paBottom);
}

// InitWindow uses fIcons without asking whether it exists, so it has to be there before the first
// show event. An existing library is kept.
void TfMain::FormCreate()
{
    // The icon library belongs to the application, not to this window.
    if (!fIcons)
        fIcons = new TfIcons();
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    // Show events come again, for instance after the window was hidden. The mark is set before
    // InitWindow runs, so a further show event during the set-up does not start it a second time.
    FShown = true;
    InitWindow();
}

// Without a run the timers are stopped, the settings written and the close accepted. With one the
// close is refused and, if the user agrees to cancel, remembered in FCloseWhenIdle; the result
// handler of the run then closes the window through RunEnded.
void TfMain::closeEvent(QCloseEvent *event)
{
    // A run goes on to its next safe point; the window closes when it has ended, and only then are
    // the settings written.
    if (isBusy()) {
        // While a close is already waiting, a further attempt is refused without asking again. If
        // the user says no, or the run ends while the question is open, AskCancelRun returns
        // false, nothing is remembered and the window stays open.
        event->ignore();
        if (!FCloseWhenIdle)
            FCloseWhenIdle = AskCancelRun(
                QStringLiteral("A run is under way. Cancel it and close the window when it has stopped?"));
        return;
    }
    // Nothing starts on a closed window: the start check or a client update still waiting for its
    // timer would otherwise run hidden, and a message of theirs would cancel the program's end.
    tmrStart.stop();
    tmrUpdate.stop();
    SaveSettings();
    event->accept();
}

// Result handlers call this after refreshing the lists and before showing messages. True means
// that a close is on its way and the handler should return, so that no message box opens on a
// window about to go.
bool TfMain::RunEnded()
{
    if (!FCloseWhenIdle || isBusy())
        return false;
    FCloseWhenIdle = false;
    // The close is posted to the event loop, so the calling handler finishes first. It passes
    // through closeEvent again; should another run have begun by then, the user is asked anew.
    QTimer::singleShot(0, this, &QWidget::close);
    return true;
}

void TfMain::InitWindow()
{
    // Only the exact first parameter "client" turns the server part off; value(0) is empty without
    // parameters, which leaves it on. This must be decided before InitMenuTree, which builds the
    // tree from it.
    FAdmin = FParams.value(0) != QLatin1String("client");
    fIcons->Icon20InitTreeViewMenu(tvMen);
    FPathTemp = GetTempFolder(QString());
    FslLog.clear();
    Memo_strucUpdate->clear();
    ShowHandlerMessages(language(), this);
    LoadQtTranslation(language());
    // The captions and texts are looked up at the time of each call, so a language that changes
    // later is followed without setting these functions again.
    MessageBoxes::setButtonCaptions([this](const QString &caption) { return language().LngButtonEntry(caption); });
    MessageBoxes::setTextTranslation([this](const QString &text) { return Tr(text); });
    // The language files are the program folder's: the window is in its language before the
    // start-up has run (the tree's entries are translated as they are added).
    InitMenuTree();
    SetFormLanguage(this, language(), font());
    OpenPage(menServer);
    StartUp();
}

void TfMain::StartUp()
{
    // This run goes to FSessionThread directly. RunOnSession would first send the boxes' default
    // ticks to the session, while here it is the session's settings that decide the ticks.
    const SessionStart start{QString(), FParams.value(0), fiProfile};
    const bool started = FSessionThread.run<Status>(
        [start](UpdateSession &session) { return session.open(start); },
        [this](const Status &opened) {
            FStartedUp = true;
            const SchemaChoice ini = FSessionThread.view().schemas;
            cbDBO->setChecked(ini.dbo);
            cbM47->setChecked(ini.m47);
            ShowCheckStates();
            if (RunEnded())
                return;
            // What cannot be opened is shown; the window stays for the user to look at.
            if (!opened) {
                // The start check may run into the same failure. tmrStartTimer compares its
                // problems with this text and leaves out the one already shown.
                FOpenFailure = opened.error();
                ShowFailure(opened.error());
            }
            // A start-up cancelled by the user is not followed by the start check (F5 starts it).
            if (FCancelAsked)
                SayIfCancelled(true);
            else
                tmrStart.start();
        });
    if (started)
        SetStatus(QStringLiteral("Reading the values..."));
}

template <typename R>
bool TfMain::RunOnSession(std::function<R(UpdateSession &)> work, std::function<void(const R &)> done)
{
    // The boxes are read here, before the work is handed over, and travel by value: the work
    // touches no widget, and a box changed during the run counts from the next run on. Returns
    // false when the session refuses because a run is under way; done is then not called.
    const SchemaChoice ticked = tickedSchemas();
    return FSessionThread.run<R>(
        [ticked, work = std::move(work)](UpdateSession &session) {
            session.setSchemas(ticked);
            return work(session);
        },
        std::move(done));
}

// viewChanged also comes for changes that have nothing to do with the connection. Comparing the
// title with the one last shown keeps them from overwriting the status line with the title again.
void TfMain::ShowConnection()
{
    const SessionView &view = FSessionThread.view();
    if (!view.connected || view.connectionTitle == FShownConnection)
        return;
    FShownConnection = view.connectionTitle;
    cnAfterConnect(view.connectionTitle, view.hasM47);
}

// Returns true only when a stop was really requested. The question box lets events through, so the
// run can end while it is open; isBusy() is therefore asked again after the answer, as the request
// would otherwise concern no run or be remembered for nothing.
bool TfMain::AskCancelRun(const QString &question)
{
    if (!isBusy())
        return false;
    if (ask(Question::Other, question) != Answer::Yes || !isBusy())
        return false;
    FCancelAsked = true;
    FSessionThread.requestStop();
    SetStatus(QStringLiteral("Cancelling: the run stops at its next safe point"));
    // No change of the running state follows until the run ends, so the action is disabled here.
    // UpdateActionStates keeps it so because FCancelAsked is set.
    actCancelRun->setEnabled(false);
    return true;
}

void TfMain::StartedOrSayBusy(bool started)
{
    // The actions check isBusy() first: only a run that began in between (the start timer's) refuses.
    if (!started)
        SetStatus(SessionThread::busyText());
}

// Both conditions are needed: the run must report that it ended cancelled, and the user must have
// agreed in AskCancelRun. A run that finished before it reached a stopping point is reported as
// finished.
void TfMain::SayIfCancelled(bool cancelled)
{
    if (cancelled && FCancelAsked)
        SetStatus(QStringLiteral("Cancelled: the run stopped at a safe point; what was done stays done"));
}

namespace {

// A count in words, for the language files to translate as a whole: "1 update", "6 updates".
QString Counted(qsizetype count, const char *one, const char *many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 updates".
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

} // namespace

// A run's result for the workstation's row.
template <typename R> QString ResultInShort(const Result<R> &result)
{
    return result ? QStringLiteral("done") : QStringLiteral("failed: ") + result.error();
}
// The compiler prefers this plain function to the template for an ApplyRun. It is needed because
// such a result can be present although entries in it failed, which the template would record as
// "done". Failed entries are named before a general problem, and "applied" is left for a run with
// neither.
QString ResultInShort(const Result<ApplyRun> &run)
{
    if (!run)
        return QStringLiteral("failed: ") + run.error();
    return run->failed() ? QStringLiteral("some updates failed") : !run->problem.isEmpty() ? run->problem : QStringLiteral("applied");
}

// Counts the failed entries and takes the rest as applied: seven entries of which two are not ok
// give "5 updates applied, 2 failed". An empty list says that nothing was pending only if the run
// completed without a problem; after any other end the text stays empty and nothing is written
// here.
void TfMain::SayApplyResult(const ApplyRun &run)
{
    const qsizetype failed = std::count_if(run.applied.cbegin(), run.applied.cend(),
                                           [](const AppliedUpdate &entry) { return !entry.ok; });
    const qsizetype applied = run.applied.size() - failed;
    QString text;
    if (run.applied.isEmpty())
        text = run.end == RunEnd::Completed && run.problem.isEmpty()
                   ? QStringLiteral("Nothing to apply: no update is pending")
                   : QString();
    else if (failed == 0)
        text = QStringLiteral("%1 applied").arg(Counted(applied, "update", "updates"));
    else
        text = QStringLiteral("%1 applied, %2 failed").arg(Counted(applied, "update", "updates")).arg(failed);
    if (text.isEmpty())
        return;
    MemoAdd(text);
    // After a cancelled run the count goes to the text field alone; the status line is left to
    // SayIfCancelled.
    if (run.end != RunEnd::Cancelled)
        SetStatus(text);
}

// Counts only files whose outcome is Replaced, so zero is said too, as "0 files replaced". The
// handler calls this for runs that were cancelled, stopped or failed; a run without trouble goes
// without it.
void TfMain::SayClientResult(const ClientUpdateRun &run)
{
    const qsizetype replaced = std::count_if(run.results.cbegin(), run.results.cend(), [](const ClientFileResult &r) {
        return r.outcome == FileOutcome::Replaced;
    });
    MemoAdd(QStringLiteral("%1 replaced").arg(Counted(replaced, "file", "files")));
    if (!run.remaining.isEmpty())
        MemoAdd(QStringLiteral("%1 not in place yet: the next client update fetches them, a broken-off "
                               "download from where it stopped")
                    .arg(Counted(run.remaining.size(), "file", "files")));
}

void TfMain::actCancelRunExecute()
{
    AskCancelRun(QStringLiteral("Cancel the run under way? It stops at its next safe point; what is done "
                                "stays done."));
}

// Works out one reason per missing condition and gives each action the first that applies: a
// missing connection is named before a missing structure check, as the check itself needs the
// connection. Runs at the start and end of each workflow and after the lists have been refilled.
void TfMain::UpdateActionStates()
{
    const bool running = isBusy();
    const QString noDatabase =
        isConnected() ? QString()
                               : Tr(QStringLiteral("Not possible without a connection to the NEB database"));
    const QString noStructureCheck =
        FSessionThread.view().latestStructure
            ? QString()
            : Tr(QStringLiteral("Possible after \"") + actNEBUpdateStruc->text().remove(u'&') + u'"');
    // This counts the rows shown, not those in the session's view, so the list has to be filled
    // before this method runs. ShowClientCheck keeps that order.
    const QString noClientFiles =
        lv1->count() > 0 ? QString() : Tr(QStringLiteral("No client file to update"));
    // An action that cannot run says why in its tool tip; the tool tip it had comes back with it.
    const auto set = [running](QAction *action, const QString &reason) {
        action->setEnabled(!running && reason.isEmpty());
        // The normal tool tip is saved once, when the first reason replaces it. If the reason then
        // changes, say from the missing connection to the missing check, the saved text is already
        // valid and is kept; saving again would store the first reason as the normal tool tip.
        // During a run the normal text is put back.
        const QVariant normal = action->property("toolTipWithoutReason");
        if (!running && !reason.isEmpty()) {
            if (!normal.isValid())
                action->setProperty("toolTipWithoutReason", action->toolTip());
            action->setToolTip(reason);
        } else if (normal.isValid()) {
            action->setToolTip(normal.toString());
            action->setProperty("toolTipWithoutReason", QVariant());
        }
    };
    const QString applyReason = !noDatabase.isEmpty() ? noDatabase : noStructureCheck;
    set(actNEBUpdateStruc, noDatabase);
    set(actSQLUpdateAll, applyReason);
    set(actSavePlan, applyReason);
    set(actLv2UpdateSelectedBulk, applyReason);
    set(actLv2UpdateSelectedStepbyStep, applyReason);
    set(actUpdateInfo, noDatabase);
    set(actUpdateError, noDatabase);
    set(actWorkstations, noDatabase);
    set(actUpdateClientCheck, noDatabase);
    set(actUpdateClientStart, !noDatabase.isEmpty() ? noDatabase : noClientFiles);
    for (QAction *action : {actRefresh, actSetup, Info1, Setup1})
        action->setEnabled(!running);
    // The button follows its action; a hidden action's Escape does nothing.
    actCancelRun->setVisible(running);
    actCancelRun->setEnabled(running && !FCancelAsked);
}

// Derives the notes above both lists and the suffixes in the menu tree from the session's view.
// With 12 pending updates the server entry ends in " - 12"; if a later check cannot be made the 12
// stays and the note says that the list is old; if there was no check at all the suffix is " - not
// checked". Call it after the lists are filled, because the client suffix counts rows.
void TfMain::ShowCheckStates()
{
    // A list that shows an older check says so; one that shows none says why.
    const auto notChecked = [this](const QString &reason, bool olderShown) {
        return MessageBoxes::shownAddresses(
            Tr((olderShown ? QStringLiteral("Not checked again (the list shows the last check): ")
                           : QStringLiteral("Not checked: ")) +
               UpperFirst(reason)));
    };
    const QString notCheckedSuffix = QStringLiteral(" - ") + Tr(QStringLiteral("not checked"));

    const SessionView &view = FSessionThread.view();
    const std::optional<StructureCheck> &structure = view.latestStructure;
    const QString &structureNotChecked = view.structureNotChecked;
    QString serverNote;
    QString serverSuffix;
    if (structure && structure->schemasCounted)
        serverSuffix = QStringLiteral(" - ") + QString::number(structure->pendingCount);
    // A reason why the latest check was not made goes before all other notes. The suffix is
    // replaced only if there is no older check whose count could still be shown.
    if (!structureNotChecked.isEmpty()) {
        serverNote = notChecked(structureNotChecked, structure.has_value());
        if (!structure)
            serverSuffix = notCheckedSuffix;
    } else if (structure && !structure->schemasCounted && !structure->notChecked.isEmpty()) {
        serverNote = notChecked(structure->notChecked, false);
    } else if (!structure && FStructureUpToDate) {
        // Here no entries were compared; the start check judged by date alone. The note says so,
        // and the 0 in the tree rests on that judgement.
        serverNote = Tr(QStringLiteral("Up to date by the date of the last update; \"") +
                        actNEBUpdateStruc->text().remove(u'&') + QStringLiteral("\" compares every entry"));
        serverSuffix = QStringLiteral(" - 0");
    }
    lbServerState->setText(serverNote);
    lbServerState->setVisible(!serverNote.isEmpty());
    // Both boxes unticked: the caption stays as it was.
    if (QTreeWidgetItem *node = ServerNode(); node && !(structure && !structure->schemasCounted))
        node->setText(0, node->data(0, TfIcons::CaptionRole).toString() + serverSuffix);

    const std::optional<ClientCheck> &client = view.latestClient;
    const QString &clientNotChecked = view.clientNotChecked;
    const QString clientNote =
        clientNotChecked.isEmpty() ? QString() : notChecked(clientNotChecked, client.has_value());
    lbClientState->setText(clientNote);
    lbClientState->setVisible(!clientNote.isEmpty());
    if (QTreeWidgetItem *node = ClientNode()) {
        const QString suffix = client ? QStringLiteral(" - ") + QString::number(lv1->count())
                               : !clientNotChecked.isEmpty() ? notCheckedSuffix
                                                             : QString();
        // The plain caption is kept under CaptionRole, and each call starts from it. Adding to the
        // visible text instead would pile up the suffixes, giving " - 4 - 3" after two checks.
        node->setText(0, node->data(0, TfIcons::CaptionRole).toString() + suffix);
    }
    // The menu tree is as wide as its longest caption needs ("Programm (Client) - nicht geprüft").
    int widest = 0;
    for (int i = 0; i < tvMen->topLevelItemCount(); ++i)
        widest = qMax(widest, tvMen->fontMetrics().horizontalAdvance(tvMen->topLevelItem(i)->text(0)));
    tvMen->setFixedWidth(qMax(ScaleToDpi(206), widest + tvMen->iconSize().width() + 2 * tvMen->frameWidth() +
                                                   tvMen->indentation() + ScaleToDpi(16)));
    // What can run follows what was checked.
    UpdateActionStates();
}

// Handlers pass on a run's problem without testing it, so cause is empty after a run that had
// none.
void TfMain::ShowFailure(const QString &cause)
{
    MessageBoxes::showFailure(this, cause);
}

void TfMain::ShowFailedEntries(const ApplyRun &run)
{
    QStringList failed;
    // value(0) gives an empty text for an entry without error lines. simplified() joins a message
    // of several lines into one, and the cut at 200 characters keeps the box readable. Description
    // and error go into one arg() call, so a percent sign with a digit in the description is not
    // taken for a placeholder.
    for (const AppliedUpdate &entry : run.applied)
        if (!entry.ok)
            failed << QStringLiteral("%1 %2: %3")
                          .arg(entry.id)
                          .arg(entry.description, entry.errors.value(0).simplified().left(200));
    if (failed.isEmpty())
        return;
    // A long run names the first ten; the log window holds them all.
    constexpr qsizetype kNamed = 10;
    const TregHandler &texts = language();
    const QString text = texts.LngMessageEntry(QStringLiteral("Updates that failed (%s):"),
                                                  QString::number(failed.size())) +
                         QStringLiteral("\n\n") + failed.mid(0, kNamed).join(u'\n') +
                         (failed.size() > kNamed ? QStringLiteral("\n...") : QString()) +
                         QStringLiteral("\n\n") +
                         texts.LngMessageEntry(QStringLiteral("Show the log?"), QString());
    if (MessageBoxes::ask(this, EngineHost::Question::Other, text) == EngineHost::Answer::Yes)
        miLogClick();
}

// A box that is disabled counts as not ticked. This is what every run started by RunOnSession
// works with.
SchemaChoice TfMain::tickedSchemas() const
{
    return {cbDBO->isChecked() && cbDBO->isEnabled(), cbM47->isChecked() && cbM47->isEnabled()};
}

// Builds the tree in an order that ServerNode and ClientNode rely on: server entry first if FAdmin
// is set, then the client entry. An entry added before them would shift both.
void TfMain::InitMenuTree()
{
    fIcons->SetHeader21Top(paHeaderMain, 6);
    tvMen->clear();
    if (FAdmin)
        fIcons->AddMenuItem20(tvMen, QStringLiteral("SQL-Server"), 75, PageServer, language());
    fIcons->AddMenuItem20(tvMen, QStringLiteral("Programm (Client)"), 59, PageClient, language());
    fIcons->AddMenuItem20(tvMen, QStringLiteral("Update Information"), 69, PageUpdateInformation, language());
    // The pages move into the page container when first opened; the server page is in front first.
    if (!paContent->lastTabPage())
        paContent->OpenPage(FAdmin ? menServer : menClient);
}

void TfMain::SaveSettings()
{
    // The two boxes come from the window, the other values from the session's view. A failure is
    // shown, but closeEvent goes on closing.
    const SessionView &view = FSessionThread.view();
    if (const Status saved = UpdateSession::saveSettings(view.iniFile, {cbDBO->isChecked(), cbM47->isChecked()},
                                                         view.proxyHost, view.proxyPort, view.backupBeforeUpdate);
        !saved)
        ShowFailure(saved.error());
    FslLog.clear();
}

void TfMain::OpenPage(Tzt21TabPage *page)
{
    paContent->OpenPage(page);
    // The menu tree marks the page in front, also when the program chose it.
    const int key = page == menServer ? PageServer : page == menClient ? PageClient : -1;
    for (int i = 0; i < tvMen->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tvMen->topLevelItem(i);
        if (item->data(0, TfIcons::PageKeyRole).toInt() == key && tvMen->currentItem() != item) {
            // Without the blocker, setting the current entry would call tvMenChange, which would
            // open the page again from inside this call.
            const QSignalBlocker quiet(tvMen);
            tvMen->setCurrentItem(item);
        }
    }
}

void TfMain::tvMenChange(QTreeWidgetItem *current)
{
    // The tree reports no current entry when it is emptied, as InitMenuTree does with clear().
    if (!current)
        return;
    switch (current->data(0, TfIcons::PageKeyRole).toInt()) {
    case PageServer:
        OpenPage(menServer);
        break;
    case PageClient:
        OpenPage(menClient);
        break;
    case PageUpdateInformation:
        // The link is the one the run under way may be reading anew.
        if (isBusy())
            SetStatus(SessionThread::busyText());
        else
            ShowReleaseNotes();
        break;
    default:
        break;
    }
}

// Runs the start check after the start-up and after each F5. If a run is going on, the timer is
// started again and the check tries every 250 ms until it gets its turn.
void TfMain::tmrStartTimer()
{
    tmrStart.stop();
    if (isBusy()) {
        tmrStart.start(); // after the run that is going on
        return;
    }
    const bool admin = FAdmin;
    const bool started = RunOnSession<Result<StartCheck>>(
        [admin](UpdateSession &session) {
            Result<StartCheck> check = session.startCheck(admin);
            session.recordWorkstation(QStringLiteral("window: start check"), ResultInShort(check));
            return check;
        },
        [this](const Result<StartCheck> &check) {
            // True only if the check succeeded, found no update necessary and left no reason for
            // not having checked. An error or an open question must not appear as up to date in
            // ShowCheckStates.
            FStructureUpToDate =
                check && !check->sqlUpdateNecessary && FSessionThread.view().structureNotChecked.isEmpty();
            // The result picks the page: a structure check that was made brings the server page to
            // the front, a structure that is up to date by its date brings the client page, and in
            // any other case the page in front stays.
            if (check && check->structureChecked)
                ShowStructureCheck();
            else if (FStructureUpToDate)
                OpenPage(menClient);
            ShowClientCheck(); // and the states of both pages
            if (RunEnded())
                return;
            // One message per step that failed, each with its cause; what the start-up could not
            // open was said already.
            const QStringList problems = check ? check->problems : QStringList{check.error()};
            for (const QString &problem : problems)
                if (problem != FOpenFailure)
                    ShowFailure(problem);
            // The failure is left out once. After this a later F5 that meets the same cause shows
            // it again.
            FOpenFailure.clear();
        });
    if (!started)
        tmrStart.start(); // a run began meanwhile: after it
}

void TfMain::actRefreshExecute()
{
    // Starting a running timer begins its 250 ms anew, so several quick presses of F5 lead to one
    // check.
    tmrStart.start();
}

void TfMain::actCloseExecute()
{
    close();
}

void TfMain::actSetupExecute()
{
    TranslateOnce(fSetup);
    fSetup->Init(FSessionThread);
    fSetup->exec();
}

void TfMain::actUpdateInfoExecute()
{
    // Both windows are translated here because the SQL viewer is handed to the review window.
    TranslateOnce(fUpdateInfo);
    TranslateOnce(fSQLShow);
    fUpdateInfo->Init(FSessionThread, *fSQLShow, FReviewFilter);
    fUpdateInfo->exec();
    // The filter holds for one opening. It is set by applying a selected row or by showing
    // details, and without this reset the next opening would still be narrowed to that type.
    FReviewFilter = {};
}

void TfMain::actUpdateErrorExecute()
{
    TranslateOnce(fUpdateError);
    fUpdateError->Init(FSessionThread);
    fUpdateError->exec();
}

void TfMain::actWorkstationsExecute()
{
    // Made for this opening: every opening reads the rows anew.
    TfWorkstations window(FSessionThread, this);
    SetFormLanguage(&window, language(), font());
    window.exec();
}

void TfMain::TranslateOnce(QWidget *window)
{
    // A window is translated when it is first shown; the mark stays on the window.
    if (window->property("translated").toBool())
        return;
    SetFormLanguage(window, language(), font());
    window->setProperty("translated", true);
}

void TfMain::miLogClick()
{
    fLog->edLog->clear();
    // The window gets a copy of the lines collected so far; lines logged while it is open appear
    // at the next opening.
    fLog->edLog->setPlainText(FslLog.join(u'\n'));
    fLog->edLog->moveCursor(QTextCursor::End); // the newest line in view
    if (fLog->Tag == 0) {
        SetFormLanguage(fLog, language(), font());
        fLog->Tag = 1;
    }
    fLog->exec();
}

void TfMain::Info1Click()
{
    // Made for this opening and gone when it closes: every opening reads the values anew.
    TfInfo info(FSessionThread, this);
    fIcons->SetHeader21Top(info.paHeader, 69, QStringLiteral("Info"));
    SetFormLanguage(&info, language(), font());
    info.exec();
}

// --- EngineHost -------------------------------------------------------------------------------

QString TfMain::Tr(const QString &text) const
{
    return FSessionThread.language().LngText(text);
}

// An empty text also ends the progress display, so clearing the status line is enough at the end
// of a job.
void TfMain::SetStatus(const QString &text)
{
    sb_simple->setText(Tr(text));
    if (text.isEmpty())
        pb->hide();
}

void TfMain::AddLog(const QString &text)
{
    // The text is translated when it is logged, so lines already in the log keep the language they
    // were written in.
    FslLog.append(activityLogLine(Clock::now(), Tr(text)));
}

void TfMain::MemoAdd(const QString &text)
{
    Memo_strucUpdate->appendPlainText(memoLine(Clock::now(), Tr(text)));
    // The newest line stays in view, also after a look at the pending entries scrolled it away.
    QScrollBar *bar = Memo_strucUpdate->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TfMain::progressShow(bool visible)
{
    pb->setVisible(visible);
}

void TfMain::progressSetMaximum(qint64 maximum)
{
    // QProgressBar counts in int; larger totals move it in coarser steps.
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    // The division is rounded up so that the scaled total fits an int. A total of 5,000,000,000
    // gives scale 3 and a maximum of 1,666,666,666; rounded down, scale 2 would give
    // 2,500,000,000, which is too large. A total up to the int limit keeps scale 1. A total of 0
    // makes Qt show a moving bar without a percentage.
    FProgressScale = maximum > intMax ? (maximum + intMax - 1) / intMax : 1;
    pb->setMaximum(int(maximum / FProgressScale));
}

void TfMain::progressSetPosition(qint64 position)
{
    // Uses the scale of the last progressSetMaximum, so the total has to be set before the first
    // position. With scale 3, position 2,500,000,000 becomes 833,333,333, half of the bar.
    pb->setValue(int(position / FProgressScale));
}

void TfMain::showMessage(Message kind, const QString &text)
{
    MessageBoxes::show(this, kind, text);
}

EngineHost::Answer TfMain::ask(Question kind, const QString &text)
{
    return MessageBoxes::ask(this, kind, text);
}

// --- Connection ----------------------------------------------------------------------------------------

void TfMain::cnAfterConnect(const QString &title, bool hasM47)
{
    paHeaderMain->setTitle(title);
    sb_simple->setText(title);
    CheckM47Schema(hasM47);
}

// Only takes the box away. Where the schema exists, the box keeps the tick the settings gave it.
void TfMain::CheckM47Schema(bool hasM47)
{
    if (!hasM47) {
        cbM47->setChecked(false);
        cbM47->setEnabled(false);
    }
}

void TfMain::transferStarted()
{
    progressShow(true);
}

// --- Structure update ------------------------------------------------------------------------------

QTreeWidgetItem *TfMain::ServerNode() const
{
    // Null when the tree has no server entry, and also while the tree is still empty. Callers that
    // only update the caption test for it.
    return FAdmin ? tvMen->topLevelItem(0) : nullptr;
}

QTreeWidgetItem *TfMain::ClientNode() const
{
    return tvMen->topLevelItem(FAdmin ? 1 : 0);
}

void TfMain::actNEBUpdateStrucExecute()
{
    if (isBusy())
        return;
    OpenPage(menServer);
    StartedOrSayBusy(RunOnSession<Result<StructureCheck>>(
        [](UpdateSession &session) {
            // An interrupted earlier run is brought up before the check. The two handlers that
            // apply updates keep the same order.
            session.askAboutInterrupted();
            Result<StructureCheck> check = session.checkSql();
            session.recordWorkstation(QStringLiteral("window: Check SQL"), ResultInShort(check));
            return check;
        },
        [this](const Result<StructureCheck> &check) {
            // Reads the check from the session's view, not from the result passed in. After a
            // failed check the list therefore keeps showing the last good one, and ShowCheckStates
            // adds the note that it is old.
            ShowStructureCheck();
            if (RunEnded())
                return;
            // The umlaut question answered with Cancel is the user's own choice, not a failure to show.
            if (!check && !FSessionThread.view().umlautsRefused)
                ShowFailure(check.error());
        }));
}

void TfMain::ShowStructureCheck()
{
    // The filter named a row of the list that is now replaced, so it is dropped.
    FReviewFilter = {};
    const std::optional<StructureCheck> &check = FSessionThread.view().latestStructure;
    lv2->BeginUpdate();
    lv2->clear();
    if (check) {
        for (int i = 0; i < check->summary.size(); ++i) {
            const SummaryRow &row = check->summary.at(i);
            QTreeWidgetItem *item = lv2->addItem(Tr(row.label), {QString::number(row.count), row.type});
            item->setData(0, Qt::UserRole, i); // the row of the check it shows
        }
    }
    lv2->EndUpdate();
    OpenPage(menServer);
    ShowCheckStates();
    if (check && FAdmin && check->schemasCounted && check->dbUpdate)
        tvMen->setCurrentItem(ServerNode());
}

// Returns a pointer into the check held by the session's view; copy the row before starting a run,
// which may replace that check. The index is tested against the present summary because the list
// may have been filled from an earlier one. Null means nothing usable is selected.
const SummaryRow *TfMain::SelectedSummaryRow() const
{
    const QTreeWidgetItem *selected = lv2->selectedItem();
    const std::optional<StructureCheck> &check = FSessionThread.view().latestStructure;
    if (!selected || !check)
        return nullptr;
    const int index = selected->data(0, Qt::UserRole).toInt();
    return index >= 0 && index < check->summary.size() ? &check->summary.at(index) : nullptr;
}

void TfMain::actSQLUpdateAllExecute()
{
    if (isBusy() || !FSessionThread.view().latestStructure)
        return;
    // The rows are copied in the order in which the list shows them and handed to the run, so the
    // run does not depend on the list or on the view.
    const QList<SummaryRow> rows = RowsInListOrder();
    ApplyOptions options;
    options.checkClientAfter = true;
    options.askWhenOthers = true;
    StartedOrSayBusy(RunOnSession<Result<ApplyRun>>(
        [rows, options](UpdateSession &session) {
            session.askAboutInterrupted();
            Result<ApplyRun> run = session.updateSql(rows, options);
            session.recordWorkstation(QStringLiteral("window: Update SQL"), ResultInShort(run));
            return run;
        },
        [this](const Result<ApplyRun> &run) {
            // Also after a check that ended early (the umlaut question answered with Cancel): what it
            // found.
            if (!run || run->end != RunEnd::Cancelled) {
                // ApplyOptions asked for a client check after the updates, so both lists may have
                // changed. After a cancelled run they stay as they were.
                ShowStructureCheck();
                ShowClientCheck();
            }
            if (run)
                SayApplyResult(*run);
            SayIfCancelled(run && run->end == RunEnd::Cancelled);
            if (RunEnded())
                return;
            // A run that came back may still carry a problem, which is empty if all went well.
            // Without a result the error is shown, unless the user refused the umlaut question,
            // which gives an empty cause.
            ShowFailure(run                                   ? run->problem
                        : FSessionThread.view().umlautsRefused ? QString()
                                                               : run.error());
            if (run)
                ShowFailedEntries(*run);
        }));
}

QList<SummaryRow> TfMain::RowsInListOrder() const
{
    QList<SummaryRow> rows;
    if (const std::optional<StructureCheck> &check = FSessionThread.view().latestStructure)
        for (int i = 0; i < lv2->count(); ++i)
            rows << check->summary.value(lv2->item(i)->data(0, Qt::UserRole).toInt());
    return rows;
}

void TfMain::actSavePlanExecute()
{
    if (isBusy() || !FSessionThread.view().latestStructure)
        return;
    // The file is chosen before the plan is made. The dialog lets events through, so the start
    // check may begin meanwhile; the rows are read only afterwards, and StartedOrSayBusy reports a
    // refused run.
    const QString file = askPlanFile ? askPlanFile() : QString();
    if (file.isEmpty())
        return;
    const QList<SummaryRow> rows = RowsInListOrder();
    StartedOrSayBusy(RunOnSession<Result<ApplyPlan>>(
        [rows](UpdateSession &session) { return session.planSql(rows, ApplyOptions{}); },
        [this, file](const Result<ApplyPlan> &plan) {
            if (RunEnded())
                return;
            if (!plan) {
                ShowFailure(plan.error());
                return;
            }
            if (plan->entries.isEmpty()) {
                SetStatus(QStringLiteral("Nothing to plan: no update is pending"));
                return;
            }
            // A local file, written whole or not at all.
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(plan->script(QDateTime::currentDateTime()).toUtf8()) < 0 ||
                !out.commit()) {
                ShowFailure(QStringLiteral("the plan could not be written to ") + QDir::toNativeSeparators(file) +
                            QStringLiteral(": ") + out.errorString());
                return;
            }
            // File name and checksum go into one arg() call, so a percent sign with a digit in the
            // path is left as it is.
            const QString said = QStringLiteral("Plan saved: %1 (SHA-256 %2)")
                                     .arg(QDir::toNativeSeparators(file), plan->sha256());
            MemoAdd(said);
            SetStatus(said);
        }));
}

void TfMain::actLv2UpdateSelectedExecute(bool stepByStep)
{
    if (isBusy())
        return;
    if (const SummaryRow *selected = SelectedSummaryRow()) {
        // The row is copied because the pointer leads into the session's view, which the run may
        // replace. Without a selected row nothing is started.
        const SummaryRow row = *selected;
        // The next opening of the review window shows this type and schema. The filter lasts until
        // then or until ShowStructureCheck fills the list again.
        FReviewFilter = {row.type, row.schema};
        StartedOrSayBusy(RunOnSession<Result<ApplyRun>>(
            [row, stepByStep](UpdateSession &session) {
                session.askAboutInterrupted();
                return session.applySummaryRow(row, stepByStep);
            },
            [this](const Result<ApplyRun> &run) {
                if (run)
                    SayApplyResult(*run);
                SayIfCancelled(run && run->end == RunEnd::Cancelled);
                if (RunEnded())
                    return;
                ShowFailure(run ? run->problem : run.error());
                if (run)
                    ShowFailedEntries(*run);
            }));
    }
}

void TfMain::lv2DblClick()
{
    // The details are read by a workflow of their own, after the run under way.
    if (isBusy()) {
        SetStatus(SessionThread::busyText());
        return;
    }
    if (const SummaryRow *row = SelectedSummaryRow())
        ShowPendingDetails(row->type);
}

void TfMain::ShowPendingDetails(const QString &typeCode)
{
    // Type without schema: the review window opened next is narrowed to the type alone.
    FReviewFilter = {typeCode, QString()};
    StartedOrSayBusy(RunOnSession<QStringList>(
        [typeCode](UpdateSession &session) { return session.pendingDetails(typeCode); },
        [this](const QStringList &lines) {
            if (RunEnded())
                return;
            Memo_strucUpdate->setUpdatesEnabled(false);
            // Replaces everything in the text field, including messages written by MemoAdd.
            // Painting is off meanwhile so that a long text appears in one step.
            Memo_strucUpdate->setPlainText(lines.join(u'\n'));
            Memo_strucUpdate->setUpdatesEnabled(true);
        }));
}

// --- Client update --------------------------------------------------------------------------------

void TfMain::ShowReleaseNotes()
{
    const SessionView &view = FSessionThread.view();
    if (!view.releaseNotesNote.isEmpty())
        AddLog(view.releaseNotesNote);
    openUrl(view.releaseNotesPage);
}

// Refills the client list from the session's view and then calls ShowCheckStates, in this order
// because the suffix in the tree and the state of the update action count the rows of the list.
// Without a check the list is left empty.
void TfMain::ShowClientCheck()
{
    const std::optional<ClientCheck> &check = FSessionThread.view().latestClient;
    lv1->CopyTags();
    lv1->BeginUpdate();
    lv1->clear();
    if (check)
        for (const ClientFileRow &row : check->files)
            lv1->addItem(row.caption(Tr(QStringLiteral("(locked)"))), row.subItems());
    lv1->EndUpdate();
    ShowCheckStates();
}

void TfMain::actUpdateClientCheckExecute()
{
    if (isBusy())
        return;
    StartedOrSayBusy(RunOnSession<Result<ClientCheck>>([](UpdateSession &session) {
                                                           Result<ClientCheck> check = session.checkClient();
                                                           session.recordWorkstation(QStringLiteral("window: Check Client"),
                                                                                     ResultInShort(check));
                                                           return check;
                                                       },
                                                       [this](const Result<ClientCheck> &check) {
                                                           ShowClientCheck();
                                                           // RunEnded() has to stand first because it also
                                                           // starts a waiting close. With the test for a
                                                           // failure in front, a good check would skip the call
                                                           // and the window would stay open.
                                                           if (!RunEnded() && !check)
                                                               ShowFailure(check.error());
                                                       }));
}

// First of two stages: this run only asks whether to go on, and UpdateClientFiles does the work
// later. The result has three cases: an error is shown, false ends quietly as the user's choice,
// and true opens the release notes and starts the timer.
void TfMain::actUpdateClientStartExecute()
{
    if (isBusy())
        return;
    // When it cannot be known whether structure updates are pending, the user decides as if some were.
    StartedOrSayBusy(RunOnSession<Result<bool>>(
        [](UpdateSession &session) { return session.confirmClientUpdate(true); },
        [this](const Result<bool> &goOn) {
            if (RunEnded())
                return;
            if (!goOn)
                ShowFailure(goOn.error());
            if (!goOn || !*goOn)
                return;
            ShowReleaseNotes();
            // The update waits for the timer instead of starting here. Closing the window within
            // that half second withdraws it, as closeEvent stops the timer.
            tmrUpdate.start();
        }));
}

void TfMain::UpdateClientFiles()
{
    ClientUpdateOptions options;
    options.startClientApp = true;
    const bool started = RunOnSession<Result<ClientUpdateRun>>(
        [options](UpdateSession &session) {
            Result<ClientUpdateRun> run = session.updateClient(options);
            session.recordWorkstation(QStringLiteral("window: Update Client"), ResultInShort(run));
            return run;
        },
        [this](const Result<ClientUpdateRun> &run) {
            ShowClientCheck();
            const bool cancelled = run && run->cancelled;
            // The counts are given only when something went wrong or was cancelled. After a full
            // success the window closes, so there would be nobody to read them.
            if (run && (cancelled || run->stoppedAtFailure || run->failed))
                SayClientResult(*run);
            SayIfCancelled(cancelled);
            // A cancelled update leaves the window open with its status line, without a failure
            // message. RunEnded() is asked first so that a waiting close is carried out in that
            // case too.
            if (RunEnded() || cancelled)
                return;
            ShowFailure(run ? run->problem : run.error());
            // After a failed download the window stays open.
            if (run && !run->stoppedAtFailure)
                close();
        });
    if (!started)
        tmrUpdate.start(); // confirmed, but a run began meanwhile: after it
}
