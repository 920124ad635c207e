// Ed25519 signatures of what the update service publishes. The publisher signs each list document
// with its secret key; the updater, given the publisher's public key, takes a list only with a valid
// signature of its exact bytes, and a client file only when its SHA-256 is the one the signed list
// names.
//
// Texts: a key is its bytes in base64 (public: 32 bytes, secret: 64 bytes); a signature document is
// the 64 signature bytes in base64 on one line.
#pragma once

#include "util/Digest.h"
#include "util/Result.h"

#include <QByteArray>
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
// The signature document the service serves next to a list.
QByteArray signatureDocument(const QByteArray &document, const QByteArray &secretKey);

// Whether the signature document holds a valid signature of the document by the key.
bool verify(const QByteArray &document, const QByteArray &signatureDocument, const QByteArray &publicKey);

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
