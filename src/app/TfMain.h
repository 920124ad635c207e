// The main window: menu tree, the structure and client pages, status line, progress bar, and the
// start-up sequence and start check that drive the update work.
#pragma once

#include "client/ClientUpdater.h"
#include "client/HttpTransport.h"
#include "client/UpdateService.h"
#include "db/DbConnection.h"
#include "db/ScriptRunner.h"
#include "settings/TregHandler.h"
#include "structure/StructureUpdater.h"
#include "util/EngineHost.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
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
    Answer ask(Question kind, const QString &text) override;
    void processEvents() override;

    // Long runs do not interleave: while one runs, the actions that start another return at once
    // (a second run would work on the same working table, list view and swap batch).
    bool isBusy() const { return FBusy; }
    // Whether the database connection is open.
    bool isConnected() const { return cn.isConnected(); }
    // The start check, run by tmrStart 250 ms after start-up and after each F5.
    void tmrStartTimer();
    void OpenPage(QWidget *page);

    // Reports an action of the structure update to the update service (fire-and-forget).
    void LogOnServer(const QString &action);
    QString GetInstanceName();

    // Fields of the run (see the start-up sequence).
    bool FAdmin = false;
    QString FPathMain;
    QString FPathNEB;
    QString FPathTemp;
    QString FIniFile;
    QString FIniSysmaster;
    QString fiProfile;
    QString FNebProfile;
    QString FDBVersion;
    DbConnection cn; // the NEB database
    QStringList FslLog;
    QString FNebApp;          // the client program StartClientApp starts (setting "NebClientApp")
    HttpTransport IdHTTPMain; // every request to the update service
    StructureUpdater FStructure{cn, IdHTTPMain, *this}; // vtStruc, qUpdateList and the structure runs
    ClientUpdater FClient{IdHTTPMain, *this};           // vtUL, the file check, downloads, the swap batch
    // Opens a web page in the user's browser (tests look instead).
    std::function<void(const QString &url)> openUrl;
    ServiceSettings FService; // where the update service is
    TregHandler regHandler;

    // Widgets.
    TztHeader21Top *paHeaderMain;
    QTreeWidget *tvMen;
    QStackedWidget *paContent;
    QWidget *menServer;
    TztListView *lv2;
    QMenu *pop2;
    QPlainTextEdit *Memo_strucUpdate;
    QWidget *paBtn2;
    QCheckBox *cbDBO;
    QCheckBox *cbM47;
    ActionButton *Button2;
    ActionButton *ColorButton2;
    QWidget *menClient;
    TztListView *lv1;
    ActionButton *Button1;
    ActionButton *btnStart;
    QWidget *pa_button;
    ActionButton *btnClose;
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
    QAction *actUpdateInfo;
    QAction *actUpdateError;
    QAction *actRefresh;
    QAction *actUpdateClientCheck;
    QAction *actSetup;

    QTimer tmrStart;
    QTimer tmrUpdate;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenu();
    void createWidgets();

    void FormCreate();
    void InitWindow();
    void InitMenuTree();
    void SaveSettings();

    void tvMenChange(QTreeWidgetItem *current);
    void miLogClick();
    void Info1Click();
    void actRefreshExecute();
    void actCloseExecute();
    void actSetupExecute();

    void cnAfterConnect();
    void CheckM47Schema();

    void IdHTTPMainWorkBegin();
    void IdHTTPMainWork(qint64 bytesReceived);
    void IdHTTPMainWorkEnd();

    // Structure update.
    void SyncEngines(); // hands the service and the database version to the engines
    void actNEBUpdateStrucExecute();
    void CheckSql(); // "Check SQL" itself, also run by the start check and "Update SQL"
    void actSQLUpdateAllExecute();
    void actLv2UpdateSelectedExecute(bool stepByStep);
    void ClearSummary();
    void lv2DblClick();
    void ShowPendingDetails(const QString &typeCode);
    void AddSummaryRow(const SummaryRow &row);
    void SchemaCounted();
    QTreeWidgetItem *ServerNode() const;
    QTreeWidgetItem *ClientNode() const;

    // Client update.
    void GetHTTPWebLink();
    void CheckClientFiles();
    void ShowReleaseNotes();
    void actUpdateClientCheckExecute();
    void actUpdateClientStartExecute();
    void UpdateClientFiles();

    class LongRun;

    QStringList FParams;
    bool FShown = false;
    bool FBusy = false;
    qint64 FProgressScale = 1; // the progress bar counts in units of this many
};
