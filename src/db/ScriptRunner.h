// Runs a script as a sequence of batches separated by lines "GO", the way the structure updates and
// the start-up script are written.
#pragma once

#include "db/SqlSplitter.h"
#include "util/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

enum class ScriptErrorAction
{
    Continue, // note the error and go on with the next batch
    Stop      // end the run; it reports the error as its own
};

// Fails when the run itself failed, or a batch error stopped it.
using ScriptRunResult = Status;

class ScriptRunner
{
public:
    explicit ScriptRunner(DbConnection &cn) : FConnection(cn) {}

    // Receives the error of a failing batch and decides how the run goes on.
    std::function<ScriptErrorAction(const QString &message)> onError;
    // Receives the informational messages of a batch (PRINT and the like), one per call.
    std::function<void(const QString &message)> onMessage;
    // Called after each batch has run, whatever its outcome.
    std::function<void()> afterBatch;

    // Runs every batch in order. Fails on its own only when the script cannot run at all (no
    // connection); a failing batch goes to onError (without one the run stops).
    ScriptRunResult run(const QString &script);

private:
    DbConnection &FConnection;
};
