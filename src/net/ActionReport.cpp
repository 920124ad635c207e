/*
 * Reports an action to the update service with a single GET, whose URL also carries the instance
 * name read from the database just before.
 */
#include "ActionReport.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "net/HttpTransport.h"
#include "net/UpdateService.h"
#include "util/EngineHost.h"

QString GetInstanceName(DbConnection &cn)
{
    const std::optional<QString> name =
        SQLReadString(cn, QStringLiteral("select InstanzName from SetGeneral where id=1"), true);
    if (!name)
        return QStringLiteral("NoInstanzName");
    QString result = *name;
    // Inner blanks count as well: "Nord West 2" becomes "Nord-West-2".
    return result.replace(u' ', u'-');
}

bool LogOnServer(HttpTransport &http, const QString &baseUrl, DbConnection &cn, const QString &dbVersion,
                 const QString &action, EngineHost &host)
{
    // A failed name query does not hold the report back; the URL then carries "NoInstanzName".
    const QUrl url = actionReportUrl(baseUrl, cn.profile().server, cn.profile().database, action, dbVersion,
                                     GetInstanceName(cn));
    const HttpResponse answer = http.get(url);
    if (!answer.ok())
        host.AddLog(QStringLiteral("ERROR: LogOnServer: ") + url.toString(QUrl::FullyEncoded));
    return answer.ok();
}
