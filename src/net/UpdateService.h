// Where the update service is and how its requests are addressed. The service is reached by one
// base URL; every request appends its name and query to it, with each value percent-encoded.
#pragma once

#include "model/UpdateTypes.h"
#include "net/ListSignature.h"
#include "util/Result.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class EngineHost;

// The base URL used when the INI file names none (fixed at build time).
QString defaultServiceUrl();

// Section "Updater" of the INI file in force:
//   "UpdateServiceUrl"     the base URL; HTTPS only
//   "UpdateServiceCaFile"  a PEM file of extra trusted certificates (relative to the program folder)
//   "UpdateServiceTimeout" seconds without a byte from the server before a request fails
//   "UpdateListMaxMB"      the largest list document taken, in MiB (default 128)
//   "MinRateBytes", "MinRateSeconds" the least rate: fewer bytes than that while waiting that many
//                          seconds for the server ends a request (default 1024 in 60; 0 seconds: none)
//   "UpdateServicePublicKey" the publisher's Ed25519 public key (base64); when set, every list must
//                          be named by a release statement signed by it (or by a key it was rotated
//                          to) and every client file must match the SHA-256 the signed list names
//   "UpdateSources"        where lists and files are taken from, in the order tried, separated by ";":
//                          https addresses and folders (absolute, a share, or relative to the program
//                          folder); without it, the service alone. The service ("UpdateServiceUrl") is
//                          the first https source when only the sources name one.
//   "AllowUnsignedFolders" 1: a folder without a release statement is read by the site's names and
//                          MD5s (a test site); else a folder is used only with a pinned key
struct ServiceSettings
{
    QString baseUrl;             // always ends in "/"
    QList<UpdateSource> sources; // at least one
    QString caFile;              // absolute, or empty
    int timeoutSeconds = 0;      // always positive
    qint64 maxListBytes = 0;     // always positive
    qint64 minRateBytes = 0;
    int minRateSeconds = 0; // 0: no least rate
    ListTrust trust;
    // Why no request may go out: the service's address in the INI file cannot be used (a run then
    // fails with that cause rather than asking another service); empty: it can.
    QString refusal;
};

struct ServiceSettingsRead
{
    ServiceSettings settings;
    QStringList problems; // one message per stored value that could not be used (its default is)
};

ServiceSettingsRead readServiceSettings(const QString &iniFile, const QString &programFolder);

// The requests of the service.
QUrl structureListUrl(const QString &baseUrl);
QUrl actionReportUrl(const QString &baseUrl, const QString &server, const QString &database,
                     const QString &action, const QString &dbVersion, const QString &instance);
QUrl clientListUrl(const QString &baseUrl, const QString &dbVersion);
QUrl webLinkUrl(const QString &baseUrl, const QString &dbVersion);
QUrl clientFileUrl(const QString &baseUrl, const QString &key);
// The signature of a list: its request with "sig=1" added (what updaters before the release
// statement read).
QUrl signatureUrl(const QUrl &listUrl);
// The signed release statement of the current publication, and the chain of key rotations.
QUrl releaseUrl(const QString &baseUrl);
QUrl keyChainUrl(const QString &baseUrl);
// The delta statement of the current publication, and one delta by its SHA-256.
QUrl deltaStatementUrl(const QString &baseUrl);
QUrl deltaUrl(const QString &baseUrl, const QString &sha256);

// The request of a list: the structure list, or the client list of the version.
QUrl listUrl(const QString &baseUrl, signing::ListKind kind, const QString &version);
// The sources of a context: its own, or the service at its base URL when it names none.
QList<UpdateSource> SourcesOf(const UpdateContext &context);
// The address a list's failure names: the list's request where the service is the only source; else
// none (each source's reason names the source).
QUrl ListAddressOf(const UpdateContext &context, signing::ListKind kind, const QString &version);

// How failures name a list: "the structure-update list", "the client update list".
QString listCaption(signing::ListKind kind);
// Why a list was not taken, as the front ends show it: "<list> could not be loaded: <cause>", with
// the list's address once (the transport's texts name it already).
QString ListLoadFailure(signing::ListKind kind, const QUrl &url, const QString &cause);

class HttpTransport;
struct HttpResponse;
class SourceReader;

// A release statement that verified: signed by the pinned key, or by the key a chain of rotations
// leads to from it; not expired and not older than what this user or the firm took before.
struct TakenRelease
{
    signing::ReleaseStatement statement;
    QList<QByteArray> retiredKeys; // the keys before the signer along the chain, the pinned key first
    QByteArray document;           // the statement as the source gave it

    bool rotated() const { return !retiredKeys.isEmpty(); }
};
// Fetches the release statement of the source (and, when another key than the pinned one signed it,
// the chain of rotations) and checks it. A failure says why no list of it may be taken.
Result<TakenRelease> FetchRelease(SourceReader &source, const ListTrust &trust);
// Why a folder may not be read at all with this trust (a folder needs a pinned key, or the setting
// that allows unsigned folders); empty: it may.
QString FolderRefusal(const UpdateSource &source, const ListTrust &trust);

// A list as the service gave it, or as the copy kept from the last run when that is still current.
struct ListDownload
{
    QByteArray document;
    TakenRelease release;  // with trust.verify; else empty (serial 0)
    bool fromCopy = false; // the kept copy was current: the list itself was not fetched
    QByteArray etag;       // the validators of a fetched list, kept with its copy
    QByteArray lastModified;
    qsizetype source = 0; // the index of the source it was taken from
    QString sourceShown;  // and that source as the log names it
    QUrl address;         // where the list was read there
    QStringList skipped;  // the sources tried before it, each with why it was not used
};

// What the caller makes of a list it is given: it reads and checks it (and keeps its copy when the
// list did not come from the copy); a failure refuses the list.
using ListReader = std::function<Status(const ListDownload &list)>;

// Takes a list's bytes as they come from a service, so that the caller can read the list while it
// downloads. The list is still taken only through the ListReader, once it is whole and checked.
class ListIntake
{
public:
    virtual ~ListIntake() = default;
    // A download starts; what an earlier one gave is dropped.
    virtual void begin() = 0;
    // The next piece of the body; a failure ends the download with it.
    virtual Status add(QByteArrayView piece) = 0;
    // The download is over: the pieces, whole (the list's document).
    virtual QByteArray end() = 0;
};

// Fetches the list (kind, version) from the first of the sources that gives one read takes (each
// skipped with its reason), unless the copy kept in copyFile by RememberListCopy is still current, and
// hands it to read:
// - with trust.verify, the release statement is fetched first (FetchRelease) and the list taken only
//   when its SHA-256 is the one the release names; a copy with that SHA-256 is used without fetching
//   the list;
// - without it, the list is asked for with the copy's validators, and a 304 answer uses the copy.
// A copy that fails its check, or that read refuses, is removed and the list fetched whole. A failure
// names why the list is not used (the transport's texts name the address; with several sources, each
// source's reason after its name). An empty copyFile: no copy is used or kept. A list downloaded from a
// service goes to intake as it arrives, when there is one.
Result<ListDownload> FetchList(HttpTransport &http, const ListTrust &trust,
                               const QList<UpdateSource> &sources, signing::ListKind kind,
                               const QString &version, const QString &copyFile, const ListReader &read,
                               ListIntake *intake = nullptr);
// The same from the service at baseUrl alone.
Result<ListDownload> FetchList(HttpTransport &http, const ListTrust &trust, const QString &baseUrl,
                               signing::ListKind kind, const QString &version, const QString &copyFile,
                               const ListReader &read);
// Makes the copy in copyFile, which holds the document (the caller wrote it, unless it came from the
// copy), the one the next FetchList may use: beside it go the list's address, SHA-256 and validators.
// Call it only once the list has been accepted whole.
Status RememberListCopy(const QString &copyFile, const QString &baseUrl, signing::ListKind kind,
                        const QString &version, const ListDownload &download);
// Removes a copy that turned out unusable (and what was kept beside it).
void ForgetListCopy(const QString &copyFile);
// What follows a list accepted whole: its release's serial is kept (an older release is refused from
// now on, and so is every key the release's key was rotated from), and its copy in copyFile becomes the one
// the next FetchList may use (RememberListCopy). When whyNoCopy says why no copy could be written, what is
// left of an older one goes and a warning says why: the run goes on, and the next one downloads the list
// whole. What cannot be kept is logged.
void ListTaken(EngineHost &host, const QString &baseUrl, signing::ListKind kind, const QString &version,
               const ListDownload &download, const QString &copyFile, const QString &whyNoCopy);

// The highest release serial this user has taken under a publisher's key; 0 when none,
// signing::kRetiredSerial when the key has been rotated out. Kept per user in the registry
// ("NEB\Updater\ReleaseSerials"), so that neither a restart nor the temporary folder being cleaned
// lets an older release back in; beside it, ListTrust's marks are those of the whole firm.
qint64 HighestReleaseSerial(const QByteArray &key);
// Keeps the serial of a release whose list has been taken (never lowers it), and retires the keys it
// was rotated from. Call it only once a list is accepted whole: a refused list must not raise the bar
// for the next one.
Status RememberReleaseSerial(const TakenRelease &release);
