/*
 * Carries out the start-up steps on objects the caller owns: the language handler gets its file
 * names, INI files are tried until one connects, and the transport takes its service and proxy
 * settings. ConnectNebDatabase comes before ApplyTransportSettings, which reads the INI file the
 * first one chose. Bad settings and script errors are reported to the host and do not end the
 * start-up.
 */
#include "Startup.h"

#include "db/DbConnection.h"
#include "db/NebDatabase.h"
#include "net/HttpTransport.h"
#include "net/ProxySettings.h"
#include "settings/TregHandler.h"
#include "util/EngineHost.h"
#include "util/IniFile.h"

#include <QFileInfo>

void InitLanguageFiles(TregHandler &handler, const QString &pathMain)
{
    // A handler that already names a file keeps it, so a second call changes nothing.
    if (!handler.LanguageFile.isEmpty())
        return;
    handler.LanguageShort = QStringLiteral("ger");
    // The names are joined without a separator, so pathMain has to end with one: "C:/neb/" gives
    // "C:/neb/ger.lng".
    handler.LanguageFile = pathMain + handler.LanguageShort + QStringLiteral(".lng");
    handler.LanguageCommonFile =
        pathMain + QStringLiteral("common.") + handler.LanguageShort + QStringLiteral(".lng");
    // The user's own file is optional; an absent one is set as an empty name.
    const QString user = pathMain + QStringLiteral("user.lng");
    handler.SetUserLanguageFile(QFileInfo::exists(user) ? user : QString());
}

IniChoice ConnectNebDatabase(const QString &pathMain, const QString &firstParam, const QString &profileFile,
                             DbConnection &cn, EngineHost &host)
{
    QString iniFile =
        ReadIniNearExe(profileFile, QStringLiteral("Common"), QStringLiteral("INI-File"), QString());
    if (iniFile.isEmpty())
        iniFile = pathMain + QStringLiteral("neb.ini");
    return connectFromIniFiles(pathMain, firstParam, iniFile, [&](const QString &ini) {
        ConnectFromIni(ini, pathMain, cn, host);
        return cn.isConnected();
    });
}

ServiceSettings ApplyTransportSettings(const QString &iniFile, const QString &pathMain, HttpTransport &http,
                                       EngineHost &host)
{
    const ServiceSettingsRead read = readServiceSettings(iniFile, pathMain);
    http.setTimeoutSeconds(read.settings.timeoutSeconds);
    http.setMaxBodyBytes(read.settings.maxListBytes);
    http.setMinRate(read.settings.minRateBytes, read.settings.minRateSeconds);
    // Problems are collected while the transport is being set up and shown once it is complete, so
    // a message box does not hold up the remaining settings.
    QStringList problems = read.problems;
    if (const Status trusted = http.setExtraCaFile(read.settings.caFile); !trusted)
        problems << trusted.error();
    // A service address that cannot be used fails every request with that cause: none goes to the
    // built-in service instead.
    http.setRefusal(read.settings.refusal);

    // A port that is not a number is reported and left at 0; the start-up goes on.
    const ProxyRead proxy = readProxySettings(iniFile, &host);
    http.setProxy(proxy.proxy);
    if (!proxy.problem.isEmpty())
        problems << proxy.problem;
    for (const QString &problem : std::as_const(problems))
        host.showMessage(EngineHost::Message::Error, problem);
    return read.settings;
}

void RunAfterConnectSteps(DbConnection &cn, EngineHost &host)
{
    const ScriptRunResult run = RunStartupScript(
        cn,
        [&host](const QString &message) {
            host.MemoAdd(QStringLiteral("SQLERROR: ") + message);
            return ScriptErrorAction::Continue;
        },
        [&host](const QString &message) { host.AddLog(message); });
    if (!run.ok())
        host.showMessage(EngineHost::Message::Error, run.error());
    if (!UmlautProbePasses(cn))
        host.showMessage(EngineHost::Message::Warning, kUmlautWarning);
}

bool HasM47Schema(DbConnection &cn)
{
    return CountM47Schemas(cn) != 0;
}
