#include "db/NebDatabase.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "util/EngineHost.h"

#include <QFileInfo>

bool ConnectFromIni(const QString &iniFile, const QString &programFolder, DbConnection &cn, EngineHost &host)
{
    if (!QFileInfo::exists(iniFile))
        return false;
    const ConnectionProfile profile = readConnectionProfile(iniFile, programFolder, &host, cn.profile());
    // A connection that fails keeps its cause (cn.lastError()) for the caller to pass on.
    cn.open(profile);
    return true;
}

QString ConnectionTitle(const ConnectionProfile &profile)
{
    return QStringLiteral("NEB-Server: ") + profile.server + QStringLiteral(" -> ") + profile.database;
}

qint64 CountM47Schemas(DbConnection &cn)
{
    return SQLGetInteger(cn, cn.dialect().m47SchemaCount);
}

QString StartupScriptFor(DbConnection &cn)
{
    return cn.dialect().startupScript([&cn](const QString &table, const QString &column) {
        const SqlOutcome present = cn.execute(
            QStringLiteral("select count(*) from pragma_table_info(?) where name = ? collate nocase"),
            {table, column});
        const SqlResultSet *rows = present.firstResult();
        return present.ok() && rows && !rows->rows.isEmpty() && rows->rows.first().value(0).toLongLong() > 0;
    });
}

ScriptRunResult RunStartupScript(DbConnection &cn,
                                 const std::function<ScriptErrorAction(const QString &)> &onError,
                                 const std::function<void(const QString &)> &onMessage)
{
    ScriptRunner qStartup(cn);
    qStartup.onError = onError;
    qStartup.onMessage = onMessage;
    // Without a connection the run fails on its own; there is no script to build then.
    return qStartup.run(cn.isConnected() ? StartupScriptFor(cn) : QString());
}

bool UmlautProbePasses(DbConnection &cn)
{
    // An ordinary quoted literal, so the text passes the database's own code page.
    return SQLGetString(cn, QStringLiteral("select '") + kUmlautProbe + QLatin1Char('\''), true) ==
           kUmlautProbe;
}

QString ReadDBVersion(DbConnection &cn)
{
    return SQLGetString(cn, cn.dialect().dbVersion, true);
}
