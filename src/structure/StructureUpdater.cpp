#include "structure/StructureUpdater.h"

#include "client/HttpTransport.h"
#include "client/UpdateService.h"
#include "db/AdoXml.h"
#include "db/DbConnection.h"
#include "db/QueryTable.h"
#include "db/ScriptRunner.h"
#include "db/SqlRoutines.h"
#include "db/UpdateLists.h"
#include "platform/Platform.h"
#include "structure/ActionReport.h"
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

const QString kWorkingTable = QStringLiteral("_nebStrucUpdate");
const QString kLogTable = QStringLiteral("_nebStrucUpdateLog");
constexpr qint64 kToleratedEntryId = 1037006;
constexpr int kStatusEveryMs = 100; // the status line names the entry being checked at most this often

QString placeholders(int count)
{
    QString text;
    text.reserve(count * 2);
    for (int i = 0; i < count; ++i)
        text += i ? QStringLiteral(",?") : QStringLiteral("?");
    return text;
}

// Sets columns of many rows, keyed by ID, with one statement per group of rows.
bool UpdateRowsById(DbConnection &cn, const QString &table, const QStringList &columns,
                    const QList<QPair<qint64, QVariantList>> &rows, QString *error)
{
    const int perRow = int(columns.size()) * 2 + 1;
    const int group = qMax(1, StructureUpdater::kMaxParameters / perRow);
    for (int start = 0; start < rows.size(); start += group) {
        const int n = qMin(group, int(rows.size()) - start);
        QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ");
        QVariantList params;
        for (int c = 0; c < columns.size(); ++c) {
            sql += (c ? QStringLiteral(", ") : QString()) + cn.quoteName(columns.at(c)) +
                   QStringLiteral(" = case ID");
            for (int r = start; r < start + n; ++r) {
                sql += QStringLiteral(" when ? then ?");
                params << rows.at(r).first << rows.at(r).second.value(c);
            }
            sql += QStringLiteral(" end");
        }
        sql += QStringLiteral(" where ID in (") + placeholders(n) + u')';
        for (int r = start; r < start + n; ++r)
            params << rows.at(r).first;
        const SqlOutcome outcome = cn.execute(sql, params);
        if (!outcome.ok()) {
            *error = outcome.error();
            return false;
        }
    }
    return true;
}

bool InsertRows(DbConnection &cn, const QString &table, const QStringList &columns,
                const QList<QVariantList> &rows, QString *error)
{
    if (rows.isEmpty())
        return true;
    QStringList quoted;
    for (const QString &c : columns)
        quoted << cn.quoteName(c);
    const QString head = QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                         quoted.join(QStringLiteral(", ")) + QStringLiteral(") values ");
    const QString oneRow = u'(' + placeholders(int(columns.size())) + u')';
    // SQL Server takes at most 1000 rows in one values list.
    const int group = qBound(1, StructureUpdater::kMaxParameters / qMax(1, int(columns.size())), 1000);
    for (int start = 0; start < rows.size(); start += group) {
        const int n = qMin(group, int(rows.size()) - start);
        QString sql = head;
        QVariantList params;
        for (int r = start; r < start + n; ++r) {
            sql += (r > start ? QStringLiteral(",") : QString()) + oneRow;
            params << rows.at(r);
        }
        const SqlOutcome outcome = cn.execute(sql, params);
        if (!outcome.ok()) {
            *error = outcome.error();
            return false;
        }
    }
    return true;
}

Status DeleteRowsById(DbConnection &cn, const QString &table, const QList<qint64> &ids)
{
    for (int start = 0; start < ids.size(); start += StructureUpdater::kMaxParameters) {
        const int n = qMin(StructureUpdater::kMaxParameters, int(ids.size()) - start);
        QVariantList params;
        for (int i = start; i < start + n; ++i)
            params << ids.at(i);
        const SqlOutcome outcome = cn.execute(QStringLiteral("delete from ") + table +
                                                  QStringLiteral(" where ID in (") + placeholders(n) + u')',
                                              params);
        if (!outcome.ok())
            return Failure{outcome.error()};
    }
    return {};
}

} // namespace

UpdateDecision DecideToUpdate(const std::optional<LogEntry> &log, const QString &listHash,
                              const QDateTime &listDate)
{
    if (!log)
        return {true, false};
    if (log->hash != listHash) {
        if (listDate >= log->appliedAt)
            return {true, false};
        return {false, true};
    }
    return {false, log->descriptionEmpty};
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
    ::LogOnServer(FHttp, FContext.baseUrl, cn, FContext.dbVersion, kActionCheckSqlUpdate, FHost);
    FHost.SetStatus(QStringLiteral("Loading structure from ") + url);

    // The copy lives in the updater's private folder only.
    const Result<QString> folder = PrivateTempFolder();
    QString error = folder.error();
    MemTable loaded;
    Result<ListDownload> download = Failure{error};
    if (error.isEmpty())
        download = FetchList(FHttp, FContext.trust, FContext.baseUrl, signing::ListKind::Structure, QString(),
                             XMLFile(), [&](const ListDownload &list) -> Status {
                                 // A new copy is written on a thread of its own while the list is read;
                                 // a copy that cannot be written fails the load as before, and the table
                                 // read meanwhile is dropped.
                                 std::future<Status> copy;
                                 if (!list.fromCopy)
                                     copy = std::async(std::launch::async, [path = XMLFile(), &list] {
                                         return WriteWholeFile(path, list.document);
                                     });
                                 loaded = MemTable();
                                 Status read = AdoXml::read(list.document, loaded);
                                 if (copy.valid())
                                     if (const Status copied = copy.get(); !copied)
                                         read = copied;
                                 if (read)
                                     read = loaded.requireFields(structureListRequiredFields());
                                 return read;
                             });
    error = download.error(); // nothing of a refused list is kept
    if (download) {
        vtStruc = std::move(loaded);
        vtStruc.open();
        FStrucIdsBuilt = false;
        FStatement = download->statement;
        // Taken whole: from now on an older release of it is refused, and the copy stands for it.
        if (const Status kept = RememberListSerial(FContext.baseUrl, FStatement); !kept)
            FHost.AddLog(QStringLiteral("WARNING: ") + kept.error());
        if (const Status kept = RememberListCopy(XMLFile(), FContext.baseUrl, signing::ListKind::Structure,
                                                 QString(), *download);
            !kept)
            FHost.AddLog(QStringLiteral("WARNING: ") + kept.error());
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

void StructureUpdater::setStructureList(MemTable list)
{
    vtStruc = std::move(list);
    vtStruc.open();
    FStrucIdsBuilt = false;
}

QString StructureUpdater::TargetLastUpdate()
{
    if (FTargetLastUpdate.isEmpty())
        FTargetLastUpdate = SQLGetString(cn, cn.dialect().lastUpdateKey, true);
    return FTargetLastUpdate;
}

QString StructureUpdater::SourceLastUpdate()
{
    if (!vtStruc.isActive())
        LoadStructureList();
    QDateTime latest = ZeroDateTime();
    if (vtStruc.isActive()) {
        for (vtStruc.first(); !vtStruc.eof(); vtStruc.next()) {
            const QDateTime released = vtStruc.dateTime(QStringLiteral("IsDoneOne"));
            if (released.isValid() && released > latest)
                latest = released;
        }
    }
    return DateTimeToKey(latest);
}

bool StructureUpdater::SQLUpdate()
{
    return QString::compare(TargetLastUpdate(), SourceLastUpdate(), Qt::CaseSensitive) < 0;
}

// --- "Check SQL" -------------------------------------------------------------------------------

QString StructureUpdater::ServerAndDatabase() const
{
    return cn.profile().server + u'.' + cn.profile().database;
}

StructureUpdater::RunEnd StructureUpdater::CheckSql(bool dbo, bool m47)
{
    // Without a list nothing is compared: the working table and the summary stay as they were.
    if (!requireList())
        return RunEnd::Failed;
    FSummary.clear();
    FHost.AddLog(QStringLiteral("Starting: UpdateDBStrucBySchema"));
    FDBUpdate = false;
    FUmlautsRefused = false;
    FUmlautSample.clear();

    RunEnd end = RunEnd::Completed;
    const bool umlautsConfirmed = CheckUmlauts(&end);
    if (end != RunEnd::Completed)
        return end;
    if ((umlautsConfirmed || FUmlautChecked) && (dbo || m47)) {
        // Both schemas collect their entries in the working table, so it is emptied once here and
        // every pending entry is applied exactly once by the summary rows.
        SQLExec(cn, cn.dialect().emptyWorkingTable);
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
        vtStruc.setFilter(QStringLiteral("ID=1"));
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
    if (qUpdateList.recordCount() == 0)
        return true;
    qUpdateList.first();
    if (const RunEnd applied = ApplyPendingUpdates(false, {}); applied != RunEnd::Completed) {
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
        vtStruc.setFilter(QStringLiteral("sqlSchema='") + schema + u'\'');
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
    const int typeField = qUpdateList.fieldIndex(QStringLiteral("fldType"));
    const int rowSchemaField = qUpdateList.fieldIndex(QStringLiteral("sqlSchema"));
    const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
    for (const TypeLabel &type : kTypeLabels) {
        const QString code = QString::fromLatin1(type.code);
        // The umlaut test entry stays in the working table (its log row goes with every check), but
        // the umlaut test of this check has just applied it: it is not an update still to make, and
        // counting it would show one pending update on a database that is up to date.
        qUpdateList.setFilter([&](const MemTable &t, int row) {
            return t.row(row).value(typeField).toString() == code &&
                   t.row(row).value(rowSchemaField).toString() == schema &&
                   t.row(row).value(idField).toLongLong() != kUmlautTestId;
        });
        SummaryRow summaryRow{schema, code, schema + QLatin1String(type.label), qUpdateList.recordCount()};
        AddCountRow(summaryRow);
        FSQLUpdCount += summaryRow.count;
        qUpdateList.clearFilter();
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

std::optional<JournalEntry> StructureUpdater::InterruptedEntry()
{
    if (!FJournal)
        return std::nullopt;
    const std::optional<JournalEntry> started = FJournal->started();
    if (!started)
        return std::nullopt;
    // Killed after its log row was written: it was finished after all.
    const SqlOutcome outcome =
        cn.execute(QStringLiteral("select Hash from _nebStrucUpdateLog where ID = ?"), {started->id});
    if (outcome.ok() && outcome.firstResult() && !outcome.firstResult()->rows.isEmpty() &&
        outcome.firstResult()->rows.first().value(0).toString() == started->hash) {
        FJournal->end();
        return std::nullopt;
    }
    return started;
}

Status StructureUpdater::ResolveInterrupted(bool markApplied)
{
    const std::optional<JournalEntry> entry = InterruptedEntry();
    if (!entry)
        return {};
    if (markApplied) {
        if (const Status list = requireList(); !list)
            return list;
        MemTable whole = vtStruc;
        whole.clearFilter();
        if (!whole.locate(QStringLiteral("ID"), entry->id))
            return Failure{QStringLiteral("the update ") + QString::number(entry->id) +
                           QStringLiteral(" is no longer in the structure-update list")};
        if (!WriteUpdateLog(whole))
            return Failure{QStringLiteral("the log row of the update ") + QString::number(entry->id) +
                           QStringLiteral(" could not be written")};
        cn.execute(QStringLiteral("update _nebStrucUpdate set IsDone = 1 where ID = ?"), {entry->id});
        FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry->id) +
                     QStringLiteral(" was marked as applied"));
        FJournal->end();
    } else {
        // The journal keeps it until it has run through: a rerun that fails leaves it interrupted,
        // and marking it as applied stays possible.
        FRerunId = entry->id;
        FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry->id) +
                     QStringLiteral(" runs again with the next update"));
    }
    return {};
}

bool StructureUpdater::LoggedSinceCheck(qint64 id)
{
    const SqlOutcome outcome = cn.execute(
        QStringLiteral("select Hash, IsDoneOne, Description from _nebStrucUpdateLog where ID = ?"), {id});
    if (!outcome.ok() || !outcome.firstResult() || outcome.firstResult()->rows.isEmpty())
        return false;
    const QVariantList &row = outcome.firstResult()->rows.first();
    const LogEntry log{row.value(0).toString(), row.value(1).toDateTime(), row.value(2).toString().isEmpty()};
    return !DecideToUpdate(log, qUpdateList.text(QStringLiteral("Hash")),
                           qUpdateList.dateTime(QStringLiteral("IsDoneOne")))
                .toUpdate;
}

Result<QHash<qint64, LogEntry>> StructureUpdater::ReadLog()
{
    const SqlOutcome outcome =
        cn.execute(QStringLiteral("select ID, Hash, IsDoneOne, Description from _nebStrucUpdateLog"));
    if (!outcome.ok() || !outcome.firstResult())
        return Failure{outcome.ok() ? QStringLiteral("The update log could not be read.") : outcome.error()};
    QHash<qint64, LogEntry> log;
    log.reserve(int(outcome.firstResult()->rows.size()));
    for (const QVariantList &row : outcome.firstResult()->rows) {
        LogEntry entry;
        entry.hash = row.value(1).toString();
        entry.appliedAt = row.value(2).toDateTime();
        entry.descriptionEmpty = row.value(3).toString().isEmpty();
        log.insert(row.value(0).toLongLong(), entry);
    }
    return log;
}

bool StructureUpdater::IsToUpdate(qint64 id, const QString &hash, const QDateTime &listDate)
{
    // Entry 1 never counts as applied: its log row goes before every comparison.
    const auto found = id == kUmlautTestId ? FLog.constEnd() : FLog.constFind(id);
    const std::optional<LogEntry> log =
        found == FLog.constEnd() ? std::nullopt : std::optional<LogEntry>(found.value());
    const UpdateDecision decision = DecideToUpdate(log, hash, listDate);
    if (decision.refreshLog) {
        FLogRefresh.insert(id, vtStruc.currentRow()); // a later entry of a repeated ID wins
        LogEntry &entry = FLog[id];
        entry.hash = hash;
        entry.descriptionEmpty = vtStruc.text(QStringLiteral("Description")).isEmpty();
    }
    if (!decision.toUpdate)
        FHost.AddLog(QStringLiteral("OK: ") + QString::number(id) + QStringLiteral(" -> Hash: ") + hash);
    return decision.toUpdate;
}

bool StructureUpdater::FillStrucUpdate(bool emptyFirst, const std::function<bool(int row)> &offered)
{
    if (emptyFirst)
        SQLExec(cn, cn.dialect().emptyWorkingTable);
    const int count = vtStruc.isActive() ? vtStruc.recordCount() : 0;
    FHost.progressShow(true);
    FHost.progressSetMaximum(count);
    FHost.progressSetPosition(0);

    // How a new working-table row is filled from a list entry: every list field whose folded name
    // is not part of "isdone" is copied; "IsDone" starts at 0, "Active" at 1.
    struct Column
    {
        QString name;
        int field = -1; // list field to copy, -1 for the constant
        QVariant constant;
    };
    QList<Column> columns;
    const QString leftOut = FoldAsciiLower(QStringLiteral("IsDone"));
    const QList<FieldDef> &fields = vtStruc.fields();
    for (int f = 0; f < fields.size(); ++f) {
        const QString folded = FoldAsciiLower(fields.at(f).name);
        if (folded == QLatin1String("isdone"))
            columns.append({fields.at(f).name, -1, 0});
        else if (folded == QLatin1String("active"))
            columns.append({fields.at(f).name, -1, 1});
        else if (!leftOut.contains(folded))
            columns.append({fields.at(f).name, f, {}});
    }
    QStringList columnNames;
    for (const Column &c : std::as_const(columns))
        columnNames << c.name;
    // The texts a repeated entry takes over, and where they stand in a new row (-1: not there).
    const QStringList repeatColumns = {QStringLiteral("IsDone"),      QStringLiteral("fldType"),
                                       QStringLiteral("actBefore"),   QStringLiteral("actAfter"),
                                       QStringLiteral("Description"), QStringLiteral("sqlText")};
    QList<int> repeatAt;
    for (const QString &name : repeatColumns) {
        int at = -1;
        for (int c = 0; c < columnNames.size() && at < 0; ++c)
            if (FoldAsciiLower(columnNames.at(c)) == FoldAsciiLower(name))
                at = c;
        repeatAt << at;
    }
    auto repeatValues = [this] {
        return QVariantList{0,
                            vtStruc.text(QStringLiteral("fldType")),
                            vtStruc.text(QStringLiteral("actBefore")),
                            vtStruc.text(QStringLiteral("actAfter")),
                            vtStruc.text(QStringLiteral("Description")),
                            vtStruc.text(QStringLiteral("sqlText"))};
    };

    QString error;
    QList<QVariantList> inserts;
    QHash<qint64, int> insertAt;
    QList<QPair<qint64, QVariantList>> repeats; // rows already in the table that take over new texts
    QSet<qint64> inTable;
    FLogRefresh.clear();
    if (count > 0) {
        SQLExec(cn, QStringLiteral("delete from _nebStrucUpdateLog where id=1"));
        // The umlaut test alone never looks at the log (entry 1 never counts as applied): the log,
        // which grows with every applied entry, is read only when other entries are compared.
        bool onlyUmlautTest = true;
        for (vtStruc.first(); onlyUmlautTest && !vtStruc.eof(); vtStruc.next())
            onlyUmlautTest = vtStruc.integer(QStringLiteral("ID")) == kUmlautTestId;
        if (onlyUmlautTest)
            FLog.clear();
        else if (Result<QHash<qint64, LogEntry>> read = ReadLog())
            FLog = std::move(read.value());
        else
            error = read.error();
        if (error.isEmpty()) {
            const SqlOutcome existing = cn.execute(QStringLiteral("select ID from _nebStrucUpdate"));
            if (!existing.ok())
                error = existing.error();
            else if (existing.firstResult())
                for (const QVariantList &row : existing.firstResult()->rows)
                    inTable.insert(row.value(0).toLongLong());
        }
    }

    vtStruc.setSort(QStringLiteral("IsDoneOne"));
    QElapsedTimer statusClock;
    int done = 0;
    const int progressStep = qMax(1, count / 200);
    for (vtStruc.first(); error.isEmpty() && !vtStruc.eof(); vtStruc.next()) {
        const qint64 id = vtStruc.integer(QStringLiteral("ID"));
        const QDateTime released = vtStruc.dateTime(QStringLiteral("IsDoneOne"));
        if (!statusClock.isValid() || statusClock.elapsed() >= kStatusEveryMs || done + 1 == count) {
            FHost.SetStatus(QStringLiteral("Checking SQL: ") +
                            FormatDateOrEmpty(QStringLiteral("yyyy.mm.dd"), false, released) +
                            QStringLiteral(" - ") + QString::number(id));
            statusClock.start();
        }
        if (IsToUpdate(id, vtStruc.text(QStringLiteral("Hash")), released)) {
            const auto pending = insertAt.constFind(id);
            if (pending != insertAt.constEnd() || inTable.contains(id)) {
                FHost.MemoAdd(QStringLiteral("IsToUpdate: ") + QString::number(id) + QStringLiteral(" -> ") +
                              vtStruc.text(QStringLiteral("Description")));
                const QVariantList values = repeatValues();
                if (pending != insertAt.constEnd()) {
                    QVariantList &row = inserts[pending.value()];
                    for (int r = 0; r < repeatAt.size(); ++r)
                        if (repeatAt.at(r) >= 0)
                            row[repeatAt.at(r)] = values.at(r);
                } else {
                    repeats.append({id, values});
                }
            } else {
                QVariantList row;
                row.reserve(columns.size());
                const MemTable::Row &entry = vtStruc.row(vtStruc.currentRow());
                for (const Column &c : std::as_const(columns))
                    row << (c.field >= 0 ? entry.at(c.field) : c.constant);
                insertAt.insert(id, int(inserts.size()));
                inserts << row;
            }
        }
        error = vtStruc.takeError();
        if (++done % progressStep == 0 || done == count)
            FHost.progressSetPosition(done);
    }

    // One unit of work for the whole comparison: the log rows that take over an entry's texts, then
    // the new working-table rows, then the rows that were there already.
    if (error.isEmpty() && (!FLogRefresh.isEmpty() || !inserts.isEmpty() || !repeats.isEmpty())) {
        const bool transaction = cn.beginTransaction();
        QList<QPair<qint64, QVariantList>> refresh;
        for (auto it = FLogRefresh.cbegin(); it != FLogRefresh.cend(); ++it) {
            const MemTable::Row &entry = vtStruc.row(it.value());
            auto textOf = [&](const char *name) {
                return MemTable::displayText(entry.value(vtStruc.fieldIndex(QLatin1String(name))));
            };
            refresh.append({it.key(),
                            {textOf("sqlText"), textOf("actBefore"), textOf("actAfter"),
                             textOf("Description"), textOf("Hash")}});
        }
        if (UpdateRowsById(cn, kLogTable,
                           {QStringLiteral("sqlText"), QStringLiteral("actBefore"),
                            QStringLiteral("actAfter"), QStringLiteral("Description"),
                            QStringLiteral("Hash")},
                           refresh, &error) &&
            InsertRows(cn, kWorkingTable, columnNames, inserts, &error))
            UpdateRowsById(cn, kWorkingTable, repeatColumns, repeats, &error);
        // What went through before an error stays, as it would row by row.
        if (transaction)
            cn.commit();
    }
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
    const SqlOutcome rows = cn.execute(QStringLiteral("select ID from _nebStrucUpdate order by id"));
    if (!rows.ok() || !rows.firstResult()) {
        fail(rows.ok() ? QStringLiteral("the working table could not be read") : rows.error());
        return false;
    }
    QSet<qint64> offeredIds;
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    if (idField >= 0)
        for (int r = 0; r < vtStruc.rowCount(); ++r)
            if (offered(r))
                offeredIds.insert(vtStruc.row(r).at(idField).toLongLong());
    QList<qint64> gone;
    for (const QVariantList &row : rows.firstResult()->rows) {
        const qint64 id = row.value(0).toLongLong();
        if (!offeredIds.contains(id)) {
            FHost.MemoAdd(QStringLiteral("Cleaned - id: ") + QString::number(id));
            gone << id;
        }
    }
    if (const Status deleted = DeleteRowsById(cn, kWorkingTable, gone); !deleted) {
        fail(deleted.error());
        return false;
    }
    FHost.SetStatus(QString());
    return true;
}

Status StructureUpdater::OpenUpdateList()
{
    qUpdateList.close();
    // Everything but the scripts, which can be most of the list: they are read when an entry runs or
    // is shown (LoadScripts), so a check that finds thousands of new entries does not read them back.
    return OpenQuery(cn,
                     QStringLiteral("select ID, IsDone, IsDoneOne, Hash, fldType, sqlSchema, Description, "
                                    "null as actBefore, null as sqlText, null as actAfter "
                                    "from _nebStrucUpdate where IsDone = 0 order by fldtype,isdoneone"),
                     {}, qUpdateList);
}

Status StructureUpdater::LoadScripts(const QList<int> &rows)
{
    const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
    const int beforeField = qUpdateList.fieldIndex(QStringLiteral("actBefore"));
    const int mainField = qUpdateList.fieldIndex(QStringLiteral("sqlText"));
    const int afterField = qUpdateList.fieldIndex(QStringLiteral("actAfter"));
    if (rows.isEmpty() || idField < 0 || beforeField < 0 || mainField < 0 || afterField < 0)
        return {};
    QHash<qint64, int> rowOf;
    for (int r : rows)
        if (r >= 0 && r < qUpdateList.rowCount())
            rowOf.insert(qUpdateList.row(r).value(idField).toLongLong(), r);
    const QList<qint64> ids = rowOf.keys();
    // In pieces, so that no statement carries more values than an engine takes.
    constexpr qsizetype kPerStatement = 500;
    for (qsizetype from = 0; from < ids.size(); from += kPerStatement) {
        const QList<qint64> piece = ids.mid(from, kPerStatement);
        QString marks;
        QVariantList values;
        for (qint64 id : piece) {
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
            values << id;
        }
        const SqlOutcome read = cn.execute(
            QStringLiteral("select ID, actBefore, sqlText, actAfter from _nebStrucUpdate where ID in (") +
                marks + u')',
            values);
        if (!read.ok())
            return Failure{read.error()};
        if (!read.firstResult())
            continue;
        for (const QVariantList &row : read.firstResult()->rows) {
            const auto at = rowOf.constFind(row.value(0).toLongLong());
            if (at == rowOf.constEnd())
                continue;
            qUpdateList.setRowValue(at.value(), beforeField, row.value(1));
            qUpdateList.setRowValue(at.value(), mainField, row.value(2));
            qUpdateList.setRowValue(at.value(), afterField, row.value(3));
        }
    }
    return {};
}

// --- applying --------------------------------------------------------------------------------------

StructureUpdater::RunEnd StructureUpdater::ApplySummaryRow(const SummaryRow &row, bool stepByStep,
                                                           const UpdateDone &onDone)
{
    if (!qUpdateList.isActive())
        return RunEnd::Completed;
    const int typeField = qUpdateList.fieldIndex(QStringLiteral("fldType"));
    const int schemaField = qUpdateList.fieldIndex(QStringLiteral("sqlSchema"));
    const QString type = row.type;
    const QString schema = row.schema;
    qUpdateList.setFilter([=](const MemTable &t, int r) {
        return t.row(r).value(typeField).toString() == type &&
               (schema.isEmpty() || t.row(r).value(schemaField).toString() == schema);
    });
    qUpdateList.first();
    if (qUpdateList.eof())
        return RunEnd::Completed;
    return ApplyPendingUpdates(stepByStep, onDone);
}

StructureUpdater::RunEnd StructureUpdater::ApplyAll(const QList<SummaryRow> &rows, const UpdateDone &onDone)
{
    ::LogOnServer(FHttp, FContext.baseUrl, cn, FContext.dbVersion, kActionStartSqlUpdate, FHost);
    for (const SummaryRow &row : rows)
        if (const RunEnd end = ApplySummaryRow(row, false, onDone); end != RunEnd::Completed)
            return end;
    return RunEnd::Completed;
}

void StructureUpdater::qScriptError(const QString &message)
{
    FUpdateErrCode = 999;
    FUpdateErrMsg = QStringLiteral("SQLERROR: ") + message;
    FHost.MemoAdd(FUpdateErrMsg);
    FEntryErrors << message;
    if (FInMainScript)
        FMainScriptErrors += message + u'\n';
}

Status StructureUpdater::RunScript(const QString &script)
{
    ScriptRunner runner(cn);
    if (!FBatchStopPoint.empty())
        runner.afterBatch = [this] { platform::testStopPoint(FBatchStopPoint.c_str()); };
    runner.onError = [this](const QString &message) {
        qScriptError(message);
        // The entry's transaction goes on for the batches after it, to be rolled back as a whole.
        if (cn.inTransaction() && !cn.dialect().reopenEndedTransaction.isEmpty())
            cn.execute(cn.dialect().reopenEndedTransaction);
        return ScriptErrorAction::Continue;
    };
    const ScriptRunResult result = runner.run(script);
    if (!result.ok())
        return Failure{result.error()};
    return {};
}

bool StructureUpdater::AskCancel(const QString &message)
{
    const EngineHost::Answer answer =
        FHost.ask(EngineHost::Question::CancelRun,
                  QStringLiteral("Error occured: ") + message + QStringLiteral(" Cancel?"));
    if (answer == EngineHost::Answer::Yes)
        return true;
    if (answer == EngineHost::Answer::Ignore)
        FUpdateErrCode = 0;
    return false;
}

StructureUpdater::RunEnd StructureUpdater::ApplyPendingUpdates(bool stepByStep, const UpdateDone &onDone)
{
    for (; !qUpdateList.eof(); qUpdateList.next()) {
        FUpdateErrCode = 0;
        FUpdateErrMsg.clear();
        FMainScriptErrors.clear();
        FEntryErrors.clear();
        const qint64 idNumber = qUpdateList.integer(QStringLiteral("ID"));
        const QString id = QString::number(idNumber);
        const QString description = qUpdateList.text(QStringLiteral("Description"));

        // Another updater may have applied it since the check (runs take turns on the database, but a
        // check and the run that follows it are two turns): its log row says so.
        if (idNumber != kUmlautTestId && LoggedSinceCheck(idNumber)) {
            FHost.MemoAdd(QStringLiteral("Skipped ") + id +
                          QStringLiteral(": applied by another run since the check"));
            continue;
        }

        if (stepByStep) {
            const EngineHost::Answer answer =
                FHost.ask(EngineHost::Question::StartStep, QStringLiteral("Start: ") + description);
            if (answer == EngineHost::Answer::Abort || answer == EngineHost::Answer::Cancel)
                return RunEnd::Cancelled;
            if (answer == EngineHost::Answer::No) {
                // Skipped: nothing of it runs, and it stays pending and unlogged.
                FHost.MemoAdd(QStringLiteral("Skipped ") + id + QStringLiteral(": ") + description);
                continue;
            }
        }

        // Whoever runs this hears how each entry ended; false ends the run.
        const auto reportDone = [&](bool ok) {
            return !onDone ||
                   onDone({idNumber, qUpdateList.text(QStringLiteral("sqlSchema")),
                           qUpdateList.text(QStringLiteral("fldType")), description, ok, FEntryErrors});
        };

        if (const Status loaded = LoadScripts({qUpdateList.currentRow()}); !loaded) {
            const QString &error = loaded.error();
            // Without its scripts the entry cannot run; it stays pending, as after a failed statement.
            FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
            FEntryErrors << error;
            MarkUpdateFailed();
            if (!reportDone(false))
                return RunEnd::Cancelled;
            continue;
        }

        // The entry's scripts and its log row commit together where the scripts allow it: a kill or a
        // lost connection leaves all of the entry or nothing, and a failed entry leaves nothing.
        const QString before = qUpdateList.text(QStringLiteral("actBefore"));
        const QString after = qUpdateList.text(QStringLiteral("actAfter"));
        const bool inTransaction =
            RunsInOneTransaction({before, qUpdateList.text(QStringLiteral("sqlText")), after}) &&
            cn.beginTransaction();
        const auto transactionEnd = qScopeGuard([&] {
            if (cn.inTransaction())
                cn.rollback(); // a run cancelled inside the entry
        });
        const std::string stopTag = "entry-" + std::to_string(idNumber);
        FBatchStopPoint = stopTag + "-batch";

        // Otherwise, from here to its log row the entry is in the journal: a run killed in between
        // leaves it there.
        const bool journaled = FJournal && idNumber != kUmlautTestId && !inTransaction;
        if (journaled) {
            // Without its journal an interrupted entry could not be found again: it does not run.
            const Status written = FJournal->begin(
                {idNumber, qUpdateList.text(QStringLiteral("Hash")), description, Clock::now()});
            if (!written) {
                const QString error = UpperFirst(written.error()) + QStringLiteral("; the update stops");
                FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
                FEntryErrors << error;
                reportDone(false);
                fail(error);
                return RunEnd::Failed;
            }
        }
        bool ranThrough = false;
        const auto journalEnd = qScopeGuard([&] {
            if (journaled && (ranThrough || idNumber != FRerunId))
                FJournal->end();
            if (ranThrough && idNumber == FRerunId)
                FRerunId = 0;
        });

        FHost.MemoAdd(QStringLiteral("Executing before SQL ") + id);
        if (const Status ran = before.isEmpty() ? Status() : RunScript(before); !ran) {
            FHost.MemoAdd(id + QStringLiteral(" -> ") + ran.error());
            FEntryErrors << ran.error();
        }

        FHost.MemoAdd(QStringLiteral("Executing sql ") + id + QStringLiteral(": ") + description);
        QString mainError;
        FInMainScript = true;
        const Status mainRan = RunScript(qUpdateList.text(QStringLiteral("sqlText")));
        FInMainScript = false;
        if (!mainRan) {
            const QString &raised = mainRan.error();
            FUpdateErrCode += 2;
            mainError = raised;
            FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
            FEntryErrors << raised;
            if (AskCancel(raised)) {
                reportDone(false);
                return RunEnd::Cancelled;
            }
        }
        // This entry creates an object that older databases may have got by another way: that it
        // exists already counts as applied. Statement errors count as well as a raised one.
        mainError += FMainScriptErrors;
        bool tolerated =
            idNumber == kToleratedEntryId &&
            (mainError.contains(QLatin1String("There is already an object named")) ||
             mainError.contains(QLatin1String("In der Datenbank ist bereits ein Objekt mit dem Namen")));
        if (tolerated) {
            FHost.MemoAdd(id + QStringLiteral(" -> ") + QStringLiteral("Ignoring error"));
            MarkUpdateDone();
        }

        FHost.MemoAdd(QStringLiteral("Executing post SQL  ") + id);
        if (const Status afterRan = after.isEmpty() ? Status() : RunScript(after); !afterRan) {
            const QString &raised = afterRan.error();
            FUpdateErrCode += 3;
            FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
            FEntryErrors << raised;
            if (AskCancel(raised)) {
                reportDone(false);
                return RunEnd::Cancelled;
            }
        }

        FBatchStopPoint.clear();
        platform::testStopPoint((stopTag + "-scripts-ran").c_str());
        if (journaled)
            platform::testStopPoint("entry-scripts-ran");
        bool failed = FUpdateErrCode != 0;
        if (inTransaction && failed && !tolerated) {
            cn.rollback();
            FHost.MemoAdd(id + QStringLiteral(" -> rolled back: nothing of this update was applied"));
        }
        if (failed)
            MarkUpdateFailed();
        else
            MarkUpdateDone();
        platform::testStopPoint((stopTag + "-logged").c_str());
        if (cn.inTransaction() && !cn.commit()) {
            const QString error = QStringLiteral("the update could not be committed: ") + cn.lastError();
            FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
            FEntryErrors << error;
            failed = true;
            tolerated = false;
            MarkUpdateFailed();
        }
        platform::testStopPoint((stopTag + "-committed").c_str());
        ranThrough = !failed || tolerated;
        if (!reportDone(!failed || tolerated))
            return RunEnd::Cancelled;
    }
    return RunEnd::Completed;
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

void StructureUpdater::MarkUpdateDone()
{
    // The whole list counts, whatever its filter: an applied update that is not logged would be
    // applied again by the next run.
    const qint64 id = qUpdateList.integer(QStringLiteral("ID"));
    if (!InStructureList(id))
        return;
    const SqlOutcome marked =
        cn.execute(QStringLiteral("update _nebStrucUpdate set IsDone = 1 where ID = ?"), {id});
    if (!marked.ok())
        FHost.MemoAdd(QString::number(id) + QStringLiteral(" -> ") + marked.error());
    qUpdateList.setValue(QStringLiteral("IsDone"), 1);
    WriteUpdateLog(qUpdateList);
}

void StructureUpdater::MarkUpdateFailed()
{
    const qint64 id = qUpdateList.integer(QStringLiteral("ID"));
    const SqlOutcome marked =
        cn.execute(QStringLiteral("update _nebStrucUpdate set IsDone = 255 where ID = ?"), {id});
    if (!marked.ok())
        FHost.MemoAdd(QString::number(id) + QStringLiteral(" -> ") + marked.error());
    qUpdateList.setValue(QStringLiteral("IsDone"), 255);
}

bool StructureUpdater::WriteUpdateLog(const MemTable &row)
{
    const qint64 id = row.integer(QStringLiteral("ID"));
    const QVariantList values{Clock::now(),
                              row.text(QStringLiteral("actBefore")),
                              row.text(QStringLiteral("actAfter")),
                              row.text(QStringLiteral("sqlText")),
                              row.text(QStringLiteral("Description")),
                              row.text(QStringLiteral("Hash")),
                              id};
    const qint64 present =
        SQLGetInteger(cn, QStringLiteral("select count(*) from _nebStrucUpdateLog where id = ?"), {id});
    const SqlOutcome written =
        present > 0
            ? cn.execute(QStringLiteral("update _nebStrucUpdateLog set IsDoneOne = ?, actBefore = ?, "
                                        "actAfter = ?, sqlText = ?, Description = ?, Hash = ? where ID = ?"),
                         values)
            : cn.execute(QStringLiteral("insert into _nebStrucUpdateLog (IsDoneOne, actBefore, actAfter, "
                                        "sqlText, Description, Hash, ID) values (?, ?, ?, ?, ?, ?, ?)"),
                         values);
    if (!written.ok())
        FHost.MemoAdd(QString::number(id) + QStringLiteral(" -> ") + written.error());
    return written.ok();
}

QStringList StructureUpdater::PendingDetails(const QString &typeCode)
{
    QStringList lines;
    if (!qUpdateList.isActive())
        return lines;
    const int typeField = qUpdateList.fieldIndex(QStringLiteral("fldType"));
    qUpdateList.setFilter([typeField, typeCode](const MemTable &t, int row) {
        return t.row(row).value(typeField).toString() == typeCode;
    });
    const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
    const int descriptionField = qUpdateList.fieldIndex(QStringLiteral("Description"));
    const int releasedField = qUpdateList.fieldIndex(QStringLiteral("IsDoneOne"));
    const int scriptField = qUpdateList.fieldIndex(QStringLiteral("sqlText"));
    QList<int> ofType;
    for (int r = 0; r < qUpdateList.rowCount(); ++r)
        if (qUpdateList.row(r).value(typeField).toString() == typeCode)
            ofType << r;
    if (const Status loaded = LoadScripts(ofType); !loaded)
        FHost.MemoAdd(loaded.error());
    const QLocale locale;
    // The working table's order (type, then release), whatever a run left as the filter.
    for (int r = 0; r < qUpdateList.rowCount(); ++r) {
        const MemTable::Row &row = qUpdateList.row(r);
        if (row.value(typeField).toString() != typeCode)
            continue;
        lines << QString();
        lines << QStringLiteral("---------") + QString::number(row.value(idField).toLongLong()) +
                     QStringLiteral(" - ") + MemTable::displayText(row.value(descriptionField)) +
                     QStringLiteral(" - ") +
                     locale.toString(row.value(releasedField).toDateTime(), shortDateTimeFormat(locale)) +
                     QStringLiteral(" ---------");
        lines << QString();
        QString script = MemTable::displayText(row.value(scriptField));
        script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines << script.split(u'\n');
    }
    return lines;
}

Result<QList<ReviewEntry>> StructureUpdater::PendingReview()
{
    if (!qUpdateList.isActive())
        if (const Status opened = OpenUpdateList(); !opened)
            return Failure{opened.error()};
    const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
    const int typeField = qUpdateList.fieldIndex(QStringLiteral("fldType"));
    const int descriptionField = qUpdateList.fieldIndex(QStringLiteral("Description"));
    const int releasedField = qUpdateList.fieldIndex(QStringLiteral("IsDoneOne"));
    QList<ReviewEntry> entries;
    entries.reserve(qUpdateList.recordCount());
    for (qUpdateList.first(); !qUpdateList.eof(); qUpdateList.next()) {
        const MemTable::Row &row = qUpdateList.row(qUpdateList.currentRow());
        entries.append({row.value(idField).toLongLong(),
                        row.value(typeField).toString(),
                        MemTable::displayText(row.value(descriptionField)),
                        row.value(releasedField).toDateTime(),
                        {}});
    }
    return entries;
}

void StructureUpdater::EndReviewNarrowing()
{
    qUpdateList.clearFilter();
}

std::optional<QString> StructureUpdater::PendingScript(qint64 id)
{
    if (!qUpdateList.isActive())
        return std::nullopt;
    const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
    const int scriptField = qUpdateList.fieldIndex(QStringLiteral("sqlText"));
    for (int r = 0; r < qUpdateList.rowCount(); ++r)
        if (qUpdateList.row(r).value(idField).toLongLong() == id) {
            if (const Status loaded = LoadScripts({r}); !loaded)
                FHost.MemoAdd(loaded.error());
            break;
        }
    MemTable view = qUpdateList; // the cursor of the table stays where a run left it
    for (view.first(); !view.eof(); view.next()) {
        const MemTable::Row &row = view.row(view.currentRow());
        if (row.value(idField).toLongLong() == id)
            return MemTable::displayText(row.value(scriptField));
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
    if (qUpdateList.isActive()) {
        const int idField = qUpdateList.fieldIndex(QStringLiteral("ID"));
        const int schemaField = qUpdateList.fieldIndex(QStringLiteral("sqlSchema"));
        const int typeField = qUpdateList.fieldIndex(QStringLiteral("fldType"));
        const int descriptionField = qUpdateList.fieldIndex(QStringLiteral("Description"));
        const int releasedField = qUpdateList.fieldIndex(QStringLiteral("IsDoneOne"));
        const int doneField = qUpdateList.fieldIndex(QStringLiteral("IsDone"));
        for (int r = 0; r < qUpdateList.rowCount(); ++r) {
            const MemTable::Row &row = qUpdateList.row(r);
            const qint64 id = row.value(idField).toLongLong();
            // Rows an apply run has ended since the check are not pending any more.
            if (id == kUmlautTestId || row.value(doneField).toInt() != 0)
                continue;
            pending.entries.append({id, row.value(schemaField).toString(), row.value(typeField).toString(),
                                    MemTable::displayText(row.value(descriptionField)),
                                    row.value(releasedField).toDateTime()});
        }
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
    const Result<QHash<qint64, LogEntry>> read = ReadLog();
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
