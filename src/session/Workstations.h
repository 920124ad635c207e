// What the workstations of a firm share in its NEB database: one row per PC, user and NEB program
// folder, written at the end of every check and update run, so that an administrator sees which PCs
// are behind; and the highest serial of each signed list any of them took, so that no PC takes an
// older release once one took a newer. The tables are made on first use, as the start-up makes the
// update tables' columns.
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

// The highest serial of the list (its name: kind and version) any workstation took with the key
// (its identity), 0 for none; the mark is kept only when serial is above it, with the computer.
Result<qint64> ReadReleaseMark(DbConnection &cn, const QString &keyId, const QString &listName);
Status RaiseReleaseMark(DbConnection &cn, const QString &keyId, const QString &listName, qint64 serial,
                        const QString &computer);
