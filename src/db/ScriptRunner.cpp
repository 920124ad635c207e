/*
 * Splits a script into batches and executes them in order on one connection, reporting through the
 * optional callbacks before deciding whether to go on. An error the handler continues from leaves
 * the result successful.
 */
#include "db/ScriptRunner.h"

#include "db/DbConnection.h"

ScriptRunResult ScriptRunner::run(const QString &script)
{
    ScriptRunResult result;
    if (!FConnection.isConnected()) {
        result.fail(QStringLiteral("Not connected to the database."));
        return result;
    }
    const QStringList batches = SplitScriptBatches(script);
    for (const QString &batch : batches) {
        const SqlOutcome outcome = FConnection.execute(batch);
        if (afterBatch)
            afterBatch();
        if (onMessage)
            for (const QString &message : outcome.messages)
                onMessage(message);
        if (outcome.ok())
            continue;
        // Tested before onError, so the handler isn't asked about an error that came with a lost
        // connection; the result carries it.
        if (!FConnection.isConnected()) {
            // The connection is gone: the remaining batches cannot run.
            result.fail(outcome.error());
            return result;
        }
        if (!onError || onError(outcome.error()) == ScriptErrorAction::Stop) {
            result.fail(outcome.error());
            return result;
        }
    }
    return result;
}
