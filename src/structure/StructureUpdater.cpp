/*
 * Compares the structure-update list with a database, collects the open entries in the working
 * table and applies them. CheckSql loads the list, runs the umlaut test and then goes through the
 * chosen schemas; for each, FillStrucUpdate writes the comparison and OpenUpdateList reads the
 * pending rows into qUpdateList. The summary, the review and the apply methods work on that list
 * through row indexes from RowsOf, so they show the state of the latest reading, and scripts are
 * added to its rows when needed. The filter and sort set on vtStruc stay in force after a step,
 * and failure texts wait in FFailure for takeFailure.
 */
#include "structure/StructureUpdater.h"

#include "db/SqlSplitter.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "net/ActionReport.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "structure/EntryJournal.h"
#include "structure/EntryRunner.h"
#include "table/AdoXml.h"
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

// The order here is the order of the summary rows within a schema. A pending row whose type code
// is not in this table is counted by no summary row.
const TypeLabel kTypeLabels[6] = {
    {"1", " Functions to update"}, {"F", " Functions to update"},  {"T", " Tables to update"},
    {"V", " Views to update"},     {"P", " Procedures to update"}, {"D", " Dataqueries to update"},
};

namespace {

constexpr int kStatusEveryMs = 100; // the status line names the entry being checked at most this often

// What a comparison writes, from the plan and the list entries it was made of (listRows: each
// entry's row of the list table).
ComparisonRows ComparisonRowsOf(const MemTable &list, const QList<int> &listRows, const StructurePlan &plan)
{
    // A new working-table row is filled from its list entry: every list field whose folded name is
    // not part of "isdone" is copied; "IsDone" starts at 0, "Active" at 1.
    // The two constants stand in the statement itself rather than in every row's values; a new row
    // is its entry's row of the list as it stands.
    ComparisonRows rows;
    // The test asks whether the field name is part of "isdone", not the other way round. A field
    // "Done" would be left out, while "IsDoneOne" is longer than "isdone" and is therefore copied
    // like any other field.
    const QString leftOut = FoldAsciiLower(QStringLiteral("IsDone"));
    const QList<FieldDef> &fields = list.fields();
    for (int f = 0; f < fields.size(); ++f) {
        const QString folded = FoldAsciiLower(fields.at(f).name);
        if (folded == QLatin1String("isdone")) {
            rows.insertConstants.append({fields.at(f).name, 0});
        } else if (folded == QLatin1String("active")) {
            rows.insertConstants.append({fields.at(f).name, 1});
        } else if (!leftOut.contains(folded)) {
            // Field index and column name are added together, so position c means the same column
            // in both lists; InsertRows and the search for repeatAt below depend on that.
            rows.insertFields << f;
            rows.insertColumns << fields.at(f).name;
        }
    }
    const auto textOf = [&](int entry, const char *name) {
        return MemTable::displayText(
            list.row(listRows.at(entry)).value(list.fieldIndex(QLatin1String(name))));
    };
    // The texts a repeated entry takes over, in the order of RepeatColumns(), and where they stand in
    // a new row (the list field; -1: not written).
    const auto repeatValues = [&](int entry) {
        return QVariantList{0,
                            textOf(entry, "fldType"),
                            textOf(entry, "actBefore"),
                            textOf(entry, "actAfter"),
                            textOf(entry, "Description"),
                            textOf(entry, "sqlText")};
    };
    // Holds, for each name of RepeatColumns, the field of the list row where its value belongs.
    // IsDone was put among the constants above, so its place is -1 and it keeps the 0 written in
    // the statement.
    QList<int> repeatAt;
    for (const QString &name : RepeatColumns()) {
        int at = -1;
        for (int c = 0; c < rows.insertColumns.size() && at < 0; ++c)
            if (FoldAsciiLower(rows.insertColumns.at(c)) == FoldAsciiLower(name))
                at = rows.insertFields.at(c);
        repeatAt << at;
    }

    // These values are bound by position to the columns WriteComparison names for the log table:
    // sqlText, actBefore, actAfter, Description, Hash.
    for (const StructurePlan::LogRefresh &refresh : plan.logRefreshes)
        rows.logRefreshes.append({refresh.id,
                                  {textOf(refresh.entry, "sqlText"), textOf(refresh.entry, "actBefore"),
                                   textOf(refresh.entry, "actAfter"), textOf(refresh.entry, "Description"),
                                   textOf(refresh.entry, "Hash")}});
    rows.inserts.reserve(plan.inserts.size());
    for (const StructurePlan::Insert &insert : plan.inserts) {
        // The row is a copy, so the list itself stays unchanged. If entries 3 and 7 have the same
        // new ID, the insert is {3, 7}: the row of entry 3 goes in with the type, scripts and
        // description of entry 7.
        MemTable::Row row = list.row(listRows.at(insert.entry));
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

// requireList tests vtStruc after FList has loaded, so vtStruc has to be the table held by FList
// and not a copy of it.
StructureUpdater::StructureUpdater(DbConnection &connection, HttpTransport &http, EngineHost &host,
                                   const UpdateContext &context)
    : cn(connection), FHttp(http), FHost(host), FContext(context), FList(http, host, context),
      vtStruc(FList.table()), FRunner(connection, host, FList, FJournal)
{
}

// --- the list and the freshness check -------------------------------------------------------------

QString StructureUpdater::XMLFile()
{
    return FList.copyFile();
}

Status StructureUpdater::LoadStructureList()
{
    return FList.load(InstallationOf(cn, FContext.dbVersion));
}

namespace {
const QString kFillFailed =
    QStringLiteral("the structure updates could not all be written to the working table: ");
} // namespace

// Keeps the latest cause alone; an earlier one that was not taken is overwritten, though it stays
// in the log.
void StructureUpdater::fail(const QString &cause)
{
    FFailure = cause;
    FHost.AddLog(QStringLiteral("ERROR: ") + cause);
}

// Hands the cause over and empties it, so one failure is reported once and does not turn up again
// after a later run.
QString StructureUpdater::takeFailure()
{
    return std::exchange(FFailure, QString());
}

// Loads the list when no table is active and otherwise leaves it as it is, filter and sort
// included. A load failure is stored without the log line that fail would write.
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
    FList.forget();
}

void StructureUpdater::setStructureList(MemTable list)
{
    FList.take(std::move(list));
}

QString StructureUpdater::SourceLastUpdate()
{
    if (!FList.loaded())
        std::ignore = LoadStructureList(); // a list that cannot be loaded gives no date (listError says why)
    return FList.latestRelease();
}

// An empty result can also mean that the list could not be loaded.
QHash<qint64, QString> StructureUpdater::ListHashes(const QList<qint64> &ids)
{
    if (!FList.loaded() && !LoadStructureList())
        return {};
    return FList.hashes(ids);
}

// The key is read once and then kept. An empty answer is not kept, so the next call asks the
// database again.
QString StructureUpdater::TargetLastUpdate()
{
    if (FTargetLastUpdate.isEmpty())
        FTargetLastUpdate = ReadLastUpdateKey(cn);
    return FTargetLastUpdate;
}

// Compares the two keys as text, which gives the order in time because the parts run from year to
// millisecond with fixed widths: "20240305140709250" is less than "20240306080000000". Equal keys
// mean no update, and an empty key of the database is less than any key of the list.
bool StructureUpdater::SQLUpdate()
{
    return QString::compare(TargetLastUpdate(), SourceLastUpdate(), Qt::CaseSensitive) < 0;
}

// Failed entries count as open too. When the table cannot be read the answer is false, so a caller
// that must tell the two cases apart has to look at the log.
bool StructureUpdater::OpenEntriesLeft()
{
    const Result<qint64> open = CountOpenWorkingRows(cn, kUmlautTestId);
    if (!open) {
        FHost.AddLog(QStringLiteral("ERROR: the working table could not be read: ") + open.error());
        return false;
    }
    return *open > 0;
}

// A failed read gives 0 and, unlike OpenEntriesLeft, writes nothing to the log.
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
    // The results of the previous check are dropped only after the list is known to be there, so a
    // check that cannot start leaves the old summary readable.
    FSummary.clear();
    FHost.AddLog(QStringLiteral("Starting: UpdateDBStrucBySchema"));
    FDBUpdate = false;
    FUmlautSample.clear();

    RunEnd end = RunEnd::Completed;
    const bool umlautsConfirmed = CheckUmlauts(&end);
    if (end != RunEnd::Completed)
        return end;
    // A confirmation from an earlier check of this object still counts. Without one, a refused
    // test skips the schemas and the check ends as Completed with an empty summary;
    // FUmlautsRefused is what tells the caller why.
    if ((umlautsConfirmed || FUmlautChecked) && (dbo || m47)) {
        // Both schemas collect their entries in the working table, so it is emptied once here and
        // every pending entry is applied exactly once by the summary rows.
        EmptyWorkingTable(cn);
        FSQLUpdCount = 0;
        // The set has to start empty for each check: it decides which schemas' rows survive the
        // clean-up, and a schema left from an earlier check would count as offered although it was
        // not chosen this time.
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

// Returns whether the test passed and reports a broken run through end, so a plain false with end
// still Completed means that the user refused. The test entry is compared, applied like any other
// entry, and its result shown to the user.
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
    // The working table is emptied first and the test entry alone is offered. Whatever else is
    // still there is cleaned away, so the apply call below finds no other entry to run.
    const bool filled = FillStrucUpdate(true, [this, idField](int row) {
        return vtStruc.row(row).value(idField).toLongLong() == kUmlautTestId;
    });
    if (!filled) {
        *end = RunEnd::Failed;
        return false;
    }
    // A test that could not be written is not a test that passed.
    if (!FFillError.isEmpty()) {
        fail(kFillFailed + FFillError);
        *end = RunEnd::Failed;
        return false;
    }
    if (const Status opened = OpenUpdateList(); !opened) {
        fail(opened.error());
        *end = RunEnd::Failed;
        return false;
    }
    // With no test entry pending there is nothing to show, and the test counts as passed for this
    // check without setting FUmlautChecked.
    if (qUpdateList->isEmpty())
        return true;
    if (const RunEnd applied = ApplyPendingUpdates(RowsOf({}), false, {}); applied != RunEnd::Completed) {
        *end = applied;
        return false;
    }
    // Read back after the entry has run, since the sample must have gone through the database and
    // come back to show whether umlauts survive.
    const QString sample = SQLGetString(cn, QStringLiteral("select field1 from tmpPrint where cID=?"), true,
                                        {QStringLiteral("1")});
    FUmlautSample = sample;
    const EngineHost::Answer answer = FHost.askUmlauts(
        QStringLiteral("Wenn Sie keine Umlaute sondern Sonderzeichen sehen, brechen Sie bitte ab: ") + sample,
        sample);
    // Cancel is the one answer that refuses; any other confirms the test for the later checks of
    // this object as well.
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
    // The schema goes into the filter text unescaped, which works for the two fixed names CheckSql
    // passes.
    if (vtStruc.isActive())
        if (const Status filtered = vtStruc.setFilter(QStringLiteral("sqlSchema='") + schema + u'\'');
            !filtered) {
            fail(filtered.error());
            return RunEnd::Failed;
        }
    // The schema joins the set before the table is filled, because the clean-up keeps the rows of
    // all schemas in it. With both ticked, the m47 run offers dbo and m47 rows; offering m47 alone
    // would delete the dbo entries collected just before.
    FRunSchemas.insert(schema);
    const int schemaField = vtStruc.fieldIndex(QStringLiteral("sqlSchema"));
    const bool filled = FillStrucUpdate(false, [this, schemaField](int row) {
        return FRunSchemas.contains(vtStruc.row(row).value(schemaField).toString());
    });
    if (!filled)
        return RunEnd::Failed;
    // The list read here holds the pending rows of all schemas compared so far, which is why the
    // count below tests the schema as well as the type.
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
    // The counts cover what went in before the error; the run does not end as a finished check,
    // which would call a database whose updates could not all be listed up to date.
    if (!FFillError.isEmpty()) {
        fail(kFillFailed + FFillError);
        return RunEnd::Failed;
    }
    return RunEnd::Completed;
}

// Rows with a count of 0 go into the summary too, so it has a line for each type of a schema that
// was compared. FDBUpdate is only ever switched on here; CheckSql switches it off at the start.
void StructureUpdater::AddCountRow(const SummaryRow &row)
{
    FHost.MemoAdd(row.label + QStringLiteral(": ") + QString::number(row.count));
    if (row.count > 0)
        FDBUpdate = true;
    FSummary << row;
}

// The pointer is kept as given, so the journal has to stay alive for as long as it is set. Without
// a journal the reason is put into brackets with a small first letter: "Access denied" ends as
// "(access denied)". The test for an empty reason guards the access to its first character.
void StructureUpdater::setJournal(EntryJournal *journal, const QString &whyNone)
{
    FJournal.journal = journal;
    QString why = whyNone;
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    FJournal.missing =
        journal ? QString()
                : QStringLiteral("the journal of interrupted updates cannot be kept (") + why + u')';
}

// Sorts the entries the journal has as started into finished and interrupted ones. The hash has to
// match as well: a log row left by an earlier release of the same entry has another hash and does
// not prove that this run got through.
QList<JournalEntry> StructureUpdater::InterruptedEntries()
{
    if (!FJournal.journal)
        return {};
    QList<JournalEntry> interrupted;
    QList<qint64> finished;
    for (const JournalEntry &started : FJournal.journal->started()) {
        // Killed after its log row was written: it was finished after all.
        if (const std::optional<LogEntry> logged = ReadLogEntry(cn, started.id);
            logged && logged->hash == started.hash)
            finished << started.id;
        else
            interrupted << started;
    }
    // If the finished entries cannot be taken out of the journal, that is logged and the
    // interrupted ones are still returned; the finished ones are sorted out again at the next
    // call.
    if (const Status ended = FJournal.journal->end(finished); !ended)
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
            FJournal.rerunIds.insert(entry.id);
            FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry.id) +
                         QStringLiteral(" runs again with the next update"));
        }
        return {};
    }
    // Marking as applied writes the entry's texts and hash into the log, and these come from the
    // list, not from the journal.
    if (const Status list = requireList(); !list)
        return list;
    // The last check leaves a filter on vtStruc that can hide entries of another schema. It is
    // cleared on a copy so that the table in use keeps its filter.
    MemTable whole = vtStruc;
    whole.clearFilter();
    for (const JournalEntry &entry : entries) {
        // An entry missing from the list ends the method. Entries handled earlier in the loop stay
        // marked and are out of the journal, so a second call starts with the rest.
        if (!whole.locate(QStringLiteral("ID"), entry.id))
            return Failure{QStringLiteral("the update ") + QString::number(entry.id) +
                           QStringLiteral(" is no longer in the structure-update list")};
        // The log row comes first and the journal entry goes last. If the program stops in
        // between, the journal still has the entry, and InterruptedEntries recognises it as
        // finished by the log row when the hashes agree.
        const SqlOutcome logged = WriteLogRow(
            cn, entry.id, whole.text(QStringLiteral("Hash")), whole.text(QStringLiteral("Description")),
            {whole.text(QStringLiteral("actBefore")), whole.text(QStringLiteral("sqlText")),
             whole.text(QStringLiteral("actAfter"))});
        if (!logged.ok()) {
            FHost.MemoAdd(QString::number(entry.id) + QStringLiteral(" -> ") + logged.error());
            return Failure{QStringLiteral("the log row of the update ") + QString::number(entry.id) +
                           QStringLiteral(" could not be written")};
        }
        // A failure here is shown but does not stop the loop, as the log row that records the
        // entry as applied has been written by then.
        if (const SqlOutcome marked = MarkWorkingRow(cn, entry.id, 1); !marked.ok())
            FHost.MemoAdd(QString::number(entry.id) + QStringLiteral(" -> ") + marked.error());
        FHost.AddLog(QStringLiteral("The interrupted update ") + QString::number(entry.id) +
                     QStringLiteral(" was marked as applied"));
        if (const Status ended = FJournal.journal->end(entry.id); !ended)
            return ended;
    }
    return {};
}

// The return value speaks for the clean-up alone. Whether the entries could be read, compared and
// written is left in FFillError, which is replaced on every call, so callers have to look at both.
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
    std::optional<QSet<qint64>> inTable;
    if (count > 0) {
        // Has to come before ReadLog, otherwise the log row of the test entry would still take
        // part in the comparison.
        ForgetUmlautTestLog(cn);
        bool onlyUmlautTest = true;
        // Walks the filtered rows and stops at the first entry that is not the test, so a normal
        // check looks at a row or two before it goes on to read the log.
        for (vtStruc.first(); onlyUmlautTest && !vtStruc.eof(); vtStruc.next())
            onlyUmlautTest = vtStruc.integer(QStringLiteral("ID")) == kUmlautTestId;
        if (!onlyUmlautTest) {
            if (Result<QHash<qint64, LogEntry>> read = ReadLog(cn))
                log = std::move(read.value());
            else
                error = read.error();
        }
        // The IDs are read before anything is written. The plan uses them to tell new rows from
        // repeated ones, and the clean-up uses them as the state before this comparison. They stay
        // unset when there are no entries or the reading failed.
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
    // Moves the progress bar about 200 times for a long list: with 1000 entries the step is 5.
    // Below 200 the division gives 0, and qMax raises it to 1, which also keeps the remainder test
    // below from dividing by zero.
    const int progressStep = qMax(1, count / 200);
    for (vtStruc.first(); error.isEmpty() && !vtStruc.eof(); vtStruc.next()) {
        PlanEntry entry{vtStruc.integer(QStringLiteral("ID")), vtStruc.text(QStringLiteral("Hash")),
                        vtStruc.dateTime(QStringLiteral("IsDoneOne")),
                        vtStruc.text(QStringLiteral("Description")).isEmpty()};
        const int done = int(entries.size()) + 1;
        // The first and the last entry are named whatever the clock says; in between the status
        // line changes only when kStatusEveryMs have passed.
        if (!statusClock.isValid() || statusClock.elapsed() >= kStatusEveryMs || done == count) {
            FHost.SetStatus(QStringLiteral("Checking SQL: ") +
                            FormatDateOrEmpty(QStringLiteral("yyyy.mm.dd"), false, entry.released) +
                            QStringLiteral(" - ") + QString::number(entry.id));
            statusClock.start();
        }
        entries << std::move(entry);
        // The plan speaks of entries by their place in this loop, which follows filter and sort.
        // The list table's own row number is kept beside it so that the fields can be found again
        // with row().
        listRows << vtStruc.currentRow();
        // The error is taken after the entry was added, so the entry at which reading stopped is
        // still decided and reported, and the loop condition then ends the loop.
        error = vtStruc.takeError();
        if (done % progressStep == 0 || done == count)
            FHost.progressSetPosition(done);
    }

    // The entries read are decided and said even when reading stopped at an error; the tables are
    // written only from a whole comparison.
    const StructurePlan plan = PlanStructureUpdate(entries, std::move(log), inTable.value_or(QSet<qint64>()));
    const int descriptionField = vtStruc.fieldIndex(QStringLiteral("Description"));
    for (int i = 0; i < entries.size(); ++i) {
        const QString id = QString::number(entries.at(i).id);
        if (plan.verdicts.at(i) == StructurePlan::Verdict::UpToDate)
            FHost.AddLog(QStringLiteral("OK: ") + id + QStringLiteral(" -> Hash: ") + entries.at(i).hash);
        else if (plan.verdicts.at(i) == StructurePlan::Verdict::Repeated)
            FHost.MemoAdd(QStringLiteral("IsToUpdate: ") + id + QStringLiteral(" -> ") +
                          MemTable::displayText(vtStruc.row(listRows.at(i)).value(descriptionField)));
    }
    // After a reading error nothing is written, since a partial comparison would leave entries out
    // of the working table without a trace.
    if (error.isEmpty())
        error = WriteComparison(cn, ComparisonRowsOf(vtStruc, listRows, plan)).error();
    if (!error.isEmpty())
        FHost.MemoAdd(error);
    FFillError = error;

    FHost.SetStatus(QString());
    // The comparison wrote offered entries only: what the table held before tells what is gone.
    const bool cleaned = CleanDeletedEntries(offered, inTable);
    FHost.progressSetPosition(0);
    FHost.progressShow(false);
    return cleaned;
}

bool StructureUpdater::CleanDeletedEntries(const std::function<bool(int row)> &offered,
                                           const std::optional<QSet<qint64>> &inTable)
{
    FHost.SetStatus(QStringLiteral("Checking for deleted..."));
    // Starts as a failure because a Result needs a state; both branches below replace it.
    Result<QList<qint64>> rows = Failure{QString()};
    // The IDs read before the comparison spare a second query. Rows written since are not among
    // them, but they come from offered entries and would be kept anyway. A set has no order, so
    // the IDs are sorted to report the cleaned ones in rising order.
    if (inTable) {
        QList<qint64> ids(inTable->cbegin(), inTable->cend());
        std::sort(ids.begin(), ids.end());
        rows = std::move(ids);
    } else {
        rows = ReadWorkingIdsInOrder(cn);
    }
    if (!rows) {
        fail(rows.error());
        return false;
    }
    // Goes over the table's rows by number and asks the predicate about each, because entries of a
    // schema compared earlier must count as offered even though the present filter is set to
    // another schema.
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
    // The old list is dropped before reading, so a failure leaves no list rather than an outdated
    // one. Row indexes taken from RowsOf before this call must not be used after it.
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
    // Collects the rows whose scripts are still unset, so calling this again for the same rows
    // costs no query. Indexes outside the list are passed over.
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

// Gives indexes into qUpdateList in its own order, type and then release. They hold until
// OpenUpdateList reads the list again, and without a list the result is empty. isDone plays no
// part in the choice.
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

// Describes what an apply run would execute without executing it; the database is only read, for
// the scripts and to see which entries have a log row. It works on the list of the latest check,
// so without one the plan is empty.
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
            PlannedEntry entry{row.id,
                               row.hash,
                               row.schema,
                               row.type,
                               row.description,
                               RunsInOneTransaction({scripts.before, scripts.main, scripts.after}),
                               {},
                               {}};
            // The batches follow the order of the scripts, before, main, after, and an empty
            // script adds none.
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
    ::LogOnServer(FHttp, FContext.baseUrl, InstallationOf(cn, FContext.dbVersion), kActionStartSqlUpdate,
                  FHost);
    // The summary rows are applied in the order given, and the first one that does not end as
    // Completed ends the whole run with its result.
    for (const SummaryRow &row : rows)
        if (const RunEnd end = ApplySummaryRow(row, false, onDone); end != RunEnd::Completed)
            return end;
    return RunEnd::Completed;
}

StructureUpdater::RunEnd StructureUpdater::ApplyPendingUpdates(const QList<int> &rows, bool stepByStep,
                                                               const UpdateDone &onDone)
{
    for (const int r : rows) {
        // Scripts are read through the callback for this one row, so a long run does not hold the
        // scripts of entries it has not reached. qUpdateList must not be replaced while the entry
        // runs, as the row handed over belongs to it.
        const EntryRunner::EntryEnd end =
            FRunner.run((*qUpdateList)[r], stepByStep, [this, r] { return LoadScripts({r}); });
        // A failure is recorded but does not end the run by itself; the loop goes on to the next
        // entry unless the runner asks for a stop or onDone returns false.
        if (!end.failure.isEmpty())
            fail(end.failure);
        // Whoever runs this hears how each entry ended; false ends the run.
        if (end.done && onDone && !onDone(*end.done))
            return end.stop.value_or(RunEnd::Cancelled);
        if (end.stop)
            return *end.stop;
    }
    return RunEnd::Completed;
}

QStringList StructureUpdater::PendingDetails(const QString &typeCode)
{
    QStringList lines;
    if (!qUpdateList)
        return lines;
    const QList<int> ofType = RowsOf({typeCode, QString()});
    // When the scripts cannot be read the error is shown and the entries are still listed, with an
    // empty line in place of the script.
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
        // Windows line ends are reduced to "\n" before the split, otherwise each line would keep a
        // "\r" at its end.
        script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines << script.split(u'\n');
    }
    return lines;
}

Result<QList<ReviewEntry>> StructureUpdater::PendingReview(const ReviewFilter &filter)
{
    // Reads the pending rows from the working table when no list is open, so the review also works
    // on what an earlier check left in the database.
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

// No value means that no row with this ID passes the filter. An empty text means that the row is
// there but its main script is empty or could not be read; the latter is also reported to the
// host.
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
        // Gives the position of the entry's schema and type in the summary. An entry without a
        // summary row gets the position after the last one and is sorted to the end.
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
        // The key compares summary row, then whether there is a date, then the date, then the ID.
        // Since false sorts before true, {0, false, 0, 12} comes before {0, true, 1709647629250,
        // 5}, which puts the missing date first.
        order.emplace_back(Key{rowOf(e), dated, dated ? e.released.toMSecsSinceEpoch() : 0, e.id}, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<PendingUpdate> sorted;
    sorted.reserve(pending.entries.size());
    // Each index stands in the order once, so no entry is moved from twice.
    for (const auto &[key, index] : order)
        sorted << std::move(pending.entries[index]);
    pending.entries = std::move(sorted);
    // Works on a copy of each summary row, so the counts shown by the check stay in FSummary while
    // the copy gets the number still pending now. Rows that have come down to 0 are left out.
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

// Answers what is pending from the list and the log alone: the working table is neither read nor
// changed, and no check has to run first. The schema is tested row by row here instead of by
// setting a filter on vtStruc.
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
            // An ID is noted only when it is found pending. If an ID is listed twice and its first
            // entry needs no run, the second is still looked at; once one is pending, further ones
            // are passed over and the ID appears once.
            seen.insert(id);
            pending.append({id, schema, row.value(typeField).toString(),
                            MemTable::displayText(row.value(descriptionField)), released});
        }
    }
    return pending;
}
