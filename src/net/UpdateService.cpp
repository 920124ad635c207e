/*
 * Builds the request addresses of the update service, reads its settings from the INI file, and
 * fetches update lists from the configured sources. FetchList tries the sources in order; for each
 * one fetchListFrom gets the release statement when a key is pinned, then uses the kept copy or
 * downloads the list, and lets the caller's reader accept or refuse it. After acceptance the
 * caller runs ListTaken, which records the release serial in the registry and the facts beside the
 * copy. Those two stores are the state that passes from one run to the next, so they must not be
 * written for a list that was refused.
 */
#include "UpdateService.h"

#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/SourceReader.h"
#include "platform/Platform.h"
#include "util/Clock.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"

#include <QDir>

#include <QFile>
#include <QList>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#ifndef NEB_DEFAULT_SERVICE_URL
#error "NEB_DEFAULT_SERVICE_URL must name the update service"
#endif

namespace {

const QString kSection = QStringLiteral("Updater");

using Query = QList<std::pair<QString, QString>>;

// Joins base, request name and query as already encoded text and parses it once. The base must end
// in "/", as normalisedBaseUrl leaves it. With one pair, db and neb, the request "dbupdatelist"
// becomes "dbupdatelist?db=neb"; an empty query adds no "?".
QUrl serviceUrl(const QString &baseUrl, const QString &request, const Query &query)
{
    QByteArray text = baseUrl.toUtf8() + request.toUtf8();
    char separator = '?';
    for (const auto &[key, value] : query) {
        // Only the value is encoded, so keys must be plain ASCII names. A value "a&b c" goes out
        // as "a%26b%20c"; unencoded, its "&" would start another parameter.
        text += separator + key.toUtf8() + '=' + QUrl::toPercentEncoding(value);
        separator = '&';
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// An absolute https URL with a host, ending in "/"; empty when the text is not one.
QString normalisedBaseUrl(const QString &text)
{
    // QUrl gives the scheme in lower case, so an address typed with "HTTPS" passes the comparison
    // below.
    const QUrl url(text, QUrl::StrictMode);
    // No user name or password in it: the address appears in the activity log.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    // Fully encoded, because serviceUrl appends to this text and parses the whole as encoded.
    QString result = url.toString(QUrl::FullyEncoded);
    // Without the closing slash a base path "svc" and the request "getrelease" would run together
    // as "svcgetrelease".
    if (!result.endsWith(u'/'))
        result += u'/';
    return result;
}

} // namespace

QString defaultServiceUrl()
{
    return QStringLiteral(NEB_DEFAULT_SERVICE_URL);
}

// Does not fail as a whole: a value that cannot be used adds a message to problems and reading
// goes on. Only an unusable service address also sets refusal, and an unusable public key leaves
// verification switched on.
ServiceSettingsRead readServiceSettings(const QString &iniFile, const QString &programFolder)
{
    ServiceSettingsRead read;
    ServiceSettings &s = read.settings;
    const auto problem = [&](const QString &key, const QString &value, const QString &why) {
        read.problems
            << QStringLiteral("\"%1\" in section \"Updater\" of %2 %3: \"%4\"").arg(key, iniFile, why, value);
    };

    const QString url = IniReadString(iniFile, kSection, QStringLiteral("UpdateServiceUrl"), QString());
    // An absent or empty entry takes the built-in address without a problem message; only text
    // that is present but unusable is reported as the user's.
    s.baseUrl = normalisedBaseUrl(url.isEmpty() ? defaultServiceUrl() : url);
    if (s.baseUrl.isEmpty()) {
        problem(QStringLiteral("UpdateServiceUrl"), url, QStringLiteral("is not an https address"));
        // The message just added serves as the refusal too. baseUrl is still filled with the
        // default so that it keeps its form, but refusal tells the caller that no request may go
        // out to it.
        s.refusal = read.problems.last();
        s.baseUrl = normalisedBaseUrl(defaultServiceUrl());
    }

    const QString ca = IniReadString(iniFile, kSection, QStringLiteral("UpdateServiceCaFile"), QString());
    // A relative path is resolved against the program folder, not the current directory; an
    // absolute one stays as it is.
    if (!ca.isEmpty())
        s.caFile = QDir::cleanPath(QDir(programFolder).absoluteFilePath(ca));

    // A whole number within bounds, or the default with a problem naming the key.
    const auto readNumber = [&](const QString &name, qint64 low, qint64 high, qint64 fallback,
                                const QString &what) {
        // Empty text means "not set" and gives the default silently. Text such as "12x", or 0
        // where the lower bound is 1, gives the default and a problem.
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
    // The entry and the fallback are both in MiB, so the default is divided first and the result
    // multiplied back: 128 becomes 134217728 bytes. The product needs 64 bits, as the upper bound
    // of 65536 MiB is 68719476736 bytes.
    s.maxListBytes = readNumber(QStringLiteral("UpdateListMaxMB"), 1, 65536,
                                HttpTransport::kDefaultMaxBodyBytes / (1024 * 1024),
                                QStringLiteral("a number of MiB from 1 to 65536")) *
                     1024 * 1024;
    s.minRateBytes = readNumber(QStringLiteral("MinRateBytes"), 0, 1024LL * 1024 * 1024,
                                HttpTransport::kDefaultMinRateBytes,
                                QStringLiteral("a number of bytes from 0 to 1073741824"));
    // Zero is allowed here, unlike for the timeout, since it switches the least rate off.
    s.minRateSeconds =
        int(readNumber(QStringLiteral("MinRateSeconds"), 0, 3600, HttpTransport::kDefaultMinRateSeconds,
                       QStringLiteral("a number of seconds from 0 to 3600")));

    // The sources: each entry an https address or a folder; one that is neither is left out with a
    // problem, and without any usable one the service is the only source.
    const QString sources = IniReadString(iniFile, kSection, QStringLiteral("UpdateSources"), QString());
    const bool allowUnsigned = IniReadBool(iniFile, kSection, QStringLiteral("AllowUnsignedFolders"), false);
    // True even when the address named in the INI file was unusable. The refusal then stands, and
    // an https source further down does not silently replace the service that was named.
    bool serviceNamed = !url.isEmpty();
    for (const QString &entry : sources.split(u';', Qt::SkipEmptyParts)) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        UpdateSource source;
        if (text.contains(QLatin1String("://"))) {
            source.location = normalisedBaseUrl(text);
            if (source.location.isEmpty()) {
                problem(QStringLiteral("UpdateSources"), text,
                        QStringLiteral("names a source that is not an https address"));
                continue;
            }
            if (!serviceNamed) {
                // The first https source is the service the actions are reported to.
                s.baseUrl = source.location;
                // Reached only when the INI file names no service address, so a refusal set by
                // then could only concern the built-in default, which this source replaces.
                s.refusal.clear();
                serviceNamed = true;
            }
        } else {
            source.kind = UpdateSource::Kind::Folder;
            source.allowUnsigned = allowUnsigned;
            QString folder =
                QDir::cleanPath(QDir(programFolder).absoluteFilePath(QDir::fromNativeSeparators(text)));
            // cleanPath drops a closing slash, so it is put back; folder locations then end in "/"
            // just as service addresses do.
            if (!folder.endsWith(u'/'))
                folder += u'/';
            source.location = folder;
        }
        // Locations are compared in their normalised form, so the same folder written with and
        // without its closing slash is tried once, at its first position.
        if (!s.sources.contains(source))
            s.sources << source;
    }
    if (s.sources.isEmpty())
        s.sources << UpdateSource{UpdateSource::Kind::Service, s.baseUrl, false};

    const QString key = IniReadString(iniFile, kSection, QStringLiteral("UpdateServicePublicKey"), QString());
    if (!key.trimmed().isEmpty()) {
        // Set before the key is decoded. A key that cannot be read thus leaves verification on
        // without a usable key, and FetchRelease refuses every release by the key's length;
        // setting it only on success would turn a typing error into unsigned operation.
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

QUrl signatureUrl(const QUrl &listUrl)
{
    // Appends with "&", which needs an address that already has a query. Both list requests have
    // one: "db" for the structure list, "dbversion" for the client list.
    return QUrl::fromEncoded(listUrl.toEncoded() + "&sig=1", QUrl::StrictMode);
}

QUrl releaseUrl(const QString &baseUrl)
{
    return serviceUrl(baseUrl, QStringLiteral("getrelease"), {});
}

QUrl keyChainUrl(const QString &baseUrl)
{
    return serviceUrl(baseUrl, QStringLiteral("getkeychain"), {});
}

QUrl deltaStatementUrl(const QString &baseUrl)
{
    return serviceUrl(baseUrl, QStringLiteral("getdeltas"), {});
}

QUrl deltaUrl(const QString &baseUrl, const QString &sha256)
{
    return serviceUrl(baseUrl, QStringLiteral("getdelta"), {{QStringLiteral("sha256"), sha256}});
}

// The version matters only for the client list; the structure list is one for all versions and
// ignores it.
QUrl listUrl(const QString &baseUrl, signing::ListKind kind, const QString &version)
{
    return kind == signing::ListKind::Client ? clientListUrl(baseUrl, version) : structureListUrl(baseUrl);
}

QList<UpdateSource> SourcesOf(const UpdateContext &context)
{
    if (!context.sources.isEmpty())
        return context.sources;
    return {UpdateSource{UpdateSource::Kind::Service, context.baseUrl, false}};
}

// With two sources, or with a single folder, the result is an empty QUrl, which ListLoadFailure
// takes as "show the cause alone".
QUrl ListAddressOf(const UpdateContext &context, signing::ListKind kind, const QString &version)
{
    const QList<UpdateSource> sources = SourcesOf(context);
    if (sources.size() == 1 && !sources.first().isFolder())
        return listUrl(sources.first().location, kind, version);
    return QUrl();
}

QString listCaption(signing::ListKind kind)
{
    return kind == signing::ListKind::Client ? QStringLiteral("the client update list")
                                             : QStringLiteral("the structure-update list");
}

QString ListLoadFailure(signing::ListKind kind, const QUrl &url, const QString &cause)
{
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    // The address is put in front only when there is one and the cause does not contain it yet.
    // The search uses the fully encoded form, so a cause that spells the address differently gets
    // it a second time.
    return listCaption(kind) + QStringLiteral(" could not be loaded: ") +
           (url.isEmpty() || cause.contains(shownUrl) ? cause : shownUrl + QStringLiteral(": ") + cause);
}

namespace {

const QString kRefused = QStringLiteral("; the list is not used");

const QString kPinnedKey = QStringLiteral("the pinned key (\"UpdateServicePublicKey\")");

// The highest serial taken under a key, by this user or any workstation of the firm.
qint64 highestTaken(const ListTrust &trust, const QByteArray &key)
{
    qint64 highest = HighestReleaseSerial(key);
    if (trust.sharedHighest)
        highest = std::max(highest, trust.sharedHighest(key));
    return highest;
}

} // namespace

// A folder passes when a key is pinned or its entry allows unsigned use; a service is not refused
// here. With verify set, allowUnsigned no longer matters, because fetchListFrom then demands a
// release from folders as well.
QString FolderRefusal(const UpdateSource &source, const ListTrust &trust)
{
    if (!source.isFolder() || trust.verify || source.allowUnsigned)
        return QString();
    return QStringLiteral("a folder is read only with signed releases (\"UpdateServicePublicKey\"), or "
                          "for a test site with \"AllowUnsignedFolders=1\"");
}

// Works from the outside in: the key's length, the document, its signer, the signer's place in the
// rotation chain, then the statement itself with its serial and expiry. Nothing is stored here;
// the caller records the serial after the list has been accepted.
Result<TakenRelease> FetchRelease(SourceReader &source, const ListTrust &trust)
{
    if (trust.publicKey.size() != signing::kPublicKeyBytes)
        return Failure{QStringLiteral("\"UpdateServicePublicKey\" is not a usable key")};
    // A release statement is a few lines per database version: a larger answer is not one.
    const HttpResponse answer = source.release();
    if (!answer.ok())
        return Failure{QStringLiteral("no signed release (") + answer.error() + u')'};
    const QByteArray signer = signing::releaseSigner(answer.body);
    if (signer.isEmpty())
        return Failure{QStringLiteral("the release document is not a signed release statement")};
    TakenRelease taken;
    QString keyName = kPinnedKey;
    // When the pinned key itself signed, the chain is not asked for. That the key has been
    // replaced is then known from the retired mark that an earlier run stored under it, which
    // highestTaken reads below.
    if (signer != trust.publicKey) {
        // Another key signed it: it counts only when rotations lead to it from the pinned key.
        const HttpResponse chain = source.keyChain();
        // A 404 means that the source has no rotations and is treated as an empty chain. Other
        // errors stop here, so that a passing fault is not reported as a signer the pinned key
        // does not lead to.
        if (!chain.ok() && chain.status != 404)
            return Failure{QStringLiteral("the key rotations cannot be read (") + chain.error() + u')'};
        const QList<QByteArray> keys = signing::followKeyChain(
            signing::readRotations(chain.ok() ? chain.body : QByteArray()), trust.publicKey);
        const qsizetype at = keys.indexOf(signer);
        if (at < 0)
            return Failure{QStringLiteral("the release is signed by a key that ") + kPinnedKey +
                           QStringLiteral(" does not lead to (no valid key rotation hands over to it)")};
        // Only the last key of the chain may sign. For a chain K0, K1, K2 with K0 pinned, a
        // release signed by K1 has position 1, not 2, and is refused; one signed by K2 passes and
        // leaves K0 and K1 as retired keys.
        if (at != keys.size() - 1)
            return Failure{QStringLiteral("the release is signed by a key that has been rotated out (the "
                                          "publisher signs with a newer key now)")};
        taken.retiredKeys = keys.mid(0, at);
        keyName = QStringLiteral("the key ") + kPinnedKey + QStringLiteral(" was rotated to");
    }
    Result<signing::ReleaseStatement> release = signing::readRelease(answer.body, signer, keyName);
    if (!release)
        return Failure{release.error()};
    // The serial is compared with the marks of the key that signed, not of the pinned key, since
    // marks are kept separately for each key.
    if (const Status fresh =
            signing::checkRelease(*release, highestTaken(trust, signer), Clock::now().toUTC());
        !fresh)
        return Failure{fresh.error()};
    // Moved only after the last check that reads the statement.
    taken.statement = std::move(*release);
    taken.document = answer.body;
    return taken;
}

namespace {

// What is kept beside a list's copy.
struct CopyFacts
{
    // The address the copy came from, fully encoded; it identifies the copy of an unsigned list.
    QString url;
    // The SHA-256 of the copy's bytes as 64 hex digits, needed for signed and unsigned lists
    // alike.
    QString sha256;
    // The validators as the server sent them; either may be empty.
    QByteArray etag;
    QByteArray lastModified;
};

QString factsFile(const QString &copyFile)
{
    return copyFile + QStringLiteral(".validators");
}

// Gives nothing when the facts cannot be read, exceed 4096 bytes, have no full SHA-256 or belong
// to another address; the list is then simply downloaded. An empty address skips the comparison,
// as a signed copy is identified by its SHA-256 instead.
std::optional<CopyFacts> readCopyFacts(const QString &copyFile, const QUrl &list)
{
    QFile file(factsFile(copyFile));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return std::nullopt;
    CopyFacts facts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splits at the first ": ", so the value may contain colons. The line "etag: " gives an
        // empty value, while lines without a name, such as the empty one after the last line
        // break, are passed over.
        const qsizetype colon = line.indexOf(": ");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 2);
        if (colon <= 0)
            continue;
        if (name == "url")
            facts.url = QString::fromUtf8(value);
        else if (name == "sha256")
            facts.sha256 = QString::fromLatin1(value);
        else if (name == "etag")
            facts.etag = value;
        else if (name == "last-modified")
            facts.lastModified = value;
    }
    if ((!list.isEmpty() && facts.url != list.toString(QUrl::FullyEncoded)) || facts.sha256.size() != 64)
        return std::nullopt;
    return facts;
}

// The copy, when its bytes still have the SHA-256 they were kept with; else it is removed.
std::optional<QByteArray> intactCopy(const QString &copyFile, const QString &sha256)
{
    QFile file(copyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // The facts and the document are two separate files, so the bytes are hashed again on each
        // use; this catches a copy that was changed or cut short after its facts were written.
        QByteArray bytes = file.readAll();
        if (signing::sha256Text(bytes) == sha256)
            return bytes;
    }
    ForgetListCopy(copyFile);
    return std::nullopt;
}

} // namespace

// Call it after the list has been accepted whole. The steps that keep something only log a warning
// when they fail, because the list itself is good and the run can go on with it.
void ListTaken(EngineHost &host, const QString &baseUrl, signing::ListKind kind, const QString &version,
               const ListDownload &download, const QString &copyFile, const QString &whyNoCopy)
{
    for (const QString &skipped : download.skipped)
        host.AddLog(QStringLiteral("Source skipped for ") + listCaption(kind) + QStringLiteral(": ") +
                    skipped);
    if (!download.skipped.isEmpty() || download.address.isLocalFile())
        host.AddLog(UpperFirst(listCaption(kind)) + QStringLiteral(" is taken from ") + download.sourceShown);
    // Does nothing for an unsigned list, whose release has the serial 0.
    if (const Status kept = RememberReleaseSerial(download.release); !kept)
        host.AddLog(QStringLiteral("WARNING: ") + kept.error());
    if (whyNoCopy.isEmpty()) {
        if (const Status kept = RememberListCopy(copyFile, baseUrl, kind, version, download); !kept)
            host.AddLog(QStringLiteral("WARNING: ") + kept.error());
        return;
    }
    ForgetListCopy(copyFile);
    const QString text =
        UpperFirst(listCaption(kind)) + QStringLiteral(" is used without a copy: ") + whyNoCopy;
    host.AddLog(QStringLiteral("WARNING: ") + text);
    host.showMessage(EngineHost::Message::Warning, text);
}

void ForgetListCopy(const QString &copyFile)
{
    if (copyFile.isEmpty())
        return;
    // The facts go first. If the second removal fails, the document left behind has no facts and
    // readCopyFacts does not offer it again.
    QFile::remove(factsFile(copyFile));
    QFile::remove(copyFile);
}

namespace {

// The list from one source, as FetchList describes.
Result<ListDownload> fetchListFrom(SourceReader &source, const ListTrust &trust, signing::ListKind kind,
                                   const QString &version, const QString &copyFile, const ListReader &read,
                                   ListIntake *intake)
{
    // Comes before any request, so a folder that may not be used is not read at all.
    if (const QString refused = FolderRefusal(source.source(), trust); !refused.isEmpty())
        return Failure{refused};
    ListDownload download;
    HttpGetOptions conditions;
    QString expectedSha256; // the one the release names, with trust.verify
    if (trust.verify) {
        Result<TakenRelease> release = FetchRelease(source, trust);
        if (!release) {
            // A service that gives no list either is reported for the list, as its first failure (a
            // folder's lists are found only through its release).
            if (!source.source().isFolder())
                if (const HttpResponse list = source.list(kind, version, QString()); !list.ok())
                    return Failure{list.error()};
            return Failure{listCaption(kind) + QStringLiteral(": ") + release.error() + kRefused};
        }
        download.release = std::move(*release);
        expectedSha256 = download.release.statement.listSha256(kind, version);
        // A valid release may still leave this list out, for instance a client list of a version
        // it does not cover. An empty SHA-256 must end here, as there would be nothing to compare
        // the list with.
        if (expectedSha256.isEmpty())
            return Failure{listCaption(kind) + QStringLiteral(": the signed release names no ") +
                           (kind == signing::ListKind::Client
                                ? QStringLiteral("client list of version ") + version
                                : QStringLiteral("structure-update list")) +
                           kRefused};
    }
    download.address = source.listAddress(kind, version, expectedSha256);
    // A signed list's copy stands for the SHA-256 it was kept with, whichever source gave it; an
    // unsigned one for its address and validators.
    std::optional<CopyFacts> copy = copyFile.isEmpty()
                                        ? std::nullopt // empty: no copy is kept
                                        : readCopyFacts(copyFile, trust.verify ? QUrl() : download.address);
    // Set on each path that leads to the comparison below: from the kept copy, from the running
    // digest of a service's body, or from the whole body of a folder.
    QString documentSha256; // with trust.verify, once it is known
    if (trust.verify) {
        // A copy of another release has a different SHA-256 and is passed over; the list is then
        // downloaded without conditions.
        if (copy && copy->sha256 == expectedSha256) {
            if (std::optional<QByteArray> kept = intactCopy(copyFile, copy->sha256)) {
                download.document = std::move(*kept);
                download.fromCopy = true;
                documentSha256 = copy->sha256; // as intactCopy found it
            }
        }
    } else if (copy && !source.source().isFolder()) {
        // Sent only for an unsigned list from a service. For a folder there is no server that
        // could answer with 304.
        conditions.ifNoneMatch = copy->etag;
        conditions.ifModifiedSince = copy->lastModified;
    }
    if (!download.fromCopy) {
        // A service's body is summed, and given to the intake, while it arrives (a folder's comes whole).
        const bool fromService = !source.source().isFolder();
        std::optional<signing::Sha256> digest;
        QByteArray arrived;
        const auto ask = [&](const HttpGetOptions &options) {
            // ask can run twice, so everything gathered by the first call is dropped. Otherwise
            // the digest would cover both bodies and not match the release.
            digest.reset();
            if (trust.verify)
                digest.emplace();
            arrived.clear();
            if (fromService && intake)
                intake->begin();
            return source.list(kind, version, expectedSha256, options,
                               [&](const QByteArray &piece) -> Status {
                                   // The digest gets each piece before the intake does, and a
                                   // failure from the intake is handed back to end the download.
                                   // With an intake, arrived stays empty, so that the body is not
                                   // held twice.
                                   if (digest)
                                       digest->addData(piece);
                                   if (intake)
                                       return intake->add(piece);
                                   arrived.append(piece);
                                   return {};
                               });
        };
        HttpResponse response = ask(conditions);
        if (response.ok() && response.notModified) {
            // A 304 confirms the version on the server, not the bytes on disk. When they no longer
            // match their SHA-256, the second request goes out without validators, so that the
            // server sends the body.
            if (std::optional<QByteArray> kept = intactCopy(copyFile, copy->sha256)) {
                download.document = std::move(*kept);
                download.fromCopy = true;
            } else {
                response = ask({});
            }
        }
        if (!response.ok())
            return Failure{response.error()};
        if (!download.fromCopy) {
            // The copy no longer stands for the list; a new one is kept once the list is accepted.
            if (!copyFile.isEmpty())
                QFile::remove(factsFile(copyFile));
            if (!fromService) {
                download.document = std::move(response.body);
                if (trust.verify)
                    documentSha256 = signing::sha256Text(download.document);
            } else {
                // Ends the intake only after a successful answer; a failed download has returned
                // above, and the next begin drops what it left.
                download.document = intake ? intake->end() : std::move(arrived);
                if (digest)
                    documentSha256 = digest->hexResult();
            }
            download.etag = response.etag;
            download.lastModified = response.lastModified;
        }
    }
    // A list of another publication (an older one beside the current, or the reverse) differs.
    if (trust.verify && documentSha256 != expectedSha256)
        return Failure{listCaption(kind) +
                       QStringLiteral(": the list differs from the SHA-256 the signed release names") +
                       kRefused};
    // The reader runs after the SHA-256 comparison, so with a pinned key it sees only a document
    // the release names.
    if (const Status taken = read(download); !taken) {
        if (!download.fromCopy)
            return Failure{taken.error()};
        // A kept copy that cannot be read is not kept: the list is fetched whole (there is no copy now).
        ForgetListCopy(copyFile);
        // Starts again from the release. With the facts gone no copy is found, fromCopy stays
        // false, and a second refusal is returned as the failure instead of repeating once more.
        return fetchListFrom(source, trust, kind, version, copyFile, read, intake);
    }
    return download;
}

} // namespace

Result<ListDownload> FetchList(HttpTransport &http, const ListTrust &trust,
                               const QList<UpdateSource> &sources, signing::ListKind kind,
                               const QString &version, const QString &copyFile, const ListReader &read,
                               ListIntake *intake)
{
    QStringList skipped;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        SourceReader source(http, sources.at(i));
        Result<ListDownload> download = fetchListFrom(source, trust, kind, version, copyFile, read, intake);
        if (!download) {
            // One source: its reason is the list's, as it always was.
            if (sources.size() == 1)
                return download;
            // Each reason is kept with its source's name, whether a later source succeeds
            // (ListTaken logs them) or none does (the final failure joins them).
            skipped << sources.at(i).shown() + QStringLiteral(": ") + download.error();
            continue;
        }
        download->source = i;
        download->sourceShown = sources.at(i).shown();
        download->skipped = skipped;
        // Shared marks are raised only here, after the reader has accepted the list; a source
        // whose list was refused leaves no mark for the firm.
        if (trust.verify && trust.rememberShared) {
            const TakenRelease &taken = download->release;
            trust.rememberShared(taken.statement.key, taken.statement.serial);
            for (const QByteArray &retired : taken.retiredKeys)
                trust.rememberShared(retired, signing::kRetiredSerial);
        }
        return download;
    }
    if (skipped.isEmpty())
        return Failure{QStringLiteral("no source is set")};
    return Failure{QStringLiteral("no source gave it: ") + skipped.join(QStringLiteral("; "))};
}

Result<ListDownload> FetchList(HttpTransport &http, const ListTrust &trust, const QString &baseUrl,
                               signing::ListKind kind, const QString &version, const QString &copyFile,
                               const ListReader &read)
{
    return FetchList(http, trust, {UpdateSource{UpdateSource::Kind::Service, baseUrl, false}}, kind, version,
                     copyFile, read);
}

Status RememberListCopy(const QString &copyFile, const QString &baseUrl, signing::ListKind kind,
                        const QString &version, const ListDownload &download)
{
    if (copyFile.isEmpty())
        return {};
    // The facts beside the copy still describe it, and a list from the copy need not carry
    // validators; writing here could replace the stored ones with empty ones.
    if (download.fromCopy)
        return {};
    const QString named = download.release.statement.listSha256(kind, version);
    // The release's SHA-256 is used when there is one, as fetchListFrom has already matched the
    // document to it. An unsigned list has none and is hashed here.
    const QString sha256 = named.isEmpty() ? signing::sha256Text(download.document) : named;
    const QUrl address = download.address.isEmpty() ? listUrl(baseUrl, kind, version) : download.address;
    // One "name: value" line for each fact, in the form readCopyFacts expects; a change to the
    // names or the separator must be made in both places.
    const QByteArray facts = "url: " + address.toString(QUrl::FullyEncoded).toUtf8() +
                             "\nsha256: " + sha256.toLatin1() + "\netag: " + download.etag +
                             "\nlast-modified: " + download.lastModified + '\n';
    return WriteWholeFile(factsFile(copyFile), facts);
}

namespace {

const char kSerialsKey[] = "NEB\\Updater\\ReleaseSerials";

// The registry value of one publisher's key: a digest of it (value names stay short).
std::string serialValueName(const QByteArray &key)
{
    // The first 32 hex digits of the key's SHA-256 follow the prefix. A change to this form would
    // make the marks already stored unreachable, and they would count as 0.
    return QString(QStringLiteral("release-") + signing::sha256Text(key).left(32)).toStdString();
}

Status raiseSerial(const QByteArray &key, qint64 serial)
{
    // An equal or smaller serial leaves the registry alone: after 9, taking 9 again writes
    // nothing. This also keeps a retired mark from being replaced by an ordinary serial below it.
    if (serial <= HighestReleaseSerial(key))
        return {};
    if (!platform::registryWriteString(kSerialsKey, serialValueName(key), std::to_string(serial)))
        return Failure{QStringLiteral("the serial of the release could not be kept in the registry")};
    return {};
}

} // namespace

qint64 HighestReleaseSerial(const QByteArray &key)
{
    const std::optional<std::string> stored = platform::registryReadString(kSerialsKey, serialValueName(key));
    bool ok = false;
    const qint64 serial = stored ? QString::fromStdString(*stored).toLongLong(&ok) : 0;
    // A missing value, text that is not a number and a negative number all count as 0, which means
    // that no release has been taken yet.
    return ok && serial > 0 ? serial : 0;
}

Status RememberReleaseSerial(const TakenRelease &release)
{
    if (release.statement.serial <= 0)
        return {}; // an unsigned list
    // A failure here does not stop the loop: the retired keys are still marked, and the last
    // failure is the one returned.
    Status kept = raiseSerial(release.statement.key, release.statement.serial);
    for (const QByteArray &retired : release.retiredKeys)
        if (const Status done = raiseSerial(retired, signing::kRetiredSerial); !done)
            kept = done;
    return kept;
}
