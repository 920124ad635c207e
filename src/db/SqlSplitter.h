// Splitting SQL text: a script into its batches at "GO" lines, a batch into its statements. Used by
// the script runner and by the connection, for engines that take one statement per call.
#pragma once

#include <QString>
#include <QStringList>

// Splits at lines that consist of "GO" (blanks around it allowed, any letter case). A "GO" line inside
// a block comment (they nest), a string literal or a quoted name does not split. Batches that hold
// only blanks are left out.
QStringList SplitScriptBatches(const QString &script);

// Splits one batch into its statements at ";" outside comments, quotes and trigger bodies, for an
// engine that takes one statement per call. Statements that hold only blanks, comments or ";" are
// left out.
QStringList SplitSqlStatements(const QString &batch);
