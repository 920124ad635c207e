/*
 * Turns the values the caller has collected into the field and value pairs of the information
 * window. InfoRows works from its argument alone: first the fixed rows, then the two last-update
 * dates through LastUpdateText, then the optional settings, and at the end the state of the two
 * lists.
 */
#include "InfoRows.h"

#include "util/DateKey.h"

#include <QDir>

Result<QString> LastUpdateText(const QString &key)
{
    // Tested before the conversion, so that an empty key counts as a success and never reaches
    // KeyToDateTime.
    if (key.isEmpty())
        return QString();
    const Result<QDateTime> when = KeyToDateTime(key);
    if (!when)
        return Failure{when.error()};
    return FormatDateTimeText(QStringLiteral("yyyy.mm.dd hh:mm"), *when);
}

InfoRowList InfoRows(const InfoValues &v)
{
    InfoRowList list;
    QList<InfoRow> &rows = list.rows;
    // Paths as the system writes them (Windows: "\" between folders).
    const auto path = [](const QString &p) -> QString { return QDir::toNativeSeparators(p); };
    // Only file system values go through path. The service address stays as given, because on
    // Windows the slashes in it would be turned into backslashes.
    rows = {
        {QStringLiteral("Instanz"), v.instance},
        {QStringLiteral("Updateserver"), v.serviceUrl},
        {QStringLiteral("NEB-Path"), path(v.nebPath)},
        {QStringLiteral("Tmp - Directory"), path(v.tempPath)},
        {QStringLiteral("DB- Version"), v.dbVersion},
        {QStringLiteral("Profile file"), path(v.profileFile)},
        {QStringLiteral("XML File"), path(v.xmlFile)},
        {QStringLiteral("Updater path"), path(v.updaterPath)},
        {QStringLiteral("Profile"), v.instance},
        {QStringLiteral("Ini-File"), path(v.iniFile)},
        {QStringLiteral("Sysmaster"), path(v.iniSysmaster)},
        {QStringLiteral("Languagefile"), path(v.languageFile)},
        {QStringLiteral("NEB-Server"), v.server},
        {QStringLiteral("NEB-Database"), path(v.database)}, // a file of the embedded engine
    };
    // The client's key comes first: if it is bad, the 14 fixed rows are returned, and if only the
    // server's is bad, 15 with the client's date.
    for (const auto &[field, key] :
         {std::pair{QStringLiteral("Client-DB Last update"), v.targetLastUpdate},
          std::pair{QStringLiteral("Server-DB Last update"), v.sourceLastUpdate}}) {
        const Result<QString> shown = LastUpdateText(key);
        if (!shown) {
            // The rows gathered so far go back with the failure, so only the status tells a caller
            // that the list is cut short.
            list.status = Failure{shown.error()};
            return list;
        }
        rows.append({field, *shown});
    }
    rows.append({QStringLiteral("System language"), v.systemLanguage});
    rows.append({QStringLiteral("User language"), v.userLanguage});
    if (!v.proxyServer.trimmed().isEmpty())
        rows.append({QStringLiteral("Proxy Server"), v.proxyServer.trimmed()});
    // Judged apart from the server, so a port set alone still gets its row; 0, the default, gives
    // none.
    if (v.proxyPort > 0)
        rows.append({QStringLiteral("Proxy Port"), QString::number(v.proxyPort)});
    if (!v.caFile.isEmpty())
        rows.append({QStringLiteral("Update service CA file"), path(v.caFile)});
    if (v.timeoutSeconds > 0)
        rows.append({QStringLiteral("Update service time-out"),
                     QString::number(v.timeoutSeconds) + QStringLiteral(" s")});
    if (!v.sources.isEmpty())
        rows.append({QStringLiteral("Update sources"), v.sources.join(QStringLiteral("; "))});
    rows.append({QStringLiteral("Structure list"), v.structureList});
    rows.append({QStringLiteral("Client list"), v.clientList});
    return list;
}
