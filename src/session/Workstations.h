// The workstations of a firm in its NEB database: one row per PC, user and NEB program folder, written
// at the end of every check and update run, so that an administrator sees which PCs are behind. The
// table is made on first use, as the start-up makes the update tables' columns.
#pragma once

#include "model/UpdateTypes.h"
#include "util/Result.h"

#include <QList>

class DbConnection;

// Writes the row of the workstation (replacing the one it had), making the table when it is missing.
Status RecordWorkstation(DbConnection &cn, const WorkstationRow &row);

// Every workstation's row, the latest run first; each marked behind where its release is below the
// newest of them or it has anything pending. No table yet: no rows.
Result<QList<WorkstationRow>> ReadWorkstations(DbConnection &cn);

// Compares database versions as numbers where they are ("5.10" after "5.9"), else as texts.
int CompareReleases(const QString &a, const QString &b);
