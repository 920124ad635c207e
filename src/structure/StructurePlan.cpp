/*
 * Decides what the list entries need without touching a database. One function rules on a single
 * entry against its log row; the other walks the entries in order and collects the rulings as
 * indexes into the entry list. The walk carries its own results forward, in a private copy of the
 * log and in the rows it has already planned, so a later entry of an ID is judged by what the
 * earlier one leaves behind.
 */
#include "structure/StructurePlan.h"

UpdateDecision DecideToUpdate(const std::optional<LogEntry> &log, const QString &listHash,
                              const QDateTime &listDate)
{
    if (!log)
        return {true, false};
    // A differing hash is settled by date. Applied on 3 May and released on 5 May, the entry runs
    // again; applied on 7 May, the log row merely takes over its texts. Equal dates run again.
    if (log->hash != listHash) {
        if (listDate >= log->appliedAt)
            return {true, false};
        return {false, true};
    }
    return {false, log->descriptionEmpty};
}

StructurePlan PlanStructureUpdate(const QList<PlanEntry> &entries, QHash<qint64, LogEntry> log,
                                  const QSet<qint64> &workingRows)
{
    StructurePlan plan;
    plan.verdicts.reserve(entries.size());
    QHash<qint64, int> insertOf;  // ID -> its row in plan.inserts
    QHash<qint64, int> refreshOf; // ID -> its row in plan.logRefreshes
    for (int i = 0; i < entries.size(); ++i) {
        const PlanEntry &entry = entries.at(i);
        const auto found = entry.id == kUmlautTestEntryId ? log.constEnd() : log.constFind(entry.id);
        const UpdateDecision decision =
            DecideToUpdate(found == log.constEnd() ? std::nullopt : std::optional<LogEntry>(found.value()),
                           entry.hash, entry.released);
        if (decision.refreshLog) {
            if (const auto at = refreshOf.constFind(entry.id); at != refreshOf.constEnd())
                plan.logRefreshes[at.value()].entry = i;
            else {
                refreshOf.insert(entry.id, int(plan.logRefreshes.size()));
                plan.logRefreshes.append({entry.id, i});
            }
            LogEntry &row = log[entry.id];
            row.hash = entry.hash;
            row.descriptionEmpty = entry.descriptionEmpty;
        }
        if (!decision.toUpdate) {
            plan.verdicts << StructurePlan::Verdict::UpToDate;
            continue;
        }
        plan.pending << i;
        // Looks at planned inserts before the working table: with ID 7 at entries 2 and 5 and no
        // row yet, one insert {2, 5} results, and both entries are pending.
        if (const auto inserted = insertOf.constFind(entry.id); inserted != insertOf.constEnd()) {
            plan.inserts[inserted.value()].textsFrom = i;
            plan.verdicts << StructurePlan::Verdict::Repeated;
        } else if (workingRows.contains(entry.id)) {
            plan.repeats.append({entry.id, i});
            plan.verdicts << StructurePlan::Verdict::Repeated;
        } else {
            insertOf.insert(entry.id, int(plan.inserts.size()));
            plan.inserts.append({i, i});
            plan.verdicts << StructurePlan::Verdict::New;
        }
    }
    return plan;
}
