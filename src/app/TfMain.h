// The main window: menu tree, the structure and client pages, status line, progress bar. It is the
// window front end of an update session: its actions start the session's workflows, it shows their
// results and answers the session's questions with message boxes.
#pragma once

#include "session/SessionThread.h"
#include "session/UpdateSession.h"
#include "util/EngineHost.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class TTreeViewEx;
class Tzt21TabMaster;
class Tzt21TabPage;
class QTreeWidget;
class QTreeWidgetItem;
class ActionButton;
class TztHeader21Top;
class TztListView;
class QMenu;

class TfMain : public QMainWindow, public EngineHost
{
    Q_OBJECT
public:
    // params: the command-line parameters after the program name.
    explicit TfMain(const QStringList &params, QWidget *parent = nullptr);
    ~TfMain() override;

    // EngineHost
    void SetStatus(const QString &text) override;
    void AddLog(const QString &text) override;
    void MemoAdd(const QString &text) override;
    void progressShow(bool visible) override;
    void progressSetMaximum(qint64 maximum) override;
    void progressSetPosition(qint64 position) override;
    void showMessage(Message kind, const QString &text) override;
    // A failure the session returned, in a message box once (nothing for an empty cause).
    void ShowFailure(const QString &cause);
    // After an apply run: the entries that failed, each with its first error, and the log window when
    // the user asks for it.
    void ShowFailedEntries(const ApplyRun &run);
    Answer ask(Question kind, const QString &text) override;
    void transferStarted() override;

    // A workflow runs on the session's thread; meanwhile the actions that would start another are
    // disabled (a second run would work on the same working table, list view and swap batch).
    bool isBusy() const { return FSessionThread.isRunning(); }
    // Whether the database connection was open after the latest workflow.
    bool isConnected() const { return FSessionThread.view().connected; }
    // The start check, run by tmrStart 250 ms after start-up and after each F5.
    void tmrStartTimer();
    void OpenPage(Tzt21TabPage *page);

    // What the session held after its latest workflow; the window reads nothing else of it.
    const SessionView &sessionView() const { return FSessionThread.view(); }
    // The windows' language files and lookups.
    TregHandler &language() { return FSessionThread.language(); }
    // What every window of the program asks the session through.
    SessionThread &sessionThread() { return FSessionThread; }
    // The start-up has run (the session opened the folder, the INI file and the connection).
    bool startedUp() const { return FStartedUp; }
    // A text of the update core in the language of the language files.
    QString Tr(const QString &text) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's tests look at its widgets and fields directly; nothing else does.
    friend class TstMainWindow;
    friend class TstReview;
    friend class TstSetupWindows;
    friend class TstTranslation;

    // Fields of the run (see the start-up sequence).
    bool FAdmin = false;
    QString FPathTemp;
    QString fiProfile; // the profile file that may name the INI file
    QStringList FslLog;
    // Opens a web page in the user's browser (tests look instead).
    std::function<void(const QString &url)> openUrl;
    // Asks where a plan is saved; empty: not at all (tests answer instead).
    std::function<QString()> askPlanFile;

    // Widgets.
    TztHeader21Top *paHeaderMain;
    TTreeViewEx *tvMen;
    Tzt21TabMaster *paContent;
    Tzt21TabPage *menServer;
    QLabel *lbServerState; // why the summary shows no check (hidden when it shows one)
    TztListView *lv2;
    QMenu *pop2;
    QPlainTextEdit *Memo_strucUpdate;
    QWidget *paBtn2;
    QCheckBox *cbDBO;
    QCheckBox *cbM47;
    ActionButton *Button2;
    ActionButton *ColorButton2;
    ActionButton *btnSavePlan;
    Tzt21TabPage *menClient;
    QLabel *lbClientState; // why the client list shows no check
    TztListView *lv1;
    ActionButton *Button1;
    ActionButton *btnStart;
    QWidget *pa_button;
    ActionButton *btnClose;
    ActionButton *btnCancelRun; // shown while a workflow runs
    QWidget *paBottom;
    QProgressBar *pb;
    QLabel *sb_simple;

    // Main menu.
    QAction *Close1;
    QAction *Info1;
    QAction *miLog;
    QAction *Setup1;

    // Actions.
    QAction *actUpdateClientStart;
    QAction *actClose;
    QAction *actNEBUpdateStruc;
    QAction *actLv2UpdateSelectedBulk;
    QAction *actLv2UpdateSelectedStepbyStep;
    QAction *actSQLUpdateAll;
    QAction *actSavePlan; // the run "Update SQL" would make, as a plan for the database administrator
    QAction *actUpdateInfo;
    QAction *actUpdateError;
    QAction *actWorkstations; // every PC of the firm on this database
    QAction *actRefresh;
    QAction *actUpdateClientCheck;
    QAction *actSetup;
    QAction *actCancelRun;

    QTimer tmrStart;
    QTimer tmrUpdate;

    void createActions();
    void createMenu();
    void createWidgets();

    void FormCreate();
    void InitWindow();
    void InitMenuTree();
    void SaveSettings();

    // Enables what can run now; an action that cannot run for want of a database or a check says why
    // in its tool tip.
    void UpdateActionStates();
    // The "not checked" notes above both lists and the tree captions, from the checks the session
    // holds and the reasons the latest attempts failed; then what can run.
    void ShowCheckStates();
    // Asks whether to cancel the run under way; Yes asks the session to stop at its next safe point.
    bool AskCancelRun(const QString &question);
    void actCancelRunExecute();
    // Says in the status bar that a workflow was not started because another one runs.
    void StartedOrSayBusy(bool started);
    // The status line says that the run the user cancelled has stopped.
    void SayIfCancelled(bool cancelled);
    // After an apply run, in the memo and (unless it was cancelled) the status line: how many entries
    // were applied and how many failed ("6 updates applied, 1 failed"), or that nothing was pending.
    void SayApplyResult(const ApplyRun &run);
    // After a client update that stopped (cancelled or failed): the files replaced, and that the
    // others follow with the next update, a broken-off download where it stopped.
    void SayClientResult(const ClientUpdateRun &run);

    void tvMenChange(QTreeWidgetItem *current);
    void miLogClick();
    void Info1Click();
    void actRefreshExecute();
    void actCloseExecute();
    void actSetupExecute();
    void actUpdateInfoExecute();
    void actUpdateErrorExecute();
    void actWorkstationsExecute();
    // Translates a window of the program when it is first shown.
    void TranslateOnce(QWidget *window);

    // Runs a workflow on the session's thread with the schemas ticked now (the ticks count from the
    // next run on); false, and nothing runs, while another runs.
    template <typename R>
    bool RunOnSession(std::function<R(UpdateSession &)> work, std::function<void(const R &)> done);
    // The start-up, once the window is shown: the session opens the folder, the INI file and the
    // connection on its thread, and the start check follows.
    void StartUp();
    // The header after a workflow that connected (again).
    void ShowConnection();
    void cnAfterConnect(const QString &title, bool hasM47);
    void CheckM47Schema(bool hasM47);
    SchemaChoice tickedSchemas() const;

    // Structure update.
    void actNEBUpdateStrucExecute();
    void actSQLUpdateAllExecute();
    void actSavePlanExecute();
    // The rows "Update SQL" runs, in the order the list shows them.
    QList<SummaryRow> RowsInListOrder() const;
    void actLv2UpdateSelectedExecute(bool stepByStep);
    void lv2DblClick();
    void ShowPendingDetails(const QString &typeCode);
    void ShowStructureCheck(); // the summary list and the tree caption from the latest check
    const SummaryRow *SelectedSummaryRow() const;
    QTreeWidgetItem *ServerNode() const;
    QTreeWidgetItem *ClientNode() const;

    // Client update.
    void ShowClientCheck(); // the client list and its tree caption from the latest check
    void ShowReleaseNotes();
    void actUpdateClientCheckExecute();
    void actUpdateClientStartExecute();
    void UpdateClientFiles();
    // Runs once a workflow has ended: a close asked for meanwhile happens now (true: nothing more is
    // to be shown).
    bool RunEnded();

    QStringList FParams;
    SessionThread FSessionThread{*this};
    QString FShownConnection; // the connection the header names
    bool FShown = false;
    bool FStartedUp = false;
    bool FCloseWhenIdle = false; // the window was closed during a run
    bool FCancelAsked = false;   // the user cancelled the run under way
    QString FOpenFailure;        // what the start-up could not open (said once, not again by the start check)
    // What the next pending-update review lists: the entries of the type code whose details were shown
    // or whose summary row was applied last; everything again after a check or once the review closed.
    ReviewFilter FReviewFilter;
    bool FStructureUpToDate = false; // the start check found the database as recent as its list
    qint64 FProgressScale = 1;       // the progress bar counts in units of this many
};
