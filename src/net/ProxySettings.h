// The HTTP proxy as the "Updater" section of the INI file in force names it.
#pragma once

#include <optional>

#include <QString>

struct ProxySettings
{
    QString host;
    int port = 0;
    // A Basic login for a proxy that asks for one (407); the password decoded, never shown or logged.
    QString user;
    QString password;
};

struct ProxyRead
{
    ProxySettings proxy;
    QString problem; // a message for the user when a stored value could not be used
};

class EngineHost;

// "ProxyServer", "ProxyPort", "ProxyUser" and "ProxyPassword" of section "Updater" (the password in
// the same encoded form as the database password). A port that is not a whole number from 0 to
// 65535 stays 0, and the problem names the key and the value.
ProxyRead readProxySettings(const QString &iniFile, EngineHost *host = nullptr);

// A port number as text: a whole number from 0 to 65535 (blanks around it allowed).
std::optional<int> ParseProxyPort(const QString &text);
