#include "TfMain.h"

#include "AppWindows.h"
#include "TfLog.h"
#include "db/NebDatabase.h"
#include "db/SqlRoutines.h"
#include "platform/Platform.h"
#include "session/Startup.h"
#include "settings/FormLanguage.h"
#include "setup/TfInfo.h"
#include "setup/TfSetup.h"
#include "structure/ActionReport.h"
#include "ui/ActionButton.h"
#include "ui/MessageBoxes.h"
#include "ui/TfIcons.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "util/ActivityLog.h"
#include "util/AppPaths.h"
#include "util/Clock.h"
#include "util/DateKey.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString kUpdaterSection = QStringLiteral("Updater");

// Page keys of the menu tree nodes.
enum PageKey
{
    PageServer = 0,
    PageClient = 1,
    PageUpdateInformation = 2
};

QAction *makeAction(QObject *owner, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QWidget *buttonRow(QWidget *parent, const QList<QWidget *> &buttons, int height)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(height);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    for (QWidget *button : buttons)
        layout->addWidget(button);
    layout->addStretch();
    return row;
}

} // namespace

// Marks the window busy for the length of a run.
class TfMain::LongRun
{
public:
    explicit LongRun(TfMain &window) : FWindow(window), FWasBusy(window.FBusy) { window.FBusy = true; }
    ~LongRun() { FWindow.FBusy = FWasBusy; }
    LongRun(const LongRun &) = delete;
    LongRun &operator=(const LongRun &) = delete;

private:
    TfMain &FWindow;
    bool FWasBusy;
};

TfMain::TfMain(const QStringList &params, QWidget *parent) : QMainWindow(parent), FParams(params)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("NEB - Updater"));
    tmrStart.setInterval(250);
    tmrStart.setSingleShot(true);
    tmrUpdate.setInterval(500);
    tmrUpdate.setSingleShot(true);
    connect(&tmrStart, &QTimer::timeout, this, &TfMain::tmrStartTimer);
    cn.setAfterConnect([this] { cnAfterConnect(); });
    connect(&IdHTTPMain, &HttpTransport::workBegin, this, &TfMain::IdHTTPMainWorkBegin);
    connect(&IdHTTPMain, &HttpTransport::work, this, &TfMain::IdHTTPMainWork);
    connect(&IdHTTPMain, &HttpTransport::workEnd, this, &TfMain::IdHTTPMainWorkEnd);

    createActions();
    createMenu();
    createWidgets();

    resize(1082, 621);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TfMain::~TfMain() = default;

void TfMain::createActions()
{
    actUpdateClientStart = makeAction(this, "actUpdateClientStart", QStringLiteral("Update Client"));
    actClose = makeAction(this, "actClose", QStringLiteral("actClose"));
    actNEBUpdateStruc = makeAction(this, "actNEBUpdateStruc", QStringLiteral("Check SQL"));
    actLv2UpdateSelectedBulk =
        makeAction(this, "actLv2UpdateSelectedBulk", QStringLiteral("Update selected bulk"));
    actLv2UpdateSelectedStepbyStep =
        makeAction(this, "actLv2UpdateSelectedStepbyStep", QStringLiteral("Update selected step by step"));
    actSQLUpdateAll = makeAction(this, "actSQLUpdateAll", QStringLiteral("Update SQL"));
    actUpdateInfo = makeAction(this, "actUpdateInfo", QStringLiteral("Update Info"));
    actUpdateError = makeAction(this, "actUpdateError", QStringLiteral("Update Error"));
    actRefresh = makeAction(this, "actRefresh", QStringLiteral("Refresh"));
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actRefresh->setShortcutContext(Qt::WindowShortcut);
    addAction(actRefresh);
    actUpdateClientCheck = makeAction(this, "actUpdateClientCheck", QStringLiteral("Check Client"));
    actSetup = makeAction(this, "actSetup", QStringLiteral("Setup"));

    connect(actClose, &QAction::triggered, this, &TfMain::actCloseExecute);
    connect(actRefresh, &QAction::triggered, this, &TfMain::actRefreshExecute);
    connect(actSetup, &QAction::triggered, this, &TfMain::actSetupExecute);
    connect(actNEBUpdateStruc, &QAction::triggered, this, &TfMain::actNEBUpdateStrucExecute);
    connect(actSQLUpdateAll, &QAction::triggered, this, &TfMain::actSQLUpdateAllExecute);
    connect(actLv2UpdateSelectedBulk, &QAction::triggered, this,
            [this] { actLv2UpdateSelectedExecute(false); });
    connect(actLv2UpdateSelectedStepbyStep, &QAction::triggered, this,
            [this] { actLv2UpdateSelectedExecute(true); });
    FStructure.onCountRow = [this](const SummaryRow &row) { AddSummaryRow(row); };
    FStructure.onSchemaCounted = [this] { SchemaCounted(); };
    connect(actUpdateClientCheck, &QAction::triggered, this, &TfMain::actUpdateClientCheckExecute);
    connect(actUpdateClientStart, &QAction::triggered, this, &TfMain::actUpdateClientStartExecute);
    connect(&tmrUpdate, &QTimer::timeout, this, [this] {
        tmrUpdate.stop();
        UpdateClientFiles();
    });
    FClient.onFileListed = [this](const ClientFileRow &row) { lv1->addItem(row.caption(), row.subItems()); };
    openUrl = [](const QString &url) { platform::shellOpen(url.toStdString()); };
}

void TfMain::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    Close1 = bar->addAction(actClose->text());
    Close1->setObjectName(QStringLiteral("Close1"));
    connect(Close1, &QAction::triggered, actClose, &QAction::trigger);
    Info1 = bar->addAction(QStringLiteral("Info"));
    Info1->setObjectName(QStringLiteral("Info1"));
    connect(Info1, &QAction::triggered, this, &TfMain::Info1Click);
    miLog = bar->addAction(QStringLiteral("Log"));
    miLog->setObjectName(QStringLiteral("miLog"));
    connect(miLog, &QAction::triggered, this, &TfMain::miLogClick);
    Setup1 = bar->addAction(actSetup->text());
    Setup1->setObjectName(QStringLiteral("Setup1"));
    connect(Setup1, &QAction::triggered, actSetup, &QAction::trigger);
}

void TfMain::createWidgets()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);

    paHeaderMain = new TztHeader21Top(central);
    paHeaderMain->setTitle(QStringLiteral("Update"));

    tvMen = new QTreeWidget(central);
    tvMen->setObjectName(QStringLiteral("tvMen"));
    tvMen->setFixedWidth(206);
    connect(tvMen, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { tvMenChange(current); });

    paContent = new QStackedWidget(central);
    paContent->setObjectName(QStringLiteral("paContent"));

    // Structure update page.
    // Both pages belong to the window from the start; the menu tree set-up puts them into the page
    // container.
    menServer = new QWidget(this);
    menServer->hide();
    menServer->setObjectName(QStringLiteral("menServer"));
    lv2 = new TztListView(menServer);
    lv2->setObjectName(QStringLiteral("lv2"));
    lv2->setFixedHeight(209);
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
    pop2->addSeparator();
    pop2->addAction(actRefresh);
    lv2->setContextMenuPolicy(Qt::CustomContextMenu);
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
    paBtn2->setFixedHeight(94);
    cbDBO = new QCheckBox(QStringLiteral("NEB"), paBtn2);
    cbDBO->setObjectName(QStringLiteral("cbDBO"));
    cbDBO->setChecked(true);
    cbM47 = new QCheckBox(QStringLiteral("ARX-QM Tool"), paBtn2);
    cbM47->setObjectName(QStringLiteral("cbM47"));
    cbM47->setChecked(true);
    Button2 = new ActionButton(actNEBUpdateStruc, paBtn2);
    ColorButton2 = new ActionButton(actSQLUpdateAll, paBtn2);
    for (ActionButton *b : {Button2, ColorButton2})
        b->setFixedWidth(180);
    auto *btn2Layout = new QVBoxLayout(paBtn2);
    btn2Layout->setContentsMargins(4, 2, 4, 2);
    btn2Layout->setSpacing(2);
    btn2Layout->addWidget(cbDBO);
    btn2Layout->addWidget(cbM47);
    auto *btn2Row = new QHBoxLayout();
    btn2Row->addWidget(Button2);
    btn2Row->addWidget(ColorButton2);
    btn2Row->addStretch();
    btn2Layout->addLayout(btn2Row);
    auto *serverLayout = new QVBoxLayout(menServer);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->addWidget(lv2);
    serverLayout->addWidget(Memo_strucUpdate, 1);
    serverLayout->addWidget(paBtn2);

    // Client update page.
    menClient = new QWidget(this);
    menClient->hide();
    menClient->setObjectName(QStringLiteral("menClient"));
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
        b->setFixedWidth(180);
    auto *clientLayout = new QVBoxLayout(menClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(lv1, 1);
    clientLayout->addWidget(buttonRow(menClient, {Button1, btnStart}, 40));

    btnClose = new ActionButton(actClose, central);
    btnClose->setFixedWidth(150);
    pa_button = buttonRow(central, {btnClose}, 38);
    pa_button->setObjectName(QStringLiteral("pa_button"));

    paBottom = new QWidget(central);
    paBottom->setObjectName(QStringLiteral("paBottom"));
    paBottom->setFixedHeight(45);
    pb = new QProgressBar(paBottom);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setFixedHeight(20);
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
    FShown = true;
    InitWindow();
}

void TfMain::closeEvent(QCloseEvent *event)
{
    SaveSettings();
    event->accept();
}

void TfMain::InitWindow()
{
    FStructure.FUmlautChecked = false;
    FAdmin = FParams.value(0) != QLatin1String("client");
    fIcons->Icon20InitTreeViewMenu(tvMen);
    FPathTemp = GetTempFolder(QString());
    InitMenuTree();
    FClient.InitUpdateBatch();
    FslLog.clear();
    FPathMain = AppPaths::programFolder();
    FPathNEB = FPathMain;
    ::InitLanguageFiles(regHandler, FPathMain);
    FNebProfile = ::GetLastInstance();
    Memo_strucUpdate->clear();

    const IniChoice choice = ConnectNebDatabase(FPathMain, FParams.value(0), fiProfile, cn, *this);
    FIniFile = choice.iniFile;
    FIniSysmaster = choice.iniSysmaster;

    cbDBO->setChecked(IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbDBO"), true));
    cbM47->setChecked(IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbM47"), true));
    FNebApp = IniReadString(FIniFile, kUpdaterSection, QStringLiteral("NebClientApp"), QString()).trimmed();
    FService = ApplyTransportSettings(FIniFile, FPathMain, IdHTTPMain, *this);
    if (isConnected())
        FDBVersion = ReadDBVersion(cn);
    SyncEngines();
    SetFormLanguage(this, regHandler, font());
    OpenPage(menServer);
    tmrStart.start();
}

void TfMain::InitMenuTree()
{
    fIcons->SetHeader21Top(paHeaderMain, 6);
    tvMen->clear();
    if (FAdmin)
        fIcons->AddMenuItem20(tvMen, QStringLiteral("SQL-Server"), 75, PageServer, regHandler);
    fIcons->AddMenuItem20(tvMen, QStringLiteral("Programm (Client)"), 59, PageClient, regHandler);
    fIcons->AddMenuItem20(tvMen, QStringLiteral("Update Information"), 69, PageUpdateInformation, regHandler);
    if (paContent->indexOf(menServer) < 0)
        paContent->addWidget(menServer);
    if (paContent->indexOf(menClient) < 0)
        paContent->addWidget(menClient);
}

void TfMain::SaveSettings()
{
    if (!FIniFile.isEmpty() && QFileInfo(FIniFile).isFile()) {
        IniWriteBool(FIniFile, kUpdaterSection, QStringLiteral("cbDBO"), cbDBO->isChecked());
        IniWriteBool(FIniFile, kUpdaterSection, QStringLiteral("cbM47"), cbM47->isChecked());
        IniWriteString(FIniFile, kUpdaterSection, QStringLiteral("ProxyServer"), IdHTTPMain.proxy().host);
        IniWriteInteger(FIniFile, kUpdaterSection, QStringLiteral("ProxyPort"), IdHTTPMain.proxy().port);
    }
    FClient.FslBatch.clear();
    FslLog.clear();
}

void TfMain::OpenPage(QWidget *page)
{
    paContent->setCurrentWidget(page);
}

void TfMain::tvMenChange(QTreeWidgetItem *current)
{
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
        ShowReleaseNotes();
        break;
    default:
        break;
    }
}

void TfMain::tmrStartTimer()
{
    tmrStart.stop();
    if (FBusy) {
        tmrStart.start(); // after the run that is going on
        return;
    }
    const LongRun run(*this);
    GetHTTPWebLink();
    SetStatus(QString());

    // Each last-update key goes to the memo as a date; a key that is not one ends the check. A
    // database whose log is still empty has no date yet: the check goes on (it is behind).
    const auto addLastUpdate = [this](const QString &caption, const QString &key) {
        if (key.isEmpty()) {
            MemoAdd(caption);
            return true;
        }
        const DateKeyResult when = KeyToDateTime(key);
        if (!when.ok()) {
            showMessage(Message::Error, when.error);
            return false;
        }
        MemoAdd(caption + FormatDateTimeText(QStringLiteral("yyyy.mm.dd hh:mm"), when.value));
        return true;
    };
    if (!addLastUpdate(QStringLiteral("Client-DB Last update: "), FStructure.TargetLastUpdate()))
        return;
    if (!addLastUpdate(QStringLiteral("Server-DB Last update: "), FStructure.SourceLastUpdate()))
        return;

    if (FStructure.SQLUpdate()) {
        MemoAdd(QStringLiteral("SQL update necessary."));
        if (FAdmin)
            CheckSql();
    } else {
        MemoAdd(QStringLiteral("NO SQL update necessary."));
        OpenPage(menClient);
    }
    CheckClientFiles();
    SetStatus(QString());
}

void TfMain::actRefreshExecute()
{
    tmrStart.start();
}

void TfMain::actCloseExecute()
{
    close();
}

void TfMain::actSetupExecute()
{
    fSetup->exec();
}

void TfMain::miLogClick()
{
    fLog->edLog->clear();
    fLog->edLog->setPlainText(FslLog.join(u'\n'));
    if (fLog->Tag == 0) {
        SetFormLanguage(fLog, regHandler, font());
        fLog->Tag = 1;
    }
    fLog->exec();
}

void TfMain::Info1Click()
{
    TfInfo info;
    SetFormLanguage(&info, regHandler, font());
    info.exec();
}

// --- EngineHost -------------------------------------------------------------------------------

void TfMain::SetStatus(const QString &text)
{
    sb_simple->setText(text);
    if (text.isEmpty())
        pb->hide();
    processEvents();
}

void TfMain::AddLog(const QString &text)
{
    FslLog.append(activityLogLine(Clock::now(), text));
}

void TfMain::MemoAdd(const QString &text)
{
    Memo_strucUpdate->appendPlainText(memoLine(Clock::now(), text));
    processEvents();
}

void TfMain::progressShow(bool visible)
{
    pb->setVisible(visible);
}

void TfMain::progressSetMaximum(qint64 maximum)
{
    // QProgressBar counts in int; larger totals move it in coarser steps.
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    FProgressScale = maximum > intMax ? (maximum + intMax - 1) / intMax : 1;
    pb->setMaximum(int(maximum / FProgressScale));
}

void TfMain::progressSetPosition(qint64 position)
{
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

void TfMain::processEvents()
{
    QCoreApplication::processEvents();
}

// --- Steps of later work --------------------------------------------------------------------------

void TfMain::cnAfterConnect()
{
    const QString title = ConnectionTitle(cn.profile());
    paHeaderMain->setTitle(title);
    sb_simple->setText(title);
    CheckM47Schema();
    RunAfterConnectSteps(cn, FStructure, *this);
}

void TfMain::CheckM47Schema()
{
    if (!HasM47Schema(cn)) {
        cbM47->setChecked(false);
        cbM47->setEnabled(false);
    }
}

void TfMain::IdHTTPMainWorkBegin()
{
    progressShow(true);
}

void TfMain::IdHTTPMainWork(qint64 bytesReceived)
{
    // The request's own event loop keeps the window painting; nothing more to let run here.
    progressSetPosition(FClient.FSizeDone + bytesReceived);
}

void TfMain::IdHTTPMainWorkEnd() {}

void TfMain::LogOnServer(const QString &action)
{
    ::LogOnServer(IdHTTPMain, FService.baseUrl, cn, FDBVersion, action, *this);
}

QString TfMain::GetInstanceName()
{
    return ::GetInstanceName(cn);
}

// --- Structure update ------------------------------------------------------------------------------

void TfMain::SyncEngines()
{
    ::SyncEngines(FStructure, FClient, FService.baseUrl, FDBVersion, FPathNEB);
}

QTreeWidgetItem *TfMain::ServerNode() const
{
    return FAdmin ? tvMen->topLevelItem(0) : nullptr;
}

QTreeWidgetItem *TfMain::ClientNode() const
{
    return tvMen->topLevelItem(FAdmin ? 1 : 0);
}

void TfMain::actNEBUpdateStrucExecute()
{
    if (FBusy)
        return;
    const LongRun run(*this);
    CheckSql();
}

void TfMain::CheckSql()
{
    actNEBUpdateStruc->setEnabled(false);
    OpenPage(menServer);
    ClearSummary();
    FStructure.CheckSql(cbDBO->isChecked() && cbDBO->isEnabled(), cbM47->isChecked() && cbM47->isEnabled());
    actNEBUpdateStruc->setEnabled(true);
}

void TfMain::ClearSummary()
{
    lv2->BeginUpdate();
    lv2->clear();
    lv2->EndUpdate();
}

void TfMain::AddSummaryRow(const SummaryRow &row)
{
    if (row.count > 0 && FAdmin)
        tvMen->setCurrentItem(ServerNode());
    QTreeWidgetItem *item = lv2->addItem(row.label, {QString::number(row.count), row.type});
    item->setData(0, Qt::UserRole, row.schema);
}

void TfMain::SchemaCounted()
{
    if (!FAdmin)
        return;
    ServerNode()->setText(0, QStringLiteral("SQL-Server - ") + QString::number(FStructure.FSQLUpdCount));
    if (FStructure.FDBUpdate)
        tvMen->setCurrentItem(ServerNode());
}

namespace {

SummaryRow summaryRowOf(const QTreeWidgetItem *item)
{
    return {item->data(0, Qt::UserRole).toString(), TztListView::subItem(item, 1), TztListView::caption(item),
            TztListView::subItem(item, 0).toInt()};
}

} // namespace

void TfMain::actSQLUpdateAllExecute()
{
    if (FBusy)
        return;
    const LongRun run(*this);
    QList<SummaryRow> rows;
    for (int i = 0; i < lv2->count(); ++i)
        rows << summaryRowOf(lv2->item(i)); // in the order the list shows
    if (FStructure.ApplyAll(rows) == StructureUpdater::RunEnd::Cancelled)
        return;
    CheckSql();
    FDBVersion = ReadDBVersion(cn);
    SyncEngines();
    CheckClientFiles();
    SetStatus(QString());
}

void TfMain::actLv2UpdateSelectedExecute(bool stepByStep)
{
    if (FBusy)
        return;
    const QTreeWidgetItem *selected = lv2->selectedItem();
    if (!selected)
        return;
    const LongRun run(*this);
    FStructure.ApplySummaryRow(summaryRowOf(selected), stepByStep);
}

void TfMain::lv2DblClick()
{
    if (const QTreeWidgetItem *selected = lv2->selectedItem())
        ShowPendingDetails(TztListView::subItem(selected, 1));
}

void TfMain::ShowPendingDetails(const QString &typeCode)
{
    const QStringList lines = FStructure.PendingDetails(typeCode);
    Memo_strucUpdate->setUpdatesEnabled(false);
    Memo_strucUpdate->setPlainText(lines.join(u'\n'));
    Memo_strucUpdate->setUpdatesEnabled(true);
}

// --- Client update --------------------------------------------------------------------------------

void TfMain::GetHTTPWebLink()
{
    FClient.GetHTTPWebLink();
}

void TfMain::ShowReleaseNotes()
{
    FClient.FWebInfoLink = FClient.ReleaseNotesPage();
    openUrl(FClient.FWebInfoLink);
}

void TfMain::CheckClientFiles()
{
    lv1->CopyTags();
    lv1->clear();
    bool noRecords = false;
    FClient.CheckClientFiles(&noRecords); // rows arrive in the list as they are found
    if (noRecords)
        return;
    actUpdateClientStart->setEnabled(lv1->count() > 0);
    ClientNode()->setText(0, QStringLiteral("Programm (Client) - ") + QString::number(lv1->count()));
    SetStatus(QString());
}

void TfMain::actUpdateClientCheckExecute()
{
    if (FBusy)
        return;
    const LongRun run(*this);
    CheckClientFiles();
    SetStatus(QString());
}

void TfMain::actUpdateClientStartExecute()
{
    if (FBusy)
        return;
    if (FStructure.FSQLUpdCount > 0 &&
        ask(Question::ClientUpdateWhilePending,
            QStringLiteral("SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?")) != Answer::Ok)
        return;
    ShowReleaseNotes();
    tmrUpdate.start();
}

void TfMain::UpdateClientFiles()
{
    const LongRun run(*this);
    progressShow(true);
    progressSetMaximum(FClient.FSumSize);
    FClient.FSizeDone = 0;
    // From the last row to the first, so that removing a row leaves the ones still to come in place.
    for (int i = lv1->count() - 1; i >= 0; --i) {
        QTreeWidgetItem *row = lv1->item(i);
        lv1->scrollToItem(row);
        QString error;
        const ClientUpdater::FileOutcome outcome =
            FClient.UpdateClientFile(TztListView::subItem(row, 6), &error);
        if (outcome == ClientUpdater::FileOutcome::Failed) {
            // The run stops here; the window stays open and nothing is started.
            SetStatus(QString());
            showMessage(Message::Error, error);
            return;
        }
        if (outcome == ClientUpdater::FileOutcome::Replaced) {
            lv1->BeginUpdate();
            delete row;
            lv1->EndUpdate();
        }
        processEvents();
    }
    SetStatus(QString());
    if (lv1->count() > 0) {
        QString error;
        if (FClient.SaveUpdateBatch(&error))
            FClient.RunUpdateBatch();
        else
            showMessage(Message::Error, error);
    } else {
        FClient.StartClientApp(FNebApp, FNebProfile);
    }
    close();
}
