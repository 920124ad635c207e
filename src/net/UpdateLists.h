// The fields of the two list kinds the update service publishes: the structure-update list and the
// client update list. The publisher writes them; the readers require the ones they read by name.
#pragma once

#include "table/MemTable.h"

#include <QStringList>

// ID, IsDone, IsDoneOne, Hash, fldType, sqlSchema, Description, sqlText, actBefore, actAfter, Active
QList<FieldDef> structureListFields();
// The fields the structure update reads by name.
QStringList structureListRequiredFields();

// id, pk_key, datum, hash, groesse, dbversion, sha256 (the SHA-256 of the file, which a signed list
// vouches for; an updater that reads only the MD5 in "hash" ignores it)
QList<FieldDef> clientListFields();
QStringList clientListRequiredFields();

// The largest file size a client list may name (1 TiB): larger ones, and negative ones, are no file's.
inline constexpr qint64 kMaxClientFileBytes = qint64(1) << 40;
// Refuses a client list with a size that no file has or no size at all (a download must have the
// listed size), naming the record and its file; with requireSha256 (a signed list), also one with a
// record whose "sha256" is not a SHA-256.
Status checkClientListValues(const MemTable &list, bool requireSha256 = false);
// Refuses a client list with a record that does not belong to the database version it was asked for
// (its "dbversion", blanks around it aside, differs), naming the record, its file and its version.
Status checkClientListVersion(const MemTable &list, const QString &dbVersion);

// Names the service puts into paths (database versions, file keys): letters, digits, dot, hyphen,
// underscore.
bool isPlainServiceName(const QString &name);
