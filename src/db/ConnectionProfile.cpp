#include "db/ConnectionProfile.h"

#include "platform/Platform.h"

#include "util/IniFile.h"
#include "util/PasswordDecoder.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("db64");

QString absoluteFrom(const QString &folder, const QString &name)
{
    // An empty name stays empty instead of resolving to the folder itself, so callers can still
    // test isEmpty() for "no file named".
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return QDir(folder).absoluteFilePath(name);
}

// A value that could end the pair or open a braced value goes into braces, "}" doubled.
QString odbcValue(const QString &value)
{
    // Outer whitespace also forces braces, since a bare value could lose it when the connection
    // text is parsed.
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    // The doubling must come before the outer braces are added, or the closing one would be
    // doubled too: "a}b" becomes "{a}}b}".
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// Only the value is quoted; the key is written as it stands, so it must be a plain keyword. "Port"
// and "1733" append "Port=1733;".
void addPair(QString &text, const QString &key, const QString &value)
{
    text += key + QLatin1Char('=') + odbcValue(value) + QLatin1Char(';');
}

// The Microsoft driver for a client generation; the newest ODBC driver when there is no older
// equivalent.
QString windowsDriver(const QString &nativeClient)
{
    const QString nc = nativeClient.toLower();
    if (nc == QLatin1String("nc2005"))
        return QStringLiteral("SQL Native Client");
    if (nc == QLatin1String("nc2008"))
        return QStringLiteral("SQL Server Native Client 10.0");
    if (nc == QLatin1String("nc2012"))
        return QStringLiteral("SQL Server Native Client 11.0");
    // "ncAuto", an empty name and any unknown name end here.
    return QStringLiteral("ODBC Driver 17 for SQL Server");
}

} // namespace

ConnectionProfile readConnectionProfile(const QString &iniFile, const QString &programFolder,
                                        EngineHost *host, const ConnectionProfile &current)
{
    // Starts from the defaults, so apart from the two provider options nothing of current survives
    // into the result.
    ConnectionProfile p;
    p.provider = current.provider;
    p.nativeClient = current.nativeClient;
    // Any other value, or none, leaves the default engine, SQL Server.
    if (IniReadString(iniFile, kSection, QStringLiteral("Engine"), QString())
            .compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        p.engine = DbEngine::SQLite;
    p.server = IniReadString(iniFile, kSection, QStringLiteral("server"), QString());
    p.port = IniReadInteger(iniFile, kSection, QStringLiteral("port"), kDefaultDbPort);
    p.database = IniReadString(iniFile, kSection, QStringLiteral("database"), QString());
    p.username = IniReadString(iniFile, kSection, QStringLiteral("username"), QString());
    p.password = DecodeString(IniReadString(iniFile, kSection, QStringLiteral("Password"), QString()), host);
    // An empty value keeps what the connection already has.
    const QString provider =
        IniReadString(iniFile, kSection, QStringLiteral("UniProvider"), QStringLiteral("prDirect"));
    if (!provider.isEmpty())
        p.provider = provider;
    const QString nativeClient =
        IniReadString(iniFile, kSection, QStringLiteral("UniNativeClient"), QStringLiteral("ncAuto"));
    if (!nativeClient.isEmpty())
        p.nativeClient = nativeClient;
    // For SQL Server the database is a name on the server and must not be turned into a path;
    // m47Database then stays empty.
    if (p.engine == DbEngine::SQLite) {
        p.database = absoluteFrom(programFolder, p.database);
        p.m47Database = absoluteFrom(
            programFolder, IniReadString(iniFile, kSection, QStringLiteral("m47database"), QString()));
    }
    return p;
}

QString buildConnectionString(const ConnectionProfile &profile, OdbcPlatform platform)
{
    QString text;
    if (profile.engine == DbEngine::SQLite) {
        addPair(text, QStringLiteral("Driver"), QStringLiteral("SQLite3"));
        addPair(text, QStringLiteral("Database"),
                QString::fromStdString(platform::driverFilePath(profile.database.toStdString())));
        addPair(text, QStringLiteral("Timeout"), QStringLiteral("5000")); // wait for a busy file
        addPair(text, QStringLiteral("NoCreat"), QStringLiteral("1"));    // never make a new file
        // Returns before the shared tail, so a SQLite text carries no UID or PWD even when the
        // profile has them.
        return text;
    }
    if (platform == OdbcPlatform::Windows) {
        // "host\instance" is found through the browser service; a plain host takes the port.
        addPair(text, QStringLiteral("Driver"), windowsDriver(profile.nativeClient));
        // With a backslash the profile's port is left out. Otherwise host "db1" and port 1733 give
        // "Server=tcp:db1,1733;".
        if (profile.server.contains(QLatin1Char('\\')))
            addPair(text, QStringLiteral("Server"), profile.server);
        else
            addPair(text, QStringLiteral("Server"),
                    QStringLiteral("tcp:") + profile.server + QLatin1Char(',') +
                        QString::number(profile.port));
    } else {
        // FreeTDS speaks TDS directly: the direct provider of the profile.
        addPair(text, QStringLiteral("Driver"), QStringLiteral("FreeTDS"));
        // Unlike the Windows branch, host and port go in as separate pairs, and the port is sent
        // even when the server names an instance.
        addPair(text, QStringLiteral("Server"), profile.server);
        addPair(text, QStringLiteral("Port"), QString::number(profile.port));
        addPair(text, QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        addPair(text, QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
    }
    // Common to both SQL Server branches. A password "p;w" is written as "PWD={p;w};", so its
    // semicolon does not end the pair.
    addPair(text, QStringLiteral("Database"), profile.database);
    addPair(text, QStringLiteral("UID"), profile.username);
    addPair(text, QStringLiteral("PWD"), profile.password);
    return text;
}
