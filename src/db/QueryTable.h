// Query results held in an in-memory table, so that they can be filtered, walked and changed in
// memory like the update lists.
#pragma once

#include "util/Result.h"

#include "table/MemTable.h"

#include <QString>
#include <QVariantList>

class DbConnection;

// Runs the statement and replaces the table with its first result (the table is open afterwards).
// Each field takes its type from the column's values. On a failure the table is left as it was.
Status OpenQuery(DbConnection &cn, const QString &sql, const QVariantList &params, MemTable &table);
