// Ed25519 signatures of what the update service publishes. For each list document the publisher signs
// a small statement: which list it is (kind, and the database version of a client list), the list's
// SHA-256, a serial number that only grows, and when it was published and expires. The updater, given
// the publisher's public key, takes a list only when such a statement verifies and vouches for that
// list's bytes, is not expired and is not older than what it took before; and a client file only when
// its SHA-256 is the one the signed list names.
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
#include <QString>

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
