/*
 * Reads the updater's settings from an INI file, builds the request addresses of the update
 * service, and decides whether a downloaded list may be used. Settings that cannot be used are
 * replaced or left unset and reported as problems, so reading them yields a result in every case.
 * To check a list, its signed statement is fetched from the list's own address with a signature
 * parameter added, then compared with the list's bytes, kind, version, the highest serial kept in
 * the registry and the current time. Checking does not store the new serial: that is a separate
 * call, which only ever raises the stored number.
 */
#include "UpdateService.h"

#include "client/HttpTransport.h"
#include "client/ListSignature.h"
#include "platform/Platform.h"
#include "util/Clock.h"
#include "util/IniFile.h"

#include <QDir>
#include <QList>
#include <string>
#include <utility>

#ifndef NEB_DEFAULT_SERVICE_URL
#error "NEB_DEFAULT_SERVICE_URL must name the update service"
#endif

namespace {

const QString kSection = QStringLiteral("Updater");

using Query = QList<std::pair<QString, QString>>;

// Joins base address, request name and parameters as encoded text. Only the values are
// percent-encoded, so the base must already be encoded and end in "/", and the parameter names
// must be plain. For example, the dbversion "1 2&3" becomes "updatelist?dbversion=1%202%263",
// where the "&" can no longer start another parameter.
QUrl serviceUrl(const QString &baseUrl, const QString &request, const Query &query)
{
    QByteArray text = baseUrl.toUtf8() + request.toUtf8();
    char separator = '?';
    for (const auto &[key, value] : query) {
        text += separator + key.toUtf8() + '=' + QUrl::toPercentEncoding(value);
        separator = '&';
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// An absolute https URL with a host, ending in "/"; empty when the text is not one.
QString normalisedBaseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // No user name or password in it: the address appears in the activity log.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    // The fully encoded form is needed because serviceUrl appends to this text and parses the
    // whole as an encoded URL. Without the closing "/" the request name would run into the last
    // part of the path.
    QString result = url.toString(QUrl::FullyEncoded);
    if (!result.endsWith(u'/'))
        result += u'/';
    return result;
}

} // namespace

QString defaultServiceUrl()
{
    return QStringLiteral(NEB_DEFAULT_SERVICE_URL);
}

// A missing or empty entry takes its default silently, while an entry that is present but unusable
// also adds a line to the problems.
ServiceSettingsRead readServiceSettings(const QString &iniFile, const QString &programFolder)
{
    ServiceSettingsRead read;
    ServiceSettings &s = read.settings;
    const auto problem = [&](const QString &key, const QString &value, const QString &why) {
        read.problems
            << QStringLiteral("\"%1\" in section \"Updater\" of %2 %3: \"%4\"").arg(key, iniFile, why, value);
    };

    const QString url = IniReadString(iniFile, kSection, QStringLiteral("UpdateServiceUrl"), QString());
    // The built-in address passes through the same normalisation as a configured one, so both end
    // in "/" and give the same registry names for the same service.
    s.baseUrl = normalisedBaseUrl(url.isEmpty() ? defaultServiceUrl() : url);
    if (s.baseUrl.isEmpty()) {
        problem(QStringLiteral("UpdateServiceUrl"), url, QStringLiteral("is not an https address"));
        s.baseUrl = normalisedBaseUrl(defaultServiceUrl());
    }

    const QString ca = IniReadString(iniFile, kSection, QStringLiteral("UpdateServiceCaFile"), QString());
    // A relative path counts from the program folder, not from the current directory, which
    // depends on how the program was started. An absolute path stays as it is.
    if (!ca.isEmpty())
        s.caFile = QDir::cleanPath(QDir(programFolder).absoluteFilePath(ca));

    // A whole number within bounds, or the default with a problem naming the key.
    const auto readNumber = [&](const QString &name, qint64 low, qint64 high, qint64 fallback,
                                const QString &what) {
        const QString text = IniReadString(iniFile, kSection, name, QString());
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok && number >= low && number <= high)
            return number;
        problem(name, text, QStringLiteral("is not ") + what);
        return fallback;
    };
    s.timeoutSeconds =
        int(readNumber(QStringLiteral("UpdateServiceTimeout"), 1, 3600, HttpTransport::kDefaultTimeoutSeconds,
                       QStringLiteral("a number of seconds from 1 to 3600")));
    // The setting is in MiB and the field in bytes, so the default is divided first and everything
    // is multiplied at the end: 2 becomes 2097152. The upper bound gives 68719476736, which needs
    // the 64-bit arithmetic that readNumber's return type brings.
    s.maxListBytes = readNumber(QStringLiteral("UpdateListMaxMB"), 1, 65536,
                                HttpTransport::kDefaultMaxBodyBytes / (1024 * 1024),
                                QStringLiteral("a number of MiB from 1 to 65536")) *
                     1024 * 1024;
    s.minRateBytes = readNumber(QStringLiteral("MinRateBytes"), 0, 1024LL * 1024 * 1024,
                                HttpTransport::kDefaultMinRateBytes,
                                QStringLiteral("a number of bytes from 0 to 1073741824"));
    s.minRateSeconds =
        int(readNumber(QStringLiteral("MinRateSeconds"), 0, 3600, HttpTransport::kDefaultMinRateSeconds,
                       QStringLiteral("a number of seconds from 0 to 3600")));

    const QString key = IniReadString(iniFile, kSection, QStringLiteral("UpdateServicePublicKey"), QString());
    if (!key.trimmed().isEmpty()) {
        // This is set before the key is parsed, so a key that cannot be read does not switch
        // checking off. The public key then stays unset, and VerifyListStatement refuses each list
        // because of its size. Only an absent or blank entry leaves this line unreached.
        s.trust.verify = true;
        const Result<QByteArray> publicKey = signing::publicKeyFromText(key);
        if (publicKey)
            s.trust.publicKey = *publicKey;
        else
            problem(QStringLiteral("UpdateServicePublicKey"), key,
                    QStringLiteral("is ") + publicKey.error() + QStringLiteral("; no list is taken"));
    }
    return read;
}

QUrl structureListUrl(const QString &baseUrl)
{
    return serviceUrl(baseUrl, QStringLiteral("dbupdatelist"),
                      {{QStringLiteral("db"), QStringLiteral("neb")}});
}

// Server and database names may hold characters such as a backslash, which serviceUrl encodes as
// %5C.
QUrl actionReportUrl(const QString &baseUrl, const QString &server, const QString &database,
                     const QString &action, const QString &dbVersion, const QString &instance)
{
    return serviceUrl(baseUrl, QStringLiteral("logaction"),
                      {{QStringLiteral("sqlserver"), server},
                       {QStringLiteral("sqldb"), database},
                       {QStringLiteral("action"), action},
                       {QStringLiteral("dbversion"), dbVersion},
                       {QStringLiteral("instanz"), instance}});
}

QUrl clientListUrl(const QString &baseUrl, const QString &dbVersion)
{
    return serviceUrl(baseUrl, QStringLiteral("updatelist"), {{QStringLiteral("dbversion"), dbVersion}});
}

QUrl webLinkUrl(const QString &baseUrl, const QString &dbVersion)
{
    return serviceUrl(baseUrl, QStringLiteral("getweblink"), {{QStringLiteral("dbversion"), dbVersion}});
}

QUrl clientFileUrl(const QString &baseUrl, const QString &key)
{
    return serviceUrl(baseUrl, QStringLiteral("getfile"), {{QStringLiteral("id"), key}});
}

// The list address must already have a query, because the parameter is joined with "&". Both
// addresses that listUrl can return have one.
QUrl signatureUrl(const QUrl &listUrl)
{
    return QUrl::fromEncoded(listUrl.toEncoded() + "&sig=1", QUrl::StrictMode);
}

// The version goes into the address of a client list only. A structure list has the same address
// for every version.
QUrl listUrl(const QString &baseUrl, signing::ListKind kind, const QString &version)
{
    return kind == signing::ListKind::Client ? clientListUrl(baseUrl, version) : structureListUrl(baseUrl);
}

QString listCaption(signing::ListKind kind)
{
    return kind == signing::ListKind::Client ? QStringLiteral("the client update list")
                                             : QStringLiteral("the structure-update list");
}

// The address is added only when the cause does not already contain it in the same encoded form,
// so the message shows it once.
QString ListLoadFailure(signing::ListKind kind, const QUrl &url, const QString &cause)
{
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    return listCaption(kind) + QStringLiteral(" could not be loaded: ") +
           (cause.contains(shownUrl) ? cause : shownUrl + QStringLiteral(": ") + cause);
}

// With checking off, this returns a default statement as a success, without a request. Otherwise a
// failure at any step means that the list must not be used, and the message says so.
Result<signing::ListStatement> VerifyListStatement(HttpTransport &http, const QByteArray &document,
                                                   const ListTrust &trust, const QString &baseUrl,
                                                   signing::ListKind kind, const QString &version)
{
    if (!trust.verify)
        return signing::ListStatement{};
    const QString listName = listCaption(kind);
    const QString refused = QStringLiteral("; the list is not used");
    // This also catches a configured key that could not be read, before any request is made.
    if (trust.publicKey.size() != signing::kPublicKeyBytes)
        return Failure{listName + QStringLiteral(": \"UpdateServicePublicKey\" is not a usable key") +
                       refused};
    // A statement is a few lines of text: a larger answer is not one, and is not read whole.
    const HttpResponse answer = http.get(signatureUrl(listUrl(baseUrl, kind, version)), qint64(4096));
    if (!answer.ok())
        return Failure{listName + QStringLiteral(": no signature (") + answer.error() + u')' + refused};
    // The statement is read with the public key first. Only then are its contents compared with
    // the document and with what was asked for.
    const Result<signing::ListStatement> statement = signing::readStatement(answer.body, trust.publicKey);
    if (!statement)
        return Failure{listName + QStringLiteral(": ") + statement.error() + refused};
    // The highest serial seen so far goes into the expectation, so the check can tell an older
    // list from a current one. The time is in UTC and so does not depend on the local time zone.
    const signing::ListExpectation expected{kind, version, HighestListSerial(baseUrl, kind, version),
                                            Clock::now().toUTC()};
    if (const Status vouched = signing::checkStatement(*statement, document, expected); !vouched)
        return Failure{listName + QStringLiteral(": ") + vouched.error() + refused};
    return statement;
}

namespace {

const char kSerialsKey[] = "NEB\\Updater\\ListSerials";

// The registry value of one list of one service: the kind, and a digest of the service and version
// (a URL is no safe value name, and the value names stay short).
std::string serialValueName(const QString &baseUrl, signing::ListKind kind, const QString &version)
{
    // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // share a digest. The base address must be spelled the same each time, or the stored serial is
    // not found again.
    const QString digest = signing::sha256Text((baseUrl + u'\n' + version).toUtf8()).left(16);
    return QString(signing::listKindText(kind) + u'-' + digest).toStdString();
}

} // namespace

// Returns 0 when nothing is stored or when the stored text is not a positive whole number, so
// damaged data counts as no serial seen.
qint64 HighestListSerial(const QString &baseUrl, signing::ListKind kind, const QString &version)
{
    const std::optional<std::string> stored =
        platform::registryReadString(kSerialsKey, serialValueName(baseUrl, kind, version));
    bool ok = false;
    const qint64 serial = stored ? QString::fromStdString(*stored).toLongLong(&ok) : 0;
    return ok && serial > 0 ? serial : 0;
}

// To be called with a statement that has been accepted, since the number stored here is what later
// lists are measured against.
Status RememberListSerial(const QString &baseUrl, const signing::ListStatement &statement)
{
    // An equal or lower serial is a success without a write. With 7 stored, a statement with 5
    // leaves 7 in place, so loading the same list again changes nothing.
    if (statement.serial <= HighestListSerial(baseUrl, statement.kind, statement.version))
        return {};
    if (!platform::registryWriteString(kSerialsKey,
                                       serialValueName(baseUrl, statement.kind, statement.version),
                                       std::to_string(statement.serial)))
        return Failure{QStringLiteral("the serial of ") + statement.listName() +
                       QStringLiteral(" could not be kept in the registry")};
    return {};
}
