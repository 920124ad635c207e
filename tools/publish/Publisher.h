// Builds an update-service site from the folders the maker keeps: the structure-update list, one
// client update list and one release-notes link per database version, and the client files.
//
// Source folder:
//   structure/<ID>/entry.ini      [entry] type, schema, description, released ("yyyy-MM-dd hh:mm[:ss[.zzz]]")
//   structure/<ID>/main.sql       the main script; before.sql and after.sql when the entry has them
//   client/<dbversion>/...        the client files of that database version (subfolders allowed)
//   releasenotes.ini              [links] <dbversion>=<URL of the release notes>
// Site folder (what the service answers from):
//   dbupdatelist.xml, updatelist/<dbversion>.xml, weblink/<dbversion>.txt, files/<pk_key>
//   beside each list and client file that compresses well, its compressed copies, which the service
//   hands to clients that ask for them: <name>.zst (zstd, asked for first) and <name>.gz (gzip)
//   with a signing key, also release.txt: the signed release statement naming every list of the
//   publication and the release-notes links (net/ListSignature.h); dbupdatelist.xml.sig and
//   updatelist/<dbversion>.xml.sig: the signed statement of each list on its own, for updaters from
//   before the release statement; and "serial": the serial number of the last publication, which the
//   next one exceeds
//   after a key rotation, keychain.txt: the rotation statements, oldest first
//   published with a previous release (signed only): deltas/<SHA-256>, a zstd "patch-from" delta for
//   each client file that changed, where it is smaller than the file's zstd copy, and deltas.txt, the
//   signed statement naming them (net/ListSignature.h)
#pragma once

#include "util/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

struct PublishResult
{
    bool ok = false;
    QString error; // why nothing was published
    int structureEntries = 0;
    QStringList dbVersions; // the client versions published
    int clientFiles = 0;
    qint64 serial = 0; // of the statements; 0 when unsigned
    QDateTime expires; // of the statements (UTC)
    int deltas = 0;    // written against the previous release
    qint64 deltaBytes = 0;
    qint64 deltaFileBytes = 0; // of the files the deltas stand for
};

inline constexpr int kDefaultExpiresDays = 30;
inline constexpr int kDefaultDeltaLevel = 19;

// The previous release deltas are made against: its source folder (client/<version>/...) or its site
// (updatelist/<version>.xml and files/), and the zstd level they are made at.
struct PreviousRelease
{
    QString folder; // empty: no deltas
    int level = kDefaultDeltaLevel;
};

// Writes the site into siteFolder (made when missing; what the publisher wrote before is replaced).
// Everything is checked first, so a bad source leaves the site as it was. With a secret key (see
// client/ListSignature.h) every list document gets a signed statement that expires after expiresDays;
// without one no statement is left. A key other than the one the site is signed with is refused (see
// rotateSiteKey). Each signed publication has a serial above the site's last one
// (the publication time in seconds, or one more than the last when that is not higher), so a
// publisher re-signs the same content on a schedule before its statements expire.
// With a previous release (signed only), each client file that changed against the file of the same
// name there (in the same database version, else in any) gets a delta where that is smaller than the
// zstd copy.
PublishResult publishSite(const QString &sourceFolder, const QString &siteFolder,
                          const QByteArray &secretKey = QByteArray(), int expiresDays = kDefaultExpiresDays,
                          const PreviousRelease &previous = {});

// Moves the site from the key it is signed with (oldSecretKey) to a new one: a rotation statement
// signed by both is added to the site's chain, the new key starts its own serials, and the current
// release is signed anew by it (its lists stay). Refused when the site is not signed with the old
// key. Returns the new release's serial.
Result<qint64> rotateSiteKey(const QString &siteFolder, const QByteArray &oldSecretKey,
                             const QByteArray &newSecretKey);

// Writes (or replaces) one file of a site as the publisher does: through a new file and a rename, with
// a modification time past the one it replaces (the service's validators are time and size), and its
// compressed copies made anew or removed. A site changed by hand must go through these two, or the
// service goes on serving the old copies.
Status writeSiteFile(const QString &path, const QByteArray &bytes);
void removeSiteFile(const QString &path);

// A new key pair: the secret key into secretKeyFile (a new file, readable by its owner only), the
// public key into publicKeyFile; returns the public key as text, the value updaters pin.
Result<QString> writeKeyPair(const QString &secretKeyFile, const QString &publicKeyFile);
// The secret key of a file writeKeyPair made.
Result<QByteArray> readSecretKey(const QString &secretKeyFile);

// The content hash of a structure entry (32 upper-case hex digits).
QString structureEntryHash(const QString &type, const QString &schema, const QString &before,
                           const QString &main, const QString &after);

// The service's key of a client file: stable for the same version and file name.
QString clientFileKey(const QString &dbVersion, const QString &fileId);
