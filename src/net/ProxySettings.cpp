/*
 * Collects the four proxy values of the INI section into one ProxyRead; a bad port does not end
 * the read, so host and login still come back beside the problem text.
 */
#include "ProxySettings.h"

#include "util/IniFile.h"
#include "util/PasswordDecoder.h"

ProxyRead readProxySettings(const QString &iniFile, EngineHost *host)
{
    ProxyRead read;
    const QString section = QStringLiteral("Updater");
    read.proxy.host = IniReadString(iniFile, section, QStringLiteral("ProxyServer"), QString());
    read.proxy.user = IniReadString(iniFile, section, QStringLiteral("ProxyUser"), QString());
    const QString password = IniReadString(iniFile, section, QStringLiteral("ProxyPassword"), QString());
    if (!password.isEmpty())
        read.proxy.password = DecodeString(password, host);
    const QString portText = IniReadString(iniFile, section, QStringLiteral("ProxyPort"), QString());
    // A missing or blank port is no problem: it leaves port at 0 and problem empty.
    if (!portText.isEmpty()) {
        if (const std::optional<int> port = ParseProxyPort(portText))
            read.proxy.port = *port;
        else
            read.problem =
                QStringLiteral("\"ProxyPort\" in section \"Updater\" of %1 is not a port number: \"%2\"")
                    .arg(iniFile, portText);
    }
    return read;
}

std::optional<int> ParseProxyPort(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // "70000" parses as an int but fails the range, while "80a" already fails in toInt.
    if (!ok || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}
