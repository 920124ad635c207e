#include "structure/StructureUpdater.h"

#include "db/SqlSplitter.h"

#include "table/AdoXml.h"
#include "db/DbConnection.h"
#include "db/ScriptRunner.h"
#include "db/SqlRoutines.h"
#include "net/ActionReport.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "structure/EntryJournal.h"
#include "util/ActivityLog.h"
#include "util/Clock.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"
#include "util/TextUtils.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QLocale>
#include <algorithm>
#include <future>
#include <tuple>

const TypeLabel kTypeLabels[6] = {
    {"1", " Functions to update"}, {"F", " Functions to update"},  {"T", " Tables to update"},
    {"V", " Views to update"},     {"P", " Procedures to update"}, {"D", " Dataqueries to update"},
};

namespace {

constexpr qint64 kToleratedEntryId = 1037006;
constexpr int kStatusEveryMs = 100; // the status line names the entry being checked at most this often

// What a comparison writes, from the plan and the list entries it was made of (listRows: each
// entry's row of the list table).
ComparisonRows ComparisonRowsOf(const MemTable &list, const QList<int> &listRows, const StructurePlan &plan)
{
    // A new working-table row is filled from its list entry: every list field whose folded name is
    // not part of "isdone" is copied; "IsDone" starts at 0, "Active" at 1.
    struct Column
    {
        int field = -1; // list field to copy, -1 for the constant
        QVariant constant;
    };
    ComparisonRows rows;
    QList<Column> columns;
    const QString leftOut = FoldAsciiLower(QStringLiteral("IsDone"));
    const QList<FieldDef> &fields = list.fields();
    for (int f = 0; f < fields.size(); ++f) {
        const QString folded = FoldAsciiLower(fields.at(f).name);
        if (folded == QLatin1String("isdone"))
            columns.append(Column{-1, 0});
        else if (folded == QLatin1String("active"))
            columns.append(Column{-1, 1});
        else if (!leftOut.contains(folded))
            columns.append(Column{f, {}});
        else
            continue;
        rows.insertColumns << fields.at(f).name;
    }
    const auto textOf = [&](int entry, const char *name) {
        return MemTable::displayText(
            list.row(listRows.at(entry)).value(list.fieldIndex(QLatin1String(name))));
    };
    // The texts a repeated entry takes over, in the order of RepeatColumns(), and where they stand in
    // a new row (-1: not there).
    const auto repeatValues = [&](int entry) {
        return QVariantList{0,
                            textOf(entry, "fldType"),
                            textOf(entry, "actBefore"),
                            textOf(entry, "actAfter"),
                            textOf(entry, "Description"),
                            textOf(entry, "sqlText")};
    };
    QList<int> repeatAt;
    for (const QString &name : RepeatColumns()) {
        int at = -1;
        for (int c = 0; c < rows.insertColumns.size() && at < 0; ++c)
            if (FoldAsciiLower(rows.insertColumns.at(c)) == FoldAsciiLower(name))
                at = c;
        repeatAt << at;
    }

    for (const StructurePlan::LogRefresh &refresh : plan.logRefreshes)
        rows.logRefreshes.append({refresh.id,
                                  {textOf(refresh.entry, "sqlText"), textOf(refresh.entry, "actBefore"),
                                   textOf(refresh.entry, "actAfter"), textOf(refresh.entry, "Description"),
                                   textOf(refresh.entry, "Hash")}});
    rows.inserts.reserve(plan.inserts.size());
    for (const StructurePlan::Insert &insert : plan.inserts) {
        QVariantList row;
        row.reserve(columns.size());
        const MemTable::Row &entry = list.row(listRows.at(insert.entry));
        for (const Column &c : std::as_const(columns))
            row << (c.field >= 0 ? entry.at(c.field) : c.constant);
        if (insert.textsFrom != insert.entry) {
            const QVariantList values = repeatValues(insert.textsFrom);
            for (int r = 0; r < repeatAt.size(); ++r)
                if (repeatAt.at(r) >= 0)
                    row[repeatAt.at(r)] = values.at(r);
        }
        rows.inserts << row;
    }
    for (const StructurePlan::Repeat &repeat : plan.repeats)
        rows.repeats.append({repeat.id, repeatValues(repeat.entry)});
    return rows;
}

} // namespace

ReportedInstallation InstallationOf(DbConnection &cn, const QString &dbVersion)
{
    return {cn.profile().server, cn.profile().database, dbVersion, GetInstanceName(cn)};
}

StructureUpdater::StructureUpdater(DbConnection &connection, HttpTransport &http, EngineHost &host,
                                   const UpdateContext &context)
    : cn(connection), FHttp(http), FHost(host), FContext(context)
{
}

// --- the list and the freshness check -------------------------------------------------------------

QString StructureUpdater::XMLFile()
{
    if (FXMLFile.isEmpty())
        FXMLFile = PrivateTempFolderPath() + QStringLiteral("dbupdatelist.xml");
    return FXMLFile;
}

Status StructureUpdater::LoadStructureList()
{
    const QUrl listAddress = structureListUrl(FContext.baseUrl);
    const QString url = listAddress.toString();
    FHost.AddLog(QStringLiteral("Start DBUpdateList: ") + url);
    ::LogOnServer(FHttp, FContext.baseUrl, InstallationOf(cn, FContext.dbVersion), kActionCheckSqlUpdate, FHost);
    FHost.SetStatus(QStringLiteral("Loading structure from ") + url);

    // The copy lives in the updater's private folder only; where none can be made the list is used
    // without one.
    QString noCopy;
    const Result<QString> folder = ListCopyFolder(&noCopy);
    QString error = folder.error();
    const QString copyFile = noCopy.isEmpty() ? XMLFile() : QString();
    MemTable loaded;
    Result<ListDownload> download = Failure{error};
    if (error.isEmpty())
        download = FetchList(FHttp, FContext.trust, FContext.baseUrl, signing::ListKind::Structure, QString(),
                             copyFile, [&](const ListDownload &list) -> Status {
                                 // A new copy is written on a thread of its own while the list is read.
                                 std::future<Status> copy;
                                 if (!list.fromCopy && !copyFile.isEmpty())
                                     copy = std::async(std::launch::async, [&copyFile, &list] {
                                         return WriteWholeFile(copyFile, list.document);
                                     });
                                 loaded = MemTable();
                                 Status read = AdoXml::read(list.document, loaded);
                                 if (copy.valid())
                                     if (const Status copied = copy.get(); !copied)
                                         noCopy = copied.error();
                                 if (read)
                                     read = loaded.requireFields(structureListRequiredFields());
                                 return read;
                             });
    error = download.error(); // nothing of a refused list is kept
    if (download) {
        vtStruc = std::move(loaded);
        vtStruc.open();
        FStrucIdsBuilt = false;
        FRelease = download->release;
        ListTaken(FHost, FContext.baseUrl, signing::ListKind::Structure, QString(), *download, copyFile,
                  noCopy);
        if (download->fromCopy)
            FHost.AddLog(
                QStringLiteral("The structure-update list is unchanged; the copy of the last check is used"));
    }
    FHost.SetStatus(QString());
    if (error.isEmpty()) {
        FListError.clear();
        return {};
    }
    FListError = ListLoadFailure(signing::ListKind::Structure, listAddress, error);
    FHost.AddLog(QStringLiteral("ERROR: ") + FListError);
    return Failure{FListError};
}

void StructureUpdater::fail(const QString &cause)
{
    FFailure = cause;
    FHost.AddLog(QStringLiteral("ERROR: ") + cause);
}

QString StructureUpdater::takeFailure()
{
    return std::exchange(FFailure, QString());
}

Status StructureUpdater::requireList()
{
    if (vtStruc.isActive())
        return {};
    if (const Status loaded = LoadStructureList(); !loaded) {
        FFailure = loaded.error();
        return loaded;
    }
    return {};
}

void StructureUpdater::forgetList()
{
    vtStruc.clear();
    FStrucIdsBuilt = false;
    FRelease = {};
}

void StructureUpdater::setStructureList(MemTable list)
{
    vtStruc = std::move(list);
    vtStruc.open();
    FStrucIdsBuilt = false;
}

QString StructureUpdater::TargetLastUpdate()
{
    if (FTargetLastUpdate.isEmpty())
        FTargetLastUpdate = ReadLastUpdateKey(cn);
    return FTargetLastUpdate;
}

QString StructureUpdater::SourceLastUpdate()
{
    if (!vtStruc.isActive())
        std::ignore = LoadStructureList(); // a list that cannot be loaded gives no date (FListError says why)
    // Every row, whatever filter the schema checked last left on the list: one date for the list.
    QDateTime latest = ZeroDateTime();
    const int field = vtStruc.isActive() ? vtStruc.fieldIndex(QStringLiteral("IsDoneOne")) : -1;
    for (int i = 0; field >= 0 && i < vtStruc.rowCount(); ++i) {
        const QDateTime released = vtStruc.row(i).value(field).toDateTime();
        if (released.isValid() && released > latest)
            latest = released;
    }
    return DateTimeToKey(latest);
}

bool StructureUpdater::SQLUpdate()
{
    return QString::compare(TargetLastUpdate(), SourceLastUpdate(), Qt::CaseSensitive) < 0;
}

bool StructureUpdater::OpenEntriesLeft()
{
    const Result<qint64> open = CountOpenWorkingRows(cn, kUmlautTestId);
    if (!open) {
        FHost.AddLog(QStringLiteral("ERROR: the working table could not be read: ") + open.error());
        return false;
    }
    return *open > 0;
}

int StructureUpdater::FailedEntries()
{
    const Result<qint64> failed = CountFailedWorkingRows(cn);
    return failed ? int(*failed) : 0;
}

// --- "Check SQL" -------------------------------------------------------------------------------

QString StructureUpdater::ServerAndDatabase() const
{
    return cn.profile().server + u'.' + cn.profile().database;
}

StructureUpdater::RunEnd StructureUpdater::CheckSql(bool dbo, bool m47)
{
    // An earlier check's answer does not explain why this one failed.
    FUmlautsRefused = false;
    // Without a list nothing is compared: the working table and the summary stay as they were.
    if (!requireList())
        return RunEnd::Failed;
    FSummary.clear();
    FHost.AddLog(QStringLiteral("Starting: UpdateDBStrucBySchema"));
    FDBUpdate = false;
    FUmlautSample.clear();

    RunEnd end = RunEnd::Completed;
    const bool umlautsConfirmed = CheckUmlauts(&end);
    if (end != RunEnd::Completed)
        return end;
    if ((umlautsConfirmed || FUmlautChecked) && (dbo || m47)) {
        // Both schemas collect their entries in the working table, so it is emptied once here and
        // every pending entry is applied exactly once by the summary rows.
        EmptyWorkingTable(cn);
        FSQLUpdCount = 0;
        FRunSchemas.clear();
        for (const auto &[ticked, schema] :
             {std::pair{dbo, QStringLiteral("dbo")}, std::pair{m47, QStringLiteral("m47")}}) {
            if (!ticked)
                continue;
            end = UpdateDBStrucBySchema(schema);
            if (end != RunEnd::Completed)
                return end;
        }
    }
    FHost.AddLog(QStringLiteral("Done"));
    return RunEnd::Completed;
}

bool StructureUpdater::CheckUmlauts(RunEnd *end)
{
    FSQLUpdCount = 0;
    cn.reconnect();
    FHost.MemoAdd(QStringLiteral("Umlautcheck: ") + ServerAndDatabase());
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    if (vtStruc.isActive())
        if (const Status filtered = vtStruc.setFilter(QStringLiteral("ID=1")); !filtered) {
            fail(filtered.error());
            *end = RunEnd::Failed;
            return false;
        }
    const bool filled = FillStrucUpdate(true, [this, idField](int row) {
        return vtStruc.row(row).value(idField).toLongLong() == kUmlautTestId;
    });
    if (!filled) {
        *end = RunEnd::Failed;
        return false;
    }
    if (const Status opened = OpenUpdateList(); !opened) {
        fail(opened.error());
        *end = RunEnd::Failed;
        return false;
    }
    if (qUpdateList->isEmpty())
        return true;
    if (const RunEnd applied = ApplyPendingUpdates(RowsOf({}), false, {}); applied != RunEnd::Completed) {
        *end = applied;
        return false;
    }
    const QString sample = SQLGetString(cn, QStringLiteral("select field1 from tmpPrint where cID=?"), true,
                                        {QStringLiteral("1")});
    FUmlautSample = sample;
    const EngineHost::Answer answer = FHost.askUmlauts(
        QStringLiteral("Wenn Sie keine Umlaute sondern Sonderzeichen sehen, brechen Sie bitte ab: ") + sample,
        sample);
    if (answer == EngineHost::Answer::Cancel) {
        FUmlautsRefused = true;
        return false;
    }
    FUmlautChecked = true;
    return true;
}

StructureUpdater::RunEnd StructureUpdater::UpdateDBStrucBySchema(const QString &schema)
{
    cn.reconnect();
    FHost.MemoAdd(QStringLiteral("Starting DBO check: ") + ServerAndDatabase());
    if (vtStruc.isActive())
        if (const Status filtered = vtStruc.setFilter(QStringLiteral("sqlSchema='") + schema + u'\'');
            !filtered) {
            fail(filtered.error());
            return RunEnd::Failed;
        }
    FRunSchemas.insert(schema);
    const int schemaField = vtStruc.fieldIndex(QStringLiteral("sqlSchema"));
    const bool filled = FillStrucUpdate(false, [this, schemaField](int row) {
        return FRunSchemas.contains(vtStruc.row(row).value(schemaField).toString());
    });
    if (!filled)
        return RunEnd::Failed;
    if (const Status opened = OpenUpdateList(); !opened) {
        fail(opened.error());
        return RunEnd::Failed;
    }
    for (const TypeLabel &type : kTypeLabels) {
        const QString code = QString::fromLatin1(type.code);
        // The umlaut test entry stays in the working table (its log row goes with every check), but
        // the umlaut test of this check has just applied it: it is not an update still to make, and
        // counting it would show one pending update on a database that is up to date.
        const int count =
            int(std::count_if(qUpdateList->cbegin(), qUpdateList->cend(), [&](const WorkingRow &row) {
                return row.type == code && row.schema == schema && row.id != kUmlautTestId;
            }));
        SummaryRow summaryRow{schema, code, schema + QLatin1String(type.label), count};
        AddCountRow(summaryRow);
        FSQLUpdCount += summaryRow.count;
    }
    return RunEnd::Completed;
}

void StructureUpdater::AddCountRow(const SummaryRow &row)
{
    FHost.MemoAdd(row.label + QStringLiteral(": ") + QString::number(row.count));
    if (row.count > 0)
        FDBUpdate = true;
    FSummary << row;
}

bool RunsInOneTransaction(const QStringList &scripts)
{
    // Statements that manage a transaction themselves, or that a server refuses inside one (SQL
    // Server: database, backup, full-text and configuration statements; SQLite: VACUUM, ATTACH,
    // DETACH). A word that only looks like one costs the transaction, never the entry.
    static const QRegularExpression refused(
        QStringLiteral(R"(\b(begin\s+(tran|transaction|distributed)|commit|rollback|save\s+tran(saction)?|)"
                       R"((create|alter|drop)\s+database|backup|restore|reconfigure|)"
                       R"((create|alter|drop)\s+fulltext|dbcc|vacuum|attach|detach)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return std::none_of(scripts.begin(), scripts.end(),
                        [](const QString &script) { return script.contains(refused); });
}

void StructureUpdater::setJournal(EntryJournal *journal, const QString &whyNone)
{
    FJournal = journal;
    QString why = whyNone;
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    FJournalMissing =
        journal ? QString()
                : QStringLiteral("the journal of interrupted updates cannot be kept (") + why + u')';
}

QList<JournalEntry> StructureUpdater::InterruptedEntries()
{
    if (!FJournal)
        return {};
    QList<JournalEntry> interrupted;
    QList<qint64> finished;
    for (const JournalEntry &started : FJournal->started()) {
        // Killed after its log row was written: it was finished after all.
        if (const std::optional<LogEntry> logged = ReadLogEntry(cn, started.id);
            logged && logged->hash == started.hash)
            finished << started.id;
        else
            interrupted << started;
    }
    if (const Status ended = FJournal->end(finished); !ended)
        FHost.AddLog(QStringLiteral("ERROR: ") + ended.error());
    return interrupted;
}

Status StructureUpdater::ResolveInterrupted(bool markApplied)
{
    const QList<JournalEntry> entries = InterruptedEntries();
    if (entries.isEmpty())
        return {};
    if (!markApplied) {
        // The journal keeps each until it has run through: a rerun that fails leaves it interrupted,
        // and marking it as applied stays possible.
        for (const JournalEntry &entry : entries) {
            FRerunIds.insert(entry.id);
            FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry.id) +
                         QStringLiteral(" runs again with the next update"));
        }
        return {};
    }
    if (const Status list = requireList(); !list)
        return list;
    MemTable whole = vtStruc;
    whole.clearFilter();
    for (const JournalEntry &entry : entries) {
        if (!whole.locate(QStringLiteral("ID"), entry.id))
            return Failure{QStringLiteral("the update ") + QString::number(entry.id) +
                           QStringLiteral(" is no longer in the structure-update list")};
        const SqlOutcome logged = WriteLogRow(
            cn, entry.id, whole.text(QStringLiteral("Hash")), whole.text(QStringLiteral("Description")),
            {whole.text(QStringLiteral("actBefore")), whole.text(QStringLiteral("sqlText")),
             whole.text(QStringLiteral("actAfter"))});
        if (!logged.ok()) {
            FHost.MemoAdd(QString::number(entry.id) + QStringLiteral(" -> ") + logged.error());
            return Failure{QStringLiteral("the log row of the update ") + QString::number(entry.id) +
                           QStringLiteral(" could not be written")};
        }
        if (const SqlOutcome marked = MarkWorkingRow(cn, entry.id, 1); !marked.ok())
            FHost.MemoAdd(QString::number(entry.id) + QStringLiteral(" -> ") + marked.error());
        FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry.id) +
                     QStringLiteral(" was marked as applied"));
        if (const Status ended = FJournal->end(entry.id); !ended)
            return ended;
    }
    return {};
}

bool StructureUpdater::LoggedSinceCheck(const WorkingRow &row)
{
    const std::optional<LogEntry> log = ReadLogEntry(cn, row.id);
    return log && !DecideToUpdate(log, row.hash, row.released).toUpdate;
}

bool StructureUpdater::FillStrucUpdate(bool emptyFirst, const std::function<bool(int row)> &offered)
{
    if (emptyFirst)
        EmptyWorkingTable(cn);
    const int count = vtStruc.isActive() ? vtStruc.recordCount() : 0;
    FHost.progressShow(true);
    FHost.progressSetMaximum(count);
    FHost.progressSetPosition(0);

    // What the comparison needs: the log and the IDs in the working table. The umlaut test alone
    // never looks at the log (entry 1 never counts as applied): the log, which grows with every
    // applied entry, is read only when other entries are compared.
    QString error;
    QHash<qint64, LogEntry> log;
    QSet<qint64> inTable;
    if (count > 0) {
        ForgetUmlautTestLog(cn);
        bool onlyUmlautTest = true;
        for (vtStruc.first(); onlyUmlautTest && !vtStruc.eof(); vtStruc.next())
            onlyUmlautTest = vtStruc.integer(QStringLiteral("ID")) == kUmlautTestId;
        if (!onlyUmlautTest) {
            if (Result<QHash<qint64, LogEntry>> read = ReadLog(cn))
                log = std::move(read.value());
            else
                error = read.error();
        }
        if (error.isEmpty()) {
            if (Result<QSet<qint64>> ids = ReadWorkingIds(cn))
                inTable = std::move(ids.value());
            else
                error = ids.error();
        }
    }

    // The entries in release order, as the list table reads them.
    if (const Status sorted = vtStruc.setSort(QStringLiteral("IsDoneOne")); !sorted && error.isEmpty())
        error = sorted.error();
    QList<PlanEntry> entries;
    QList<int> listRows; // the list table's row of each entry
    entries.reserve(count);
    listRows.reserve(count);
    QElapsedTimer statusClock;
    const int progressStep = qMax(1, count / 200);
    for (vtStruc.first(); error.isEmpty() && !vtStruc.eof(); vtStruc.next()) {
        PlanEntry entry{vtStruc.integer(QStringLiteral("ID")), vtStruc.text(QStringLiteral("Hash")),
                        vtStruc.dateTime(QStringLiteral("IsDoneOne")),
                        vtStruc.text(QStringLiteral("Description")).isEmpty()};
        const int done = int(entries.size()) + 1;
        if (!statusClock.isValid() || statusClock.elapsed() >= kStatusEveryMs || done == count) {
            FHost.SetStatus(QStringLiteral("Checking SQL: ") +
                            FormatDateOrEmpty(QStringLiteral("yyyy.mm.dd"), false, entry.released) +
                            QStringLiteral(" - ") + QString::number(entry.id));
            statusClock.start();
        }
        entries << std::move(entry);
        listRows << vtStruc.currentRow();
        error = vtStruc.takeError();
        if (done % progressStep == 0 || done == count)
            FHost.progressSetPosition(done);
    }

    // The entries read are decided and said even when reading stopped at an error; the tables are
    // written only from a whole comparison.
    const StructurePlan plan = PlanStructureUpdate(entries, std::move(log), inTable);
    const int descriptionField = vtStruc.fieldIndex(QStringLiteral("Description"));
    for (int i = 0; i < entries.size(); ++i) {
        const QString id = QString::number(entries.at(i).id);
        if (plan.verdicts.at(i) == StructurePlan::Verdict::UpToDate)
            FHost.AddLog(QStringLiteral("OK: ") + id + QStringLiteral(" -> Hash: ") + entries.at(i).hash);
        else if (plan.verdicts.at(i) == StructurePlan::Verdict::Repeated)
            FHost.MemoAdd(QStringLiteral("IsToUpdate: ") + id + QStringLiteral(" -> ") +
                          MemTable::displayText(vtStruc.row(listRows.at(i)).value(descriptionField)));
    }
    if (error.isEmpty())
        error = WriteComparison(cn, ComparisonRowsOf(vtStruc, listRows, plan)).error();
    if (!error.isEmpty())
        FHost.MemoAdd(error);

    FHost.SetStatus(QString());
    const bool cleaned = CleanDeletedEntries(offered);
    FHost.progressSetPosition(0);
    FHost.progressShow(false);
    return cleaned;
}

bool StructureUpdater::CleanDeletedEntries(const std::function<bool(int row)> &offered)
{
    FHost.SetStatus(QStringLiteral("Checking for deleted..."));
    const Result<QList<qint64>> rows = ReadWorkingIdsInOrder(cn);
    if (!rows) {
        fail(rows.error());
        return false;
    }
    QSet<qint64> offeredIds;
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    if (idField >= 0)
        for (int r = 0; r < vtStruc.rowCount(); ++r)
            if (offered(r))
                offeredIds.insert(vtStruc.row(r).at(idField).toLongLong());
    QList<qint64> gone;
    for (const qint64 id : *rows) {
        if (!offeredIds.contains(id)) {
            FHost.MemoAdd(QStringLiteral("Cleaned - id: ") + QString::number(id));
            gone << id;
        }
    }
    if (const Status deleted = DeleteWorkingRows(cn, gone); !deleted) {
        fail(deleted.error());
        return false;
    }
    FHost.SetStatus(QString());
    return true;
}

Status StructureUpdater::OpenUpdateList()
{
    qUpdateList.reset();
    Result<QList<WorkingRow>> rows = ReadPendingRows(cn);
    if (!rows)
        return Failure{rows.error()};
    qUpdateList = std::move(rows.value());
    return {};
}

Status StructureUpdater::LoadScripts(const QList<int> &rows)
{
    if (!qUpdateList)
        return {};
    QList<qint64> ids;
    for (int r : rows)
        if (r >= 0 && r < qUpdateList->size() && !qUpdateList->at(r).scripts)
            ids << qUpdateList->at(r).id;
    if (ids.isEmpty())
        return {};
    const Result<QHash<qint64, EntryScripts>> read = ReadScripts(cn, ids);
    if (!read)
        return Failure{read.error()};
    // A row the table no longer has runs with empty scripts, as its empty columns would.
    for (int r : rows)
        if (r >= 0 && r < qUpdateList->size() && !qUpdateList->at(r).scripts)
            (*qUpdateList)[r].scripts = read->value(qUpdateList->at(r).id);
    return {};
}

QList<int> StructureUpdater::RowsOf(const ReviewFilter &filter) const
{
    QList<int> rows;
    if (qUpdateList)
        for (int r = 0; r < qUpdateList->size(); ++r)
            if (filter.passes(qUpdateList->at(r).type, qUpdateList->at(r).schema))
                rows << r;
    return rows;
}

// --- applying --------------------------------------------------------------------------------------

StructureUpdater::RunEnd StructureUpdater::ApplySummaryRow(const SummaryRow &row, bool stepByStep,
                                                           const UpdateDone &onDone)
{
    const QList<int> rows = RowsOf({row.type, row.schema});
    if (rows.isEmpty())
        return RunEnd::Completed;
    return ApplyPendingUpdates(rows, stepByStep, onDone);
}

Result<QList<PlannedEntry>> StructureUpdater::PlanEntries(const QList<SummaryRow> &rows)
{
    QList<PlannedEntry> entries;
    for (const SummaryRow &summary : rows) {
        const QList<int> ofRow = RowsOf({summary.type, summary.schema});
        if (const Status loaded = LoadScripts(ofRow); !loaded)
            return Failure{loaded.error()};
        for (const int r : ofRow) {
            const WorkingRow &row = qUpdateList->at(r);
            const EntryScripts scripts = row.scripts.value_or(EntryScripts());
            PlannedEntry entry{row.id, row.hash, row.schema, row.type, row.description,
                               RunsInOneTransaction({scripts.before, scripts.main, scripts.after}), {}, {}};
            for (const QString *script : {&scripts.before, &scripts.main, &scripts.after})
                if (!script->isEmpty())
                    entry.batches << SplitScriptBatches(*script);
            entry.logStatements = LogRowStatements(cn, row.id, row.hash, row.description, scripts);
            entries << entry;
        }
    }
    return entries;
}

StructureUpdater::RunEnd StructureUpdater::ApplyAll(const QList<SummaryRow> &rows, const UpdateDone &onDone)
{
    ::LogOnServer(FHttp, FContext.baseUrl, InstallationOf(cn, FContext.dbVersion), kActionStartSqlUpdate, FHost);
    for (const SummaryRow &row : rows)
        if (const RunEnd end = ApplySummaryRow(row, false, onDone); end != RunEnd::Completed)
            return end;
    return RunEnd::Completed;
}

Status StructureUpdater::RunScript(const QString &script, EntryRun &run)
{
    ScriptRunner runner(cn);
    if (!FBatchStopPoint.empty())
        runner.afterBatch = [this] { platform::testStopPoint(FBatchStopPoint.c_str()); };
    runner.onError = [this, &run](const QString &message) {
        // A statement error: noted, and the next batch runs.
        run.errorCode = 999;
        FHost.MemoAdd(QStringLiteral("SQLERROR: ") + message);
        run.errors << message;
        if (run.inMainScript)
            run.mainScriptErrors += message + u'\n';
        // The entry's transaction goes on for the batches after it, to be rolled back as a whole;
        // without it they would be applied on their own, so the entry stops here.
        if (cn.inTransaction() && !cn.dialect().reopenEndedTransaction.isEmpty())
            if (const SqlOutcome reopened = cn.execute(cn.dialect().reopenEndedTransaction); !reopened.ok()) {
                FHost.MemoAdd(QStringLiteral("SQLERROR: ") + reopened.error());
                run.errors << reopened.error();
                return ScriptErrorAction::Stop;
            }
        return ScriptErrorAction::Continue;
    };
    const ScriptRunResult result = runner.run(script);
    if (!result.ok())
        return Failure{result.error()};
    return {};
}

bool StructureUpdater::AskCancel(const QString &message, EntryRun &run)
{
    const EngineHost::Answer answer =
        FHost.ask(EngineHost::Question::CancelRun,
                  QStringLiteral("Error occured: ") + message + QStringLiteral(" Cancel?"));
    if (answer == EngineHost::Answer::Yes)
        return true;
    if (answer == EngineHost::Answer::Ignore)
        run.errorCode = 0;
    return false;
}

StructureUpdater::RunEnd StructureUpdater::ApplyPendingUpdates(const QList<int> &rows, bool stepByStep,
                                                               const UpdateDone &onDone)
{
    for (const int r : rows) {
        const EntryEnd end = ApplyEntry(r, stepByStep);
        // Whoever runs this hears how each entry ended; false ends the run.
        if (end.done && onDone && !onDone(*end.done))
            return end.stop.value_or(RunEnd::Cancelled);
        if (end.stop)
            return *end.stop;
    }
    return RunEnd::Completed;
}

StructureUpdater::EntryEnd StructureUpdater::ApplyEntry(int at, bool stepByStep)
{
    WorkingRow &row = (*qUpdateList)[at];
    EntryRun run;
    const qint64 idNumber = row.id;
    const QString id = QString::number(idNumber);
    const QString &description = row.description;
    const auto ended = [&](bool ok, std::optional<RunEnd> stop = std::nullopt) {
        return EntryEnd{AppliedUpdate{idNumber, row.schema, row.type, description, ok, run.errors}, stop};
    };

    // Another updater may have applied it since the check (runs take turns on the database, but a
    // check and the run that follows it are two turns): its log row says so.
    if (idNumber != kUmlautTestId && LoggedSinceCheck(row)) {
        FHost.MemoAdd(QStringLiteral("Skipped ") + id +
                      QStringLiteral(": applied by another run since the check"));
        return {};
    }

    if (stepByStep) {
        const EngineHost::Answer answer =
            FHost.ask(EngineHost::Question::StartStep, QStringLiteral("Start: ") + description);
        if (answer == EngineHost::Answer::Abort || answer == EngineHost::Answer::Cancel)
            return {std::nullopt, RunEnd::Cancelled};
        if (answer == EngineHost::Answer::No) {
            // Skipped: nothing of it runs, and it stays pending and unlogged.
            FHost.MemoAdd(QStringLiteral("Skipped ") + id + QStringLiteral(": ") + description);
            return {};
        }
    }

    if (const Status loaded = LoadScripts({at}); !loaded) {
        const QString &error = loaded.error();
        // Without its scripts the entry cannot run; it stays pending, as after a failed statement.
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        MarkUpdateFailed(row);
        return ended(false);
    }
    const EntryScripts scripts = row.scripts.value_or(EntryScripts());

    // The entry's scripts and its log row commit together where the scripts allow it: a kill or a
    // lost connection leaves all of the entry or nothing, and a failed entry leaves nothing.
    const bool inTransaction =
        RunsInOneTransaction({scripts.before, scripts.main, scripts.after}) && cn.beginTransaction();
    const auto transactionEnd = qScopeGuard([&] {
        if (cn.inTransaction())
            cn.rollback(); // a run cancelled inside the entry
    });
    const std::string stopTag = "entry-" + std::to_string(idNumber);
    FBatchStopPoint = stopTag + "-batch";

    // Otherwise, from here to its log row the entry is in the journal: a run killed in between
    // leaves it there.
    const bool journaled = idNumber != kUmlautTestId && !inTransaction;
    if (journaled) {
        // Without its journal an interrupted entry could not be found again: it does not run.
        const Status written = FJournal ? FJournal->begin({idNumber, row.hash, description, Clock::now()})
                                        : Status(Failure{FJournalMissing});
        if (!written) {
            // Nothing of the entry ran: the run stops before it, which stays pending.
            const QString error = QStringLiteral("the update ") + id +
                                  QStringLiteral(" runs outside a transaction and needs the journal: ") +
                                  written.error() + QStringLiteral("; the run stops before it");
            FHost.MemoAdd(id + QStringLiteral(" -> ") + UpperFirst(error));
            fail(error);
            return {std::nullopt, RunEnd::Failed};
        }
    }
    bool ranThrough = false;
    bool keptInJournal = false; // applied outside a transaction, but not logged
    const auto journalEnd = qScopeGuard([&] {
        if (journaled && !keptInJournal && (ranThrough || !FRerunIds.contains(idNumber))) {
            if (const Status ended = FJournal->end(idNumber); !ended)
                FHost.AddLog(QStringLiteral("ERROR: ") + ended.error());
        }
        if (ranThrough)
            FRerunIds.remove(idNumber);
    });

    FHost.MemoAdd(QStringLiteral("Executing before SQL ") + id);
    if (const Status ran = scripts.before.isEmpty() ? Status() : RunScript(scripts.before, run); !ran) {
        FHost.MemoAdd(id + QStringLiteral(" -> ") + ran.error());
        run.errors << ran.error();
    }

    FHost.MemoAdd(QStringLiteral("Executing sql ") + id + QStringLiteral(": ") + description);
    QString mainError;
    run.inMainScript = true;
    const Status mainRan = RunScript(scripts.main, run);
    run.inMainScript = false;
    if (!mainRan) {
        const QString &raised = mainRan.error();
        run.errorCode += 2;
        mainError = raised;
        FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
        run.errors << raised;
        if (AskCancel(raised, run))
            return ended(false, RunEnd::Cancelled);
    }
    // This entry creates an object that older databases may have got by another way: that it
    // exists already counts as applied. Statement errors count as well as a raised one.
    mainError += run.mainScriptErrors;
    bool tolerated =
        idNumber == kToleratedEntryId &&
        (mainError.contains(QLatin1String("There is already an object named")) ||
         mainError.contains(QLatin1String("In der Datenbank ist bereits ein Objekt mit dem Namen")));
    // Without its log row an entry is not applied: rolled back where its transaction allows it, or
    // kept in the journal as interrupted when its scripts committed themselves.
    const auto notLogged = [&](const Status &logged) {
        QString error = logged.error();
        if (cn.inTransaction()) {
            cn.rollback();
            FHost.MemoAdd(id + QStringLiteral(" -> rolled back: nothing of this update was applied"));
        } else if (journaled) {
            keptInJournal = true;
            error += QStringLiteral("; its changes stay, and the next run asks about it as interrupted");
        }
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        MarkUpdateFailed(row);
    };
    if (tolerated) {
        FHost.MemoAdd(id + QStringLiteral(" -> ") + QStringLiteral("Ignoring error"));
        if (const Status logged = MarkUpdateDone(row); !logged) {
            notLogged(logged);
            tolerated = false;
        }
    }

    FHost.MemoAdd(QStringLiteral("Executing post SQL  ") + id);
    if (const Status afterRan = scripts.after.isEmpty() ? Status() : RunScript(scripts.after, run);
        !afterRan) {
        const QString &raised = afterRan.error();
        run.errorCode += 3;
        FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
        run.errors << raised;
        if (AskCancel(raised, run))
            return ended(false, RunEnd::Cancelled);
    }

    FBatchStopPoint.clear();
    platform::testStopPoint((stopTag + "-scripts-ran").c_str());
    if (journaled)
        platform::testStopPoint("entry-scripts-ran");
    bool failed = run.errorCode != 0;
    if (inTransaction && cn.inTransaction() && failed && !tolerated) {
        cn.rollback();
        FHost.MemoAdd(id + QStringLiteral(" -> rolled back: nothing of this update was applied"));
    }
    if (failed) {
        MarkUpdateFailed(row);
    } else if (const Status logged = MarkUpdateDone(row); !logged) {
        notLogged(logged);
        failed = true;
    }
    platform::testStopPoint((stopTag + "-logged").c_str());
    if (cn.inTransaction() && !cn.commit()) {
        const QString error = QStringLiteral("the update could not be committed: ") + cn.lastError();
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        failed = true;
        tolerated = false;
        MarkUpdateFailed(row);
    }
    platform::testStopPoint((stopTag + "-committed").c_str());
    ranThrough = !failed || tolerated;
    return ended(!failed || tolerated);
}

bool StructureUpdater::InStructureList(qint64 id)
{
    if (!FStrucIdsBuilt) {
        FStrucIds.clear();
        const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
        if (vtStruc.isActive() && idField >= 0) {
            FStrucIds.reserve(vtStruc.rowCount());
            for (int r = 0; r < vtStruc.rowCount(); ++r)
                FStrucIds.insert(vtStruc.row(r).at(idField).toLongLong());
        }
        FStrucIdsBuilt = true;
    }
    return FStrucIds.contains(id);
}

Status StructureUpdater::MarkUpdateDone(WorkingRow &row)
{
    // The whole list counts, whatever its filter: an applied update that is not logged would be
    // applied again by the next run.
    if (!InStructureList(row.id))
        return {};
    const SqlOutcome logged =
        WriteLogRow(cn, row.id, row.hash, row.description, row.scripts.value_or(EntryScripts()));
    if (!logged.ok())
        return Failure{QStringLiteral("the update could not be logged as applied: ") + logged.error()};
    const SqlOutcome marked = MarkWorkingRow(cn, row.id, 1);
    if (!marked.ok())
        FHost.MemoAdd(QString::number(row.id) + QStringLiteral(" -> ") + marked.error());
    row.isDone = 1;
    return {};
}

void StructureUpdater::MarkUpdateFailed(WorkingRow &row)
{
    const SqlOutcome marked = MarkWorkingRow(cn, row.id, 255);
    if (!marked.ok())
        FHost.MemoAdd(QString::number(row.id) + QStringLiteral(" -> ") + marked.error());
    row.isDone = 255;
}

QStringList StructureUpdater::PendingDetails(const QString &typeCode)
{
    QStringList lines;
    if (!qUpdateList)
        return lines;
    const QList<int> ofType = RowsOf({typeCode, QString()});
    if (const Status loaded = LoadScripts(ofType); !loaded)
        FHost.MemoAdd(loaded.error());
    const QLocale locale;
    // The working table's order (type, then release).
    for (const int r : ofType) {
        const WorkingRow &row = qUpdateList->at(r);
        lines << QString();
        lines << QStringLiteral("---------") + QString::number(row.id) + QStringLiteral(" - ") +
                     row.description + QStringLiteral(" - ") +
                     locale.toString(row.released, shortDateTimeFormat(locale)) +
                     QStringLiteral(" ---------");
        lines << QString();
        QString script = row.scripts ? row.scripts->main : QString();
        script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines << script.split(u'\n');
    }
    return lines;
}

Result<QList<ReviewEntry>> StructureUpdater::PendingReview(const ReviewFilter &filter)
{
    if (!qUpdateList)
        if (const Status opened = OpenUpdateList(); !opened)
            return Failure{opened.error()};
    QList<ReviewEntry> entries;
    for (const int r : RowsOf(filter)) {
        const WorkingRow &row = qUpdateList->at(r);
        // The umlaut test runs with every check and is not counted pending: not listed either.
        if (row.id != kUmlautTestId)
            entries.append({row.id, row.type, row.description, row.released, {}});
    }
    return entries;
}

std::optional<QString> StructureUpdater::PendingScript(qint64 id, const ReviewFilter &filter)
{
    for (const int r : RowsOf(filter))
        if (qUpdateList->at(r).id == id) {
            if (const Status loaded = LoadScripts({r}); !loaded)
                FHost.MemoAdd(loaded.error());
            const std::optional<EntryScripts> &scripts = qUpdateList->at(r).scripts;
            return scripts ? scripts->main : QString();
        }
    return std::nullopt;
}

QHash<qint64, QString> StructureUpdater::ListHashes(const QList<qint64> &ids)
{
    QHash<qint64, QString> hashes;
    if (!vtStruc.isActive() && !LoadStructureList())
        return hashes;
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    const int hashField = vtStruc.fieldIndex(QStringLiteral("Hash"));
    for (int r = 0; r < vtStruc.rowCount(); ++r) {
        const qint64 id = vtStruc.row(r).value(idField).toLongLong();
        if (wanted.contains(id) && !hashes.contains(id)) // the first entry of an ID counts
            hashes.insert(id, MemTable::displayText(vtStruc.row(r).value(hashField)));
    }
    return hashes;
}

PendingStructure StructureUpdater::Pending() const
{
    PendingStructure pending;
    pending.checked = true;
    if (qUpdateList)
        for (const WorkingRow &row : *qUpdateList) {
            // Rows an apply run has ended since the check are not pending any more.
            if (row.id == kUmlautTestId || row.isDone != 0)
                continue;
            pending.entries.append({row.id, row.schema, row.type, row.description, row.released});
        }
    // In the summary's order, each row's entries by release (a missing date first); the keys are
    // worked out once per entry, not once per comparison.
    const auto rowOf = [this](const PendingUpdate &e) {
        for (int i = 0; i < FSummary.size(); ++i)
            if (FSummary.at(i).schema == e.schema && FSummary.at(i).type == e.type)
                return i;
        return int(FSummary.size());
    };
    using Key = std::tuple<int, bool, qint64, qint64>;
    std::vector<std::pair<Key, qsizetype>> order;
    order.reserve(size_t(pending.entries.size()));
    for (qsizetype i = 0; i < pending.entries.size(); ++i) {
        const PendingUpdate &e = pending.entries.at(i);
        const bool dated = e.released.isValid();
        order.emplace_back(Key{rowOf(e), dated, dated ? e.released.toMSecsSinceEpoch() : 0, e.id}, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<PendingUpdate> sorted;
    sorted.reserve(pending.entries.size());
    for (const auto &[key, index] : order)
        sorted << std::move(pending.entries[index]);
    pending.entries = std::move(sorted);
    for (SummaryRow row : FSummary) {
        row.count =
            int(std::count_if(pending.entries.cbegin(), pending.entries.cend(), [&](const PendingUpdate &e) {
                return e.schema == row.schema && e.type == row.type;
            }));
        if (row.count > 0)
            pending.summary << row;
    }
    return pending;
}

Result<QList<PendingUpdate>> StructureUpdater::PendingByLog(const SchemaChoice &schemas)
{
    if (const Status list = requireList(); !list)
        return Failure{list.error()};
    const Result<QHash<qint64, LogEntry>> read = ReadLog(cn);
    if (!read)
        return Failure{read.error()};
    const QHash<qint64, LogEntry> &log = *read;
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    const int schemaField = vtStruc.fieldIndex(QStringLiteral("sqlSchema"));
    const int typeField = vtStruc.fieldIndex(QStringLiteral("fldType"));
    const int hashField = vtStruc.fieldIndex(QStringLiteral("Hash"));
    const int descriptionField = vtStruc.fieldIndex(QStringLiteral("Description"));
    const int releasedField = vtStruc.fieldIndex(QStringLiteral("IsDoneOne"));
    QList<PendingUpdate> pending;
    QSet<qint64> seen;
    for (int r = 0; r < vtStruc.rowCount(); ++r) {
        const MemTable::Row &row = vtStruc.row(r);
        const qint64 id = row.value(idField).toLongLong();
        const QString schema = row.value(schemaField).toString();
        if (id == kUmlautTestId || seen.contains(id) ||
            !((schemas.dbo && schema == QLatin1String("dbo")) ||
              (schemas.m47 && schema == QLatin1String("m47"))))
            continue;
        const auto found = log.constFind(id);
        const QDateTime released = row.value(releasedField).toDateTime();
        const UpdateDecision decision =
            DecideToUpdate(found == log.constEnd() ? std::nullopt : std::optional<LogEntry>(found.value()),
                           MemTable::displayText(row.value(hashField)), released);
        if (decision.toUpdate) {
            seen.insert(id);
            pending.append({id, schema, row.value(typeField).toString(),
                            MemTable::displayText(row.value(descriptionField)), released});
        }
    }
    return pending;
}
