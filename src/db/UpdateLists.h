// The fields of the two list kinds the update service publishes: the structure-update list and the
// client update list. The publisher writes them; the readers require the ones they read by name.
#pragma once

#include "db/MemTable.h"

#include <QStringList>

// ID, IsDone, IsDoneOne, Hash, fldType, sqlSchema, Description, sqlText, actBefore, actAfter, Active
QList<FieldDef> structureListFields();
// The fields the structure update reads by name.
QStringList structureListRequiredFields();

// id, pk_key, datum, hash, groesse, dbversion
QList<FieldDef> clientListFields();
QStringList clientListRequiredFields();
