// The review windows on the offscreen platform against the sample service and a real SQLite database:
// the pending-update window (list, search, ignore, SQL text, the main window's type narrowing), the
// update-error window (search, ignore error, delete, fresh rows on reopening), and the spreadsheet
// export read back from the .xlsx file.
#include "OnSession.h"
#include "SessionInternals.h"
#include "TestFiles.h"
#include "UpdateServiceFixture.h"
#include "WindowTestFolder.h"
#include "sampledb/NebSampleDatabase.h"

#include "app/AppWindows.h"
#include "app/TfMain.h"
#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "review/ListViewToExcel.h"
#include "review/TfSQLShow.h"
#include "review/TfUpdateError.h"
#include "review/TfUpdateInfo.h"
#include "session/UpdateSession.h"
#include "structure/StructureUpdater.h"
#include "ui/MessageBoxes.h"
#include "ui/TztListView.h"
#include "util/AppPaths.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Structure entries beside the sample's: ID, type, description, release.
struct Entry
{
    const char *id;
    const char *type;
    const char *description;
    const char *released;
};
const Entry kEntries[] = {
    {"21", "T", "Create TABLE Kunden", "2024-01-05 10:00"},
    {"2", "F", "Spalte 1", "2024-01-06 10:00"},
    {"120", "V", "View Umsatz", "1899-12-30 00:00"},
    {"33", "P", "Proc Rechnung", "2024-01-07 10:00"},
};

// The texts of a list, one line per item: caption and sub-items joined with " | ".
QStringList rowsOf(const TztListView *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        QStringList cells{TztListView::caption(list->item(i))};
        for (int s = 0; s < TztListView::subItemCount(list->item(i)); ++s)
            cells << TztListView::subItem(list->item(i), s);
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

QStringList captionsOf(const TztListView *list)
{
    QStringList ids;
    for (int i = 0; i < list->count(); ++i)
        ids << TztListView::caption(list->item(i));
    ids.sort();
    return ids;
}

void selectIds(TztListView *list, const QStringList &ids)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(ids.contains(TztListView::caption(list->item(i))));
}

// One part of an .xlsx file, unpacked with unzip.
QString xlsxPart(const QString &file, const QString &part)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, part});
    if (!unzip.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The cells of a sheet's XML that hold a value, as "A1=value" (numbers as written, texts inline or
// through the shared strings).
QStringList sheetCells(const QString &file)
{
    const QString sheet = xlsxPart(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    QStringList shared;
    const QString strings = xlsxPart(file, QStringLiteral("xl/sharedStrings.xml"));
    static const QRegularExpression sharedText(QStringLiteral("<si><t[^>]*>([^<]*)</t></si>"));
    for (auto m = sharedText.globalMatch(strings); m.hasNext();)
        shared << m.next().captured(1);
    QStringList cells;
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"([^>/]*)>(.*?)</c>"));
    static const QRegularExpression value(QStringLiteral("<v>([^<]*)</v>|<t[^>]*>([^<]*)</t>"));
    for (auto m = cell.globalMatch(sheet); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        const QRegularExpressionMatch v = value.match(c.captured(3));
        QString text = v.captured(1).isEmpty() ? v.captured(2) : v.captured(1);
        if (c.captured(2).contains(QLatin1String("t=\"s\"")))
            text = shared.value(text.toInt());
        cells << c.captured(1) + u'=' + text;
    }
    return cells;
}

} // namespace

class TstReview : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowTestFolder> FDir;
    std::unique_ptr<UpdateServiceFixture> FService;
    QString neb(const QString &name = QString()) const { return FDir->neb(name); }
    QString tmp() const { return FDir->tmp(); }

    // The sample service with the entries above, a NEB database (both schemas) whose log holds three
    // recorded errors, one ordinary row, and the main window after its start check.
    TfMain *startWithService()
    {
        FService = std::make_unique<UpdateServiceFixture>();
        const QString source = FDir->path(QStringLiteral("source"));
        UpdateServiceFixture::writeSampleSource(source);
        for (const Entry &e : kEntries) {
            const QString folder = source + QStringLiteral("/structure/") + QLatin1String(e.id);
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/entry.ini"),
                      QStringLiteral("[entry]\r\ntype=%1\r\nschema=dbo\r\ndescription=%2\r\nreleased=%3\r\n")
                          .arg(QLatin1String(e.type), QLatin1String(e.description), QLatin1String(e.released))
                          .toUtf8());
            writeFile(folder + QStringLiteral("/main.sql"), "select " + QByteArray(e.id) + "\r\n");
        }
        QString error;
        if (!FService->start(&error, source))
            qFatal("service: %s", qPrintable(error));
        return startOn(FService->baseUrl(), FService->caFile());
    }
    // The window on a NEB folder whose database has the error-log rows of the tests, with the update
    // service at the address.
    TfMain *startOn(const QString &serviceUrl, const QString &caFile)
    {
        QString error;
        NebDatabaseOptions options;
        options.withM47 = true;
        if (!NebSampleDatabase::create(neb(), options, &error))
            qFatal("database: %s", qPrintable(error));
        writeFile(neb(QStringLiteral("neb.ini")),
                  QStringLiteral("[db64]\r\nEngine=SQLite\r\ndatabase=neb.db\r\nm47database=neb-m47.db\r\n"
                                 "[Updater]\r\nUpdateServiceUrl=%1\r\nUpdateServiceCaFile=%2\r\n")
                      .arg(serviceUrl, caFile)
                      .toUtf8());
        {
            DbConnection cn;
            if (!cn.open(NebSampleDatabase::profile(neb(), true)))
                qFatal("connect: %s", qPrintable(cn.lastError()));
            const char *rows[] = {
                "insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) values "
                "(21, '2023-05-04 10:20:00', 'SQLERROR: Timeout expired', 'Create TABLE Kunden')",
                "insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) values "
                "(777, '2023-06-01 08:00:00', 'SQLERROR: deadlock victim', 'Alter view')",
                "insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) values "
                "(778, '1899-12-30 00:00:00', 'SQLERROR: syntax', 'Old entry')",
                "insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description) values "
                "(900, '2023-06-02 08:00:00', 'abc', 'Applied entry with a TIMEOUT in its text')",
            };
            for (const char *row : rows)
                if (const SqlOutcome done = cn.execute(QLatin1String(row)); !done.ok())
                    qFatal("insert: %s", qPrintable(done.error()));
        }
        CreateAppWindows({});
        fMain->show();
        if (!QTest::qWaitFor([] { return fMain->startedUp(); }, 60000))
            qWarning("the window's start-up did not end");
        return fMain;
    }
    // Calls call once the window is shown and has read what it shows (a modal window's exec returns
    // after call closed it).
    static void whenReady(QWidget *window, const std::function<void()> &call)
    {
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [window, poll, call] {
            const auto *review = qobject_cast<ReviewWindow *>(window);
            if (!window->isVisible() || (review && review->changing()))
                return;
            poll->deleteLater();
            poll->stop();
            call();
        });
        poll->start(10);
    }
    DbConnection &db() { return SessionInternals::connection(fMain->sessionThread()); }
    // The IDs of the log rows with their hash and date, "id hash date".
    QString logRow(qint64 id)
    {
        const SqlOutcome row =
            db().execute(QStringLiteral("select Hash, IsDoneOne from _nebStrucUpdateLog where ID = ?"), {id});
        if (!row.ok() || !row.firstResult() || row.firstResult()->rows.isEmpty())
            return QStringLiteral("none");
        return row.firstResult()->rows.first().value(0).toString() + u' ' +
               row.firstResult()->rows.first().value(1).toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    }
    QString listHash(const QString &id)
    {
        const MemTable &list = SessionInternals::structure(fMain->sessionThread()).structureList();
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.row(r).value(list.fieldIndex(QStringLiteral("ID"))).toString() == id)
                return list.row(r).value(list.fieldIndex(QStringLiteral("Hash"))).toString();
        return QString();
    }

private Q_SLOTS:
    void init()
    {
        FDir = std::make_unique<WindowTestFolder>();
        writeFile(neb(QStringLiteral("ger.lng")), "; German texts\r\n");
        QLocale::setDefault(QLocale::c());
    }
    void cleanup()
    {
        DestroyAppWindows();
        FService.reset();
        QLocale::setDefault(QLocale::c());
        FDir.reset();
    }

    void pendingListSearchAndSql()
    {
        TfMain *w = startWithService();
        QTRY_VERIFY(w->lv2->count() > 0 && !w->isBusy());
        TfUpdateInfo *info = fUpdateInfo;
        info->Init(w->FSessionThread, *fSQLShow);
        QTRY_VERIFY(!info->changing()); // read on the session's thread
        info->show();
        // The working table's order (type, then release); the log date of entry 21 is its error row's.
        // Entry 1, the umlaut test, runs with every check and is not counted pending: not listed.
        QTRY_COMPARE(rowsOf(info->lvInfo),
                 (QStringList{
                     QStringLiteral("2 | F | Spalte 1 | 2024.01.06 10:00 | "),
                     QStringLiteral("33 | P | Proc Rechnung | 2024.01.07 10:00 | "),
                     QStringLiteral("21 | T | Create TABLE Kunden | 2024.01.05 10:00 | 2023.05.04 10:20"),
                     QStringLiteral("1037006 | T | Tabelle Prüfmittel | 2024.03.02 08:00 | "),
                     QStringLiteral("120 | V | View Umsatz |  | "),
                 }));

        // Ctrl+F goes to the search box; an empty search lists everything (Ctrl+F or Enter there), as in
        // the error window.
        QApplication::setActiveWindow(info);
        QVERIFY(QTest::qWaitForWindowActive(info));
        info->lvInfo->setFocus();
        QTest::keyClick(info, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(info->edSearch->hasFocus());
        QTRY_COMPARE(info->lvInfo->count(), 5);
        QTest::keyClick(info->edSearch, Qt::Key_Return);
        QTRY_COMPARE(info->lvInfo->count(), 5);

        // ID and description are searched as one text, letters in any case, without the log date.
        info->edSearch->setText(QStringLiteral("tab"));
        QTest::keyClick(info, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(rowsOf(info->lvInfo),
                 (QStringList{
                     QStringLiteral("21 | T | Create TABLE Kunden | 2024.01.05 10:00"),
                     QStringLiteral("1037006 | T | Tabelle Prüfmittel | 2024.03.02 08:00"),
                 }));
        info->edSearch->setText(QStringLiteral("12"));
        QTest::keyClick(info->edSearch, Qt::Key_Return);
        QTRY_COMPARE(captionsOf(info->lvInfo), (QStringList{QStringLiteral("120"), QStringLiteral("2")}));

        // Double-click: the entry's SQL in the viewer.
        QString shown;
        whenReady(fSQLShow, [&] {
            shown = fSQLShow->memoSQL->toPlainText();
            fSQLShow->btnClose->click();
        });
        selectIds(info->lvInfo, {QStringLiteral("120")});
        Q_EMIT info->lvInfo->itemDoubleClicked(info->lvInfo->item(0), 0);
        QTRY_COMPARE(shown, QStringLiteral("select 120\n"));
        // Without a selection nothing opens.
        info->lvInfo->clearSelection();
        info->actShowSQL->trigger();
        QVERIFY(!fSQLShow->isVisible());

        // Closed and opened again: every entry, the search text still in the box.
        info->close();
        info->Init(w->FSessionThread, *fSQLShow);
        QTRY_VERIFY(!info->changing()); // read on the session's thread
        QTRY_COMPARE(info->lvInfo->count(), 5);
        QCOMPARE(info->edSearch->text(), QStringLiteral("12"));
        info->actFilterReset->trigger();
        QCOMPARE(info->edSearch->text(), QString());
        QTRY_COMPARE(info->lvInfo->count(), 5);
    }

    void ignorePendingEntries()
    {
        TfMain *w = startWithService();
        QTRY_VERIFY(w->lv2->count() > 0 && !w->isBusy());
        TfUpdateInfo *info = fUpdateInfo;
        info->Init(w->FSessionThread, *fSQLShow);
        QTRY_VERIFY(!info->changing()); // read on the session's thread
        // Nothing selected: the window says so, and nothing runs.
        MessageBoxes::clearRecorded();
        info->lvInfo->clearSelection();
        info->actIgnore->trigger();
        QVERIFY(!info->changing());
        QCOMPARE(MessageBoxes::recorded(),
                 QStringList{QStringLiteral("No row is selected: select the rows to change first")});
        // Entry 21 has a log row, entry 2 none.
        selectIds(info->lvInfo, {QStringLiteral("21"), QStringLiteral("2")});
        MessageBoxes::clearRecorded();
        info->actIgnore->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!info->changing(), 60000); // the change runs on the session's thread
        // The entry left as it was is said, with why.
        QCOMPARE(MessageBoxes::recorded(),
                 QStringList{QStringLiteral(
                     "Nothing changed for 1 of 2 entries:\n2: no row in the update log (never applied)")});
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(logRow(21), listHash(QStringLiteral("21")) + u' ' + today);
        QCOMPARE(logRow(2), QStringLiteral("none"));
        // The list is a snapshot of the check: both stay listed, entry 21 with today's log date.
        QTRY_COMPARE(info->lvInfo->count(), 5);
        QVERIFY(rowsOf(info->lvInfo)
                    .filter(QStringLiteral("21 | T"))
                    .first()
                    .contains(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))));
        // The next check no longer counts entry 21.
        std::optional<Result<StructureCheck>> checked;
        onSession(w->sessionThread(), [&](UpdateSession &session) { checked.emplace(session.checkSql()); });
        QVERIFY(checked);
        const Result<StructureCheck> &check = *checked;
        QVERIFY(check.ok());
        const auto pending = check->pending.entries;
        QVERIFY(std::none_of(pending.cbegin(), pending.cend(),
                             [](const PendingUpdate &u) { return u.id == 21; }));
        QVERIFY(
            std::any_of(pending.cbegin(), pending.cend(), [](const PendingUpdate &u) { return u.id == 2; }));

        // A failing statement is said with the database's message, the others still run.
        QVERIFY(db().execute(QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash) values "
                                            "(33, '2023-01-01 00:00:00', 'x')"))
                    .ok());
        QVERIFY(db().execute(
                        QStringLiteral("create trigger keep33 before update on _nebStrucUpdateLog "
                                       "when old.ID = 33 begin select raise(abort, 'row 33 is locked'); end"))
                    .ok());
        info->Init(w->FSessionThread, *fSQLShow);
        QTRY_VERIFY(!info->changing()); // read on the session's thread
        selectIds(info->lvInfo, {QStringLiteral("33"), QStringLiteral("1037006")});
        info->actIgnore->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!info->changing(), 60000);
        QCOMPARE(logRow(33), QStringLiteral("x 2023-01-01"));
        QVERIFY2(w->sb_simple->text().startsWith(QStringLiteral("Ignore failed for 1 of 2 entries: ")) &&
                     w->sb_simple->text().contains(QStringLiteral("row 33 is locked")),
                 qPrintable(w->sb_simple->text()));
        QVERIFY(w->FslLog.last().contains(QStringLiteral("Ignore 33 -> ")));
        QVERIFY(captionsOf(info->lvInfo).contains(QStringLiteral("33")));
    }

    // The main window's details narrow the window to the row's type code, an apply run of one summary
    // row to its type code and schema, until it has been closed once; the next one lists every entry
    // again.
    void typeNarrowingFromMainWindow_data()
    {
        QTest::addColumn<bool>("applyRow");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("details of a row")
            << false << QStringList{QStringLiteral("1037006"), QStringLiteral("21")};
        // 1037006 is an entry of schema m47.
        QTest::newRow("an apply run of a row") << true << QStringList{QStringLiteral("21")};
    }
    void typeNarrowingFromMainWindow()
    {
        QFETCH(bool, applyRow);
        TfMain *w = startWithService();
        QTRY_VERIFY(w->lv2->count() > 0 && !w->isBusy());
        int tRow = -1;
        for (int i = 0; i < w->lv2->count(); ++i)
            if (w->lv2->item(i)->text(0) == QStringLiteral("dbo Tables to update"))
                tRow = i;
        QVERIFY(tRow >= 0);
        w->lv2->item(tRow)->setSelected(true);
        if (applyRow) {
            w->actLv2UpdateSelectedBulk->trigger();
            QTRY_VERIFY(!w->isBusy());
        } else {
            Q_EMIT w->lv2->itemDoubleClicked(w->lv2->item(tRow), 0);
            QTRY_VERIFY(!w->isBusy()); // the details are read on the session's thread
        }

        const auto openAndRead = [w] {
            QStringList ids;
            whenReady(fUpdateInfo, [&ids] {
                ids = captionsOf(fUpdateInfo->lvInfo);
                fUpdateInfo->close();
            });
            w->actUpdateInfo->trigger();
            return ids;
        };
        QTEST(openAndRead(), "listed");
        QCOMPARE(openAndRead().size(), 5);
    }

    // A change that needs the structure list from a service that never answers: the window keeps
    // answering and says that it works; closing it stops the change at once (not after the time-out
    // of each request), shows nothing, and leaves the row as it was.
    void changeAnswersAndStops()
    {
        QTcpServer silent; // takes connections and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TfMain *w =
            startOn(QStringLiteral("https://127.0.0.1:%1/nebupdate/").arg(silent.serverPort()), QString());
        // The start check waits for the list too: stopped, it leaves no list loaded.
        w->tmrStart.stop();
        w->tmrStartTimer();
        QVERIFY(w->isBusy());
        w->FSessionThread.requestStop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 10000);

        TfUpdateError *errors = fUpdateError;
        errors->Init(w->FSessionThread);
        QTRY_VERIFY(!errors->changing()); // read on the session's thread
        errors->show();
        selectIds(errors->lvErr, {QStringLiteral("21")});
        MessageBoxes::clearRecorded();
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(10);
        errors->actIgnore->trigger();
        QVERIFY(errors->changing());
        QTRY_VERIFY(ticks > 20);
        QVERIFY2(errors->changing() && w->isBusy(), "still waiting for the service");
        QVERIFY(!errors->lvErr->isEnabled() && !errors->actIgnore->isEnabled());
        errors->close();
        // The service's time-out is 30 s a request; the change ends long before.
        QTRY_VERIFY_WITH_TIMEOUT(!errors->changing() && !w->isBusy(), 10000);
        QCOMPARE(MessageBoxes::recorded(), QStringList());
        QCOMPARE(logRow(21), QStringLiteral("SQLERROR: Timeout expired 2023-05-04"));
        QVERIFY(errors->lvErr->isEnabled() && errors->actIgnore->isEnabled());
    }

    void errorWindow()
    {
        TfMain *w = startWithService();
        QTRY_VERIFY(w->lv2->count() > 0 && !w->isBusy());
        TfUpdateError *errors = fUpdateError;
        errors->Init(w->FSessionThread);
        QTRY_VERIFY(!errors->changing()); // read on the session's thread
        errors->show();
        QTRY_COMPARE(rowsOf(errors->lvErr), (QStringList{
                                            QStringLiteral("21 | 2023.05.04 | Create TABLE Kunden | SQLERROR: Timeout expired"),
                                            QStringLiteral("777 | 2023.06.01 | Alter view | SQLERROR: deadlock victim"),
                                            QStringLiteral("778 |  | Old entry | SQLERROR: syntax"),
                                        }));

        // Ctrl+F goes to the search box; an empty search lists everything.
        QApplication::setActiveWindow(errors);
        QVERIFY(QTest::qWaitForWindowActive(errors));
        errors->lvErr->setFocus();
        QTest::keyClick(errors, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(errors->edSearch->hasFocus());
        QTRY_COMPARE(errors->lvErr->count(), 3);
        // Any column, any letter case; the row without an error never shows.
        errors->edSearch->setText(QStringLiteral("timeout"));
        QTest::keyClick(errors->edSearch, Qt::Key_Return);
        QTRY_COMPARE(captionsOf(errors->lvErr), QStringList{QStringLiteral("21")});
        errors->edSearch->setText(QStringLiteral("OLD ENTRY"));
        errors->actFilter->trigger();
        QTRY_COMPARE(captionsOf(errors->lvErr), QStringList{QStringLiteral("778")});
        errors->edSearch->clear();
        errors->lvErr->setFocus();
        QTest::keyClick(errors, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(errors->edSearch->hasFocus());
        QTRY_COMPARE(errors->lvErr->count(), 3);
        errors->edSearch->setText(QStringLiteral("OLD ENTRY"));
        errors->actFilter->trigger();
        errors->actFilterReset->trigger();
        QTRY_COMPARE(errors->lvErr->count(), 3);

        // Ignore error: the row takes the list's hash and keeps its date; an ID the list lacks stays.
        selectIds(errors->lvErr, {QStringLiteral("21"), QStringLiteral("777")});
        MessageBoxes::clearRecorded();
        errors->actIgnore->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!errors->changing(), 60000);
        QCOMPARE(MessageBoxes::recorded(),
                 QStringList{QStringLiteral(
                     "Nothing changed for 1 of 2 entries:\n777: not in the structure-update list")});
        QCOMPARE(logRow(21), listHash(QStringLiteral("21")) + QStringLiteral(" 2023-05-04"));
        QCOMPARE(logRow(777), QStringLiteral("SQLERROR: deadlock victim 2023-06-01"));
        QTRY_COMPARE(captionsOf(errors->lvErr), (QStringList{QStringLiteral("777"), QStringLiteral("778")}));

        // Delete asks first, with the number of rows: No keeps them, Yes deletes every selected row.
        selectIds(errors->lvErr, {QStringLiteral("777"), QStringLiteral("778")});
        MessageBoxes::clearRecorded();
        errors->actDelete->trigger();
        QCOMPARE(MessageBoxes::recorded(),
                 QStringList{QStringLiteral("Delete 2 rows from the update log?")});
        QCOMPARE(logRow(777), QStringLiteral("SQLERROR: deadlock victim 2023-06-01"));
        QTRY_COMPARE(errors->lvErr->count(), 2);
        MessageBoxes::queueAnswer(EngineHost::Answer::Yes);
        errors->actDelete->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!errors->changing(), 60000);
        QCOMPARE(logRow(777), QStringLiteral("none"));
        QCOMPARE(logRow(778), QStringLiteral("none"));
        QTRY_COMPARE(errors->lvErr->count(), 0);
        QVERIFY(MessageBoxes::recorded().filter(QStringLiteral("SQLERROR")).isEmpty());

        // Rows written while the window was closed show at the next opening.
        errors->close();
        QVERIFY(db().execute(QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash) values "
                                            "(555, '2024-02-02 00:00:00', 'SQLERROR: new')"))
                    .ok());
        whenReady(fUpdateError, [] { fUpdateError->close(); });
        w->actUpdateError->trigger();
        QTRY_COMPARE(captionsOf(errors->lvErr), QStringList{QStringLiteral("555")});
    }

    void excelCellName_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("withRow");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << 1 << false << QStringLiteral("A");
        QTest::newRow("26") << 1 << 26 << false << QStringLiteral("Z");
        QTest::newRow("27") << 1 << 27 << false << QStringLiteral("AA");
        QTest::newRow("52") << 1 << 52 << false << QStringLiteral("AZ");
        QTest::newRow("53") << 1 << 53 << false << QStringLiteral("BA");
        QTest::newRow("702") << 1 << 702 << false << QStringLiteral("ZZ");
        QTest::newRow("703") << 1 << 703 << false << QStringLiteral("AAA");
        QTest::newRow("AB5") << 5 << 28 << true << QStringLiteral("AB5");
        QTest::newRow("AD1") << 1 << 30 << true << QStringLiteral("AD1");
    }
    void excelCellName()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, withRow);
        QFETCH(QString, name);
        QCOMPARE(ExcelCellName(row, column, withRow), name);
    }

    // Under a German C library locale (a user's LC_NUMERIC) the workbook keeps the file format's own
    // numbers: every cell value and column width with a decimal point, a date with a time a number too.
    void exportUnderAGermanLocale()
    {
        const std::string before = setlocale(LC_NUMERIC, nullptr);
        const auto restore = qScopeGuard([&before] { setlocale(LC_NUMERIC, before.c_str()); });
        QVERIFY2(setlocale(LC_NUMERIC, "de_DE.UTF-8"), "the test command installs the de_DE.UTF-8 locale");
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.1f", 2.5);
        QCOMPARE(QByteArray(shown), QByteArray("2,5")); // the locale is in force
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // the list shows German numbers
        TztListView list;
        list.addColumn(QStringLiteral("ID"), 80);
        list.addColumn(QStringLiteral("Amount"), 80, Qt::AlignRight);
        list.addColumn(QStringLiteral("Done"), 80);
        list.addItem(QStringLiteral("21"), {QStringLiteral("1.234,50"), QStringLiteral("2024.01.05 08:00")});
        list.addItem(QStringLiteral("22"), {QStringLiteral("0,25"), QStringLiteral("2024.03.02 10:20")});
        const Result<QString> path =
            ListViewToExcel(list, 0, QStringLiteral("nebsvr"), -1, QString(), [](const QString &) { return true; });
        QVERIFY2(path.ok(), qPrintable(path.error()));
        const QString sheet = xlsxPart(*path, QStringLiteral("xl/worksheets/sheet1.xml"));
        const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
        QStringList values;
        for (const QRegularExpression &element : {QRegularExpression(QStringLiteral("<v>([^<]*)</v>")),
                                                  QRegularExpression(QStringLiteral(" width=\"([^\"]*)\""))}) {
            for (const QRegularExpressionMatch &m : element.globalMatch(sheet)) {
                values << m.captured(1);
                QVERIFY2(number.match(m.captured(1)).hasMatch(), qPrintable(m.captured(0)));
            }
        }
        QVERIFY2(values.contains(QStringLiteral("1234.5")), qPrintable(values.join(u' ')));
        // 2024-01-05 08:00 is day 45296 and a third of it.
        QVERIFY2(values.filter(QRegularExpression(QStringLiteral("^45296\\.333"))).size() == 1,
                 qPrintable(values.join(u' ')));
        QVERIFY2(values.filter(QRegularExpression(QStringLiteral("\\."))).size() >= 4, qPrintable(values.join(u' ')));
    }

    // An export read back: header, values, numbers of right-aligned columns under a German locale, a
    // link, image names, fonts and the page setup.
    void exportReadBack()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TztListView list;
        list.addColumn(QStringLiteral("ID"), 80);
        list.addColumn(QStringLiteral("Amount"), 80, Qt::AlignRight);
        list.addColumn(QStringLiteral("Key"), 80, Qt::AlignHCenter);
        list.addColumn(QStringLiteral("Note"), 80);
        list.addItem(QStringLiteral(" first "),
                     {QStringLiteral("1.234,50"), QStringLiteral("4711"), QStringLiteral("  padded  ")});
        list.addItem(QStringLiteral("second"), {QString(), QStringLiteral("4712")});
        QTreeWidgetItem *third =
            list.addItem(QStringLiteral("third"), {QStringLiteral("n/a"), QStringLiteral("x")});
        TztListView::setStateIndex(third, 1);

        QStringList opened;
        const FileOpener recorder = [&opened](const QString &path) {
            opened << path;
            return true;
        };
        const Result<QString> path =
            ListViewToExcel(list, 0, QStringLiteral("nebsvr"), 1, QStringLiteral("open;done"), recorder);
        QVERIFY2(path.ok(), qPrintable(path.error()));
        QCOMPARE(opened, QStringList{*path});
        QVERIFY(path->startsWith(tmp() + u'/'));
        QVERIFY(path->endsWith(QStringLiteral(".xlsx")));

        QCOMPARE(sheetCells(*path), (QStringList{
                                        QStringLiteral("A1=ID"),
                                        QStringLiteral("B1=Amount"),
                                        QStringLiteral("C1=Key"),
                                        QStringLiteral("D1=Note"),
                                        QStringLiteral("A2= first "),
                                        QStringLiteral("B2=1234.5"),
                                        QStringLiteral("C2=4711"),
                                        QStringLiteral("D2=padded"),
                                        QStringLiteral("A3=second"),
                                        QStringLiteral("B3=0"),
                                        QStringLiteral("C3=4712"),
                                        QStringLiteral("A4=done"),
                                        QStringLiteral("B4=-1"),
                                        QStringLiteral("C4=x"),
                                    }));
        const QString sheet = xlsxPart(*path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(sheet.contains(
            QStringLiteral("<pageMargins left=\"0.2\" right=\"0.2\" top=\"1\" bottom=\"0.4\"")));
        QVERIFY(sheet.contains(QStringLiteral("orientation=\"landscape\"")));
        QVERIFY(sheet.contains(QStringLiteral("fitToHeight=\"1000\"")));
        QVERIFY(sheet.contains(QStringLiteral("<pageSetUpPr fitToPage=\"1\"/>")));
        QVERIFY(sheet.contains(QStringLiteral("<hyperlink ref=\"A2\" r:id=\"rId1\" tooltip=\" first \"/>")));
        QVERIFY(sheet.contains(QStringLiteral("<cols>")));
        const QString links = xlsxPart(*path, QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"));
        QVERIFY2(links.contains(QStringLiteral("Target=\"nebsvr://4711\" TargetMode=\"External\"")),
                 qPrintable(links));
        QVERIFY(xlsxPart(*path, QStringLiteral("xl/workbook.xml"))
                    .contains(QStringLiteral("<sheet name=\"Export\"")));
        const QString styles = xlsxPart(*path, QStringLiteral("xl/styles.xml"));
        QVERIFY(styles.contains(QStringLiteral("formatCode=\"#,##0.00\"")));
        QVERIFY2(
            styles.contains(QStringLiteral("<font><sz val=\"8\"/><color theme=\"1\"/><name val=\"Arial\"/>")),
            qPrintable(styles));
        QVERIFY(styles.contains(QStringLiteral("horizontal=\"right\"")));
        QVERIFY(styles.contains(QStringLiteral("horizontal=\"center\"")));

        // A second export does not overwrite the first.
        const Result<QString> second =
            ListViewToExcel(list, 2, QStringLiteral("nebsvr"), -1, QString(), recorder);
        QVERIFY(second.ok());
        QVERIFY(*second != *path);
        QCOMPARE(sheetCells(*second).first(), QStringLiteral("A1=Key"));
        QVERIFY(QFileInfo(*path).size() > 0);

        // An empty list writes and opens nothing.
        TztListView empty;
        empty.addColumn(QStringLiteral("ID"), 80);
        opened.clear();
        const Result<QString> none =
            ListViewToExcel(empty, 0, QStringLiteral("nebsvr://"), -1, QString(), recorder);
        QVERIFY(none.ok() && none->isEmpty());
        QVERIFY(opened.isEmpty());
        QCOMPARE(QDir(tmp()).entryList(QDir::Files).size(), 2);
    }

    // Columns of whole numbers or of dates come out as numbers and dates (in the look the list had),
    // so a spreadsheet sorts and filters them as such; a mixed column stays text. The header is bold,
    // frozen and filters; the paper follows the locale (A4 in Germany, Letter in the US).
    void exportTypedColumns_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("paper");
        QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany)
                                 << QStringLiteral("paperSize=\"9\"");
        QTest::newRow("United States")
            << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("paperSize=\"1\"");
    }
    void exportTypedColumns()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, paper);
        QLocale::setDefault(locale);
        TztListView list;
        list.addColumn(QStringLiteral("ID"), 80);
        list.addColumn(QStringLiteral("Date"), 120);
        list.addColumn(QStringLiteral("Day"), 80, Qt::AlignHCenter);
        list.addColumn(QStringLiteral("Note"), 80);
        list.addItem(QStringLiteral("1037006"), {QStringLiteral("2024.03.02 08:00"),
                                                 QStringLiteral("2024.03.02"), QStringLiteral("12")});
        list.addItem(QStringLiteral("20"), {QString(), QStringLiteral("2024.12.31"), QStringLiteral("x")});
        const Result<QString> path =
            ListViewToExcel(list, 0, QString(), -1, QString(), [](const QString &) { return true; });
        QVERIFY2(path.ok(), qPrintable(path.error()));
        const QString sheet = xlsxPart(*path, QStringLiteral("xl/worksheets/sheet1.xml"));
        // A number or a date has no type attribute (a text has one: an inline or a shared string).
        const auto typeOf = [&](const QString &cell) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("<c r=\"%1\"([^>]*)>").arg(cell)).match(sheet);
            return !m.hasMatch()                                    ? QStringLiteral("missing")
                   : m.captured(1).contains(QLatin1String(" t=\"")) ? QStringLiteral("text")
                                                                    : QStringLiteral("value");
        };
        QCOMPARE(typeOf(QStringLiteral("A1")), QStringLiteral("text"));
        QCOMPARE(typeOf(QStringLiteral("A2")), QStringLiteral("value"));
        QCOMPARE(typeOf(QStringLiteral("A3")), QStringLiteral("value"));
        QCOMPARE(typeOf(QStringLiteral("B2")), QStringLiteral("value"));
        QCOMPARE(typeOf(QStringLiteral("C3")), QStringLiteral("value"));
        QCOMPARE(typeOf(QStringLiteral("D2")), QStringLiteral("text")); // "12" beside "x"
        const QStringList cells = sheetCells(*path);
        QVERIFY2(cells.contains(QStringLiteral("A2=1037006")), qPrintable(cells.join(u' ')));
        // Excel's day numbers: 2024-03-02 08:00 and 2024-12-31.
        QVERIFY2(cells.contains(QStringLiteral("B2=45353.333333333336")) ||
                     cells.contains(QStringLiteral("B2=45353.33333333334")),
                 qPrintable(cells.join(u' ')));
        QVERIFY2(cells.contains(QStringLiteral("C3=45657")), qPrintable(cells.join(u' ')));
        QVERIFY2(!cells.join(u' ').contains(QLatin1String("B3=")), "an empty cell stays empty");
        const QString styles = xlsxPart(*path, QStringLiteral("xl/styles.xml"));
        QVERIFY(styles.contains(QStringLiteral("formatCode=\"yyyy.mm.dd hh:mm\"")));
        QVERIFY(styles.contains(QStringLiteral("formatCode=\"yyyy.mm.dd\"")));
        QVERIFY(styles.contains(QStringLiteral("<b/>")));
        QVERIFY2(
            sheet.contains(QStringLiteral("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                                          "state=\"frozen\"/>")),
            qPrintable(sheet));
        QVERIFY(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:D3\"/>")));
        QVERIFY2(sheet.contains(paper), qPrintable(sheet));
        QLocale::setDefault(QLocale::c());
    }

    // From the window: the list goes to a workbook that is opened; where it cannot be written the
    // user reads why.
    void exportFromWindow()
    {
        TfMain *w = startWithService();
        QTRY_VERIFY(w->lv2->count() > 0 && !w->isBusy());
        TfUpdateError *errors = fUpdateError;
        errors->Init(w->FSessionThread);
        QTRY_VERIFY(!errors->changing()); // read on the session's thread
        QStringList opened;
        MessageBoxes::clearRecorded(); // the start check's umlaut question
        errors->openExport = [&opened](const QString &path) {
            opened << path;
            return true;
        };
        errors->actExportExcel->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(sheetCells(opened.first()).mid(0, 3),
                 (QStringList{QStringLiteral("A1=ID"), QStringLiteral("B1=Date"),
                              QStringLiteral("C1=Description")}));
        QVERIFY(sheetCells(opened.first()).contains(QStringLiteral("D2=SQLERROR: Timeout expired")));

        qputenv("TMPDIR", FDir->path(QStringLiteral("missing")).toUtf8());
        errors->actExportExcel->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(MessageBoxes::recorded().size(), 1);
        QVERIFY2(MessageBoxes::recorded().first().startsWith(
                     QStringLiteral("The export file could not be created: ")),
                 qPrintable(MessageBoxes::recorded().first()));
        qputenv("TMPDIR", tmp().toUtf8());
        // An opener that fails: the workbook stays, and the message names it.
        errors->openExport = [](const QString &) { return false; };
        errors->actExportExcel->trigger();
        QVERIFY(MessageBoxes::recorded().last().contains(QStringLiteral("but no program could be started")));
    }
};

QTEST_MAIN(TstReview)
#include "tst_review.moc"
