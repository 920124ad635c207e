/*
 * Sends one report as a GET request whose URL carries all the data, and passes on only whether it
 * succeeded.
 */
#include "ActionReport.h"

#include "net/HttpTransport.h"
#include "net/UpdateService.h"
#include "util/EngineHost.h"

bool LogOnServer(HttpTransport &http, const QString &baseUrl, const ReportedInstallation &installation,
                 const QString &action, EngineHost &host)
{
    const QUrl url = actionReportUrl(baseUrl, installation.server, installation.database, action,
                                     installation.dbVersion, installation.instance);
    const HttpResponse answer = http.get(url);
    // Fully encoded, so blanks and special characters in a name stay escaped in the log line.
    if (!answer.ok())
        host.AddLog(QStringLiteral("ERROR: LogOnServer: ") + url.toString(QUrl::FullyEncoded));
    return answer.ok();
}
