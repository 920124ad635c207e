// Ed25519 signatures of what the update service publishes. The updater takes the lists of a
// publication only through its signed release statement (below): it names every list's SHA-256, a
// serial number that only grows, and when it was published and expires. The updater, given the
// publisher's public key (or a key that key was rotated to), takes a list only when the release
// verifies, names that list's bytes, is not expired and is not older than what it took before; and a
// client file only when its SHA-256 is the one the signed list names.
//
// Beside it the publisher still signs each list on its own (a list statement): updaters from before
// the release statement read those, and they name the list's SHA-256 with the same serial and times.
//
// Texts: a key is its bytes in base64 (public: 32 bytes, secret: 64 bytes). A statement document is
// seven lines "name: value" in a fixed order, then "signature: " and the 64 signature bytes of the
// seven lines (with their line ends) in base64:
//
//     neb-list-statement: 1
//     kind: client
//     version: 5.1
//     sha256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//     serial: 1765713600
//     published: 2026-12-14T12:00:00Z
//     expires: 2027-01-13T12:00:00Z
//     signature: ...
#pragma once

#include "util/Digest.h"
#include "util/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <limits>

namespace signing {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

// A new random key pair.
KeyPair generateKeyPair();

// The detached signature of the document (kSignatureBytes).
QByteArray sign(const QByteArray &document, const QByteArray &secretKey);
// Whether the signature is a valid one of the document by the key.
bool verify(const QByteArray &document, const QByteArray &signature, const QByteArray &publicKey);

enum class ListKind
{
    Structure,
    Client
};
// "structure" or "client", as a statement names it.
QString listKindText(ListKind kind);

// What the publisher says of one list document.
struct ListStatement
{
    ListKind kind = ListKind::Structure;
    QString version;     // the database version of a client list; empty for the structure list
    QString sha256;      // the list document's SHA-256, 64 lower-case hex digits
    qint64 serial = 0;   // above 0; grows with every publication of the site
    QDateTime published; // UTC, whole seconds
    QDateTime expires;   // UTC, whole seconds

    // "the client list of version 5.1", "the structure-update list"
    QString listName() const;
};

// The statement document the service serves for a list (its request with "sig=1").
QByteArray statementDocument(const ListStatement &statement, const QByteArray &secretKey);
// The statement a document holds, when it is one and its signature is valid for the key; a failure
// says which of the two it is not.
Result<ListStatement> readStatement(const QByteArray &document, const QByteArray &publicKey);

// --- releases ------------------------------------------------------------------------------------
//
// One publication as a whole: the publisher signs one release statement naming the SHA-256 of every
// list it published and each version's release-notes link, so that no list of one publication is
// taken beside a list of another. The document is "name: value" lines, then "signature: ":
//
//     neb-release-statement: 1
//     key: <the signing public key, base64>
//     serial: 1765713600
//     published: 2026-12-14T12:00:00Z
//     expires: 2027-01-13T12:00:00Z
//     structure: <SHA-256 of the structure-update list>
//     client 5.1: <SHA-256 of the client list of version 5.1>   (one line per version)
//     weblink 5.1: <the release-notes link of version 5.1>      (one line per version; may be empty)
//     signature: ...
struct ReleaseStatement
{
    QByteArray key; // the public key that signed it
    qint64 serial = 0;
    QDateTime published; // UTC, whole seconds
    QDateTime expires;
    QString structureSha256;
    QMap<QString, QString> clientSha256; // by database version
    QMap<QString, QString> webLinks;     // by database version

    // The SHA-256 the release names for a list; empty when it publishes no such list.
    QString listSha256(ListKind kind, const QString &version) const;
};

QByteArray releaseDocument(const ReleaseStatement &release, const QByteArray &secretKey);
// The key a release document says signed it, read before anything else of it: the updater needs it
// to know which key to verify it with. Empty when the document names none.
QByteArray releaseSigner(const QByteArray &document);
// The release a document holds, when it is one and its signature is valid for the key.
// keyName says in a failure which key that is ("the pinned key (...)").
Result<ReleaseStatement> readRelease(const QByteArray &document, const QByteArray &publicKey,
                                     const QString &keyName);
// Whether the release may be taken now: not expired, not published in the future, and not older than
// the highest serial taken before under its key (kRetiredSerial: the key has been rotated out).
Status checkRelease(const ReleaseStatement &release, qint64 highestSerial, const QDateTime &now);
// The mark of a key that has been rotated out: nothing it signs is taken again.
inline constexpr qint64 kRetiredSerial = std::numeric_limits<qint64>::max();

// --- deltas ----------------------------------------------------------------------------------------
//
// The binary deltas of a publication: for a client file that changed, a zstd "patch-from" delta
// against the file of the release before. They are named by a statement of their own that the key of
// the release signs and that names the release's serial (updaters from before the deltas read the
// release statement strictly and would refuse one with lines they do not know):
//
//     neb-delta-statement: 1
//     key: <the signing public key, base64>
//     serial: <the serial of the release it belongs to>
//     delta <SHA-256 of the new file>: <SHA-256 of the old file> <SHA-256 of the delta> <bytes of the delta>
//     signature: ...
struct Delta
{
    QString oldSha256;   // the file the delta applies to
    QString deltaSha256; // the delta's own bytes
    qint64 size = 0;     // of the delta
};
struct DeltaStatement
{
    QByteArray key;
    qint64 serial = 0;
    QMap<QString, Delta> deltas; // by the SHA-256 of the file they produce
};
QByteArray deltaDocument(const DeltaStatement &statement, const QByteArray &secretKey);
// The deltas a document names, when it is a delta statement signed by the key for the release with
// that serial; a failure says why none of them may be used.
Result<DeltaStatement> readDeltas(const QByteArray &document, const QByteArray &publicKey, qint64 serial);

// --- key rotation ----------------------------------------------------------------------------------
//
// The publisher moves to a new key by a rotation statement that both keys sign: the old one hands
// over, the new one accepts. The site keeps the chain of them, oldest first, one after the other:
//
//     neb-key-rotation: 1
//     old: <public key, base64>
//     new: <public key, base64>
//     published: 2026-12-14T12:00:00Z
//     signature-old: ...
//     signature-new: ...
struct KeyRotation
{
    QByteArray oldKey;
    QByteArray newKey;
    QDateTime published;
};
QByteArray rotationDocument(const KeyRotation &rotation, const QByteArray &oldSecretKey,
                            const QByteArray &newSecretKey);
// The rotations of a chain document whose two signatures are valid, in their order; the rest is
// passed over (a forged link leads nowhere).
QList<KeyRotation> readRotations(const QByteArray &chainDocument);
// The keys from the pinned key along the valid rotations, the pinned key first and the current key
// last (never a key twice).
QList<QByteArray> followKeyChain(const QList<KeyRotation> &rotations, const QByteArray &pinnedKey);

// What the updater expects of the statement of the list it asked for.
struct ListExpectation
{
    ListKind kind = ListKind::Structure;
    QString version;
    qint64 highestSerial = 0; // the highest serial taken before for this list; 0: none
    QDateTime now;
};
// How far a statement's expiry may lie behind the updater's clock: clocks of clients drift.
inline constexpr int kClockSkewSeconds = 5 * 60;
// Whether the statement vouches for the list document as expected: the list asked for, its bytes,
// not expired, not older than the release taken before. A failure names the reason.
Status checkStatement(const ListStatement &statement, const QByteArray &document,
                      const ListExpectation &expected);
// The SHA-256 of bytes in the statement's form.
QString sha256Text(const QByteArray &bytes);

// A key as text, and back; the reader refuses text that is not a key of that kind.
QString keyText(const QByteArray &key);
Result<QByteArray> publicKeyFromText(const QString &text);
Result<QByteArray> secretKeyFromText(const QString &text);

// The SHA-256 of a file's bytes as the client list names it: 64 hex digits (the publisher writes
// lower case).
bool isSha256Text(const QString &text);
// The SHA-256 of a file in that form; empty when it cannot be read.
QString fileSha256(const QString &path);

// A SHA-256 computed piece by piece, through the CPU's SHA instructions where it has them (about eight
// times the speed of a portable implementation, so it keeps pace with a fast download).
class Sha256 : public Digest
{
public:
    Sha256() : Digest(Algorithm::Sha256) {}
};

} // namespace signing
