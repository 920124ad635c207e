// The connection profile of section "db64" of a NEB client INI file, and the ODBC connection text
// built from it.
#pragma once

#include <QString>

class EngineHost;

enum class DbEngine
{
    SqlServer, // the production engine
    SQLite     // embedded; the demo and the tests
};

struct ConnectionProfile
{
    DbEngine engine = DbEngine::SqlServer;
    QString server;
    int port = 1733;
    QString database; // SQLite: the database file, absolute
    QString username;
    QString password; // decoded
    QString provider = QStringLiteral("prDirect");
    QString nativeClient = QStringLiteral("ncAuto");
    QString m47Database; // SQLite: the file attached as schema "m47", absolute; empty for none
};

inline constexpr int kDefaultDbPort = 1733;

// Reads section "db64" of the file. Relative SQLite file names are taken from programFolder. The
// password is decoded with DecodeString (host gets the one-time note when no decoder is found).
// "UniProvider" and "UniNativeClient" replace the options of current only when they are not empty;
// an empty value keeps what the connection already has.
ConnectionProfile readConnectionProfile(const QString &iniFile, const QString &programFolder,
                                        EngineHost *host,
                                        const ConnectionProfile &current = ConnectionProfile());

enum class OdbcPlatform
{
    Posix,  // unixODBC with FreeTDS
    Windows // Microsoft's drivers
};

// The ODBC connection text. Values that need it are enclosed in braces, so no value can add a
// keyword of its own. Ends in ";".
QString buildConnectionString(const ConnectionProfile &profile, OdbcPlatform platform);

#ifdef Q_OS_WIN
inline constexpr OdbcPlatform kOdbcPlatform = OdbcPlatform::Windows;
#else
inline constexpr OdbcPlatform kOdbcPlatform = OdbcPlatform::Posix;
#endif
