/*
 * Signs documents with Ed25519 through libsodium, checks such signatures, and turns keys into
 * base64 text and back. The public and secret key readers share one strict decoder, and the secret
 * key reader then also proves that the two halves of the key match. A signature travels as base64
 * with a line break, which the check trims off before it decodes. Malformed keys and signatures
 * come back as a failure or false, while signing expects a secret key of the right size from its
 * caller.
 */
#include "client/ListSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <sodium.h>

namespace signing {

namespace {

// libsodium must be set up once before its first use; it is safe to call again from any thread.
void ready()
{
    // The static makes this run once, even when several threads arrive together. sodium_init
    // returns 1 when the library is already set up, so only a negative value is a failure.
    static const bool initialised = sodium_init() >= 0;
    Q_ASSERT(initialised);
    Q_UNUSED(initialised);
}

Result<QByteArray> keyFromText(const QString &text, int size, const QString &kind)
{
    // Without the abort option Qt skips characters that are not base64, and a mistyped key could
    // still decode. toLatin1 turns characters outside Latin-1 into "?", which is refused here as
    // well.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return Failure{QStringLiteral("not an Ed25519 ") + kind + QStringLiteral(" key (") +
                       QString::number(size) + QStringLiteral(" bytes in base64)")};
    return decoded.decoded;
}

} // namespace

KeyPair generateKeyPair()
{
    ready();
    KeyPair pair;
    // libsodium writes fixed lengths through bare pointers, so both arrays need their full size
    // before the call.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray sign(const QByteArray &document, const QByteArray &secretKey)
{
    ready();
    // The caller must pass a full 64-byte key: libsodium is given no length for it and reads that
    // many bytes.
    Q_ASSERT(secretKey.size() == crypto_sign_SECRETKEYBYTES);
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(document.constData()),
                         static_cast<unsigned long long>(document.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

QByteArray signatureDocument(const QByteArray &document, const QByteArray &secretKey)
{
    // 64 signature bytes give 88 base64 characters, so the document is 89 bytes with its line
    // break.
    return sign(document, secretKey).toBase64() + '\n';
}

bool verify(const QByteArray &document, const QByteArray &signatureDocument, const QByteArray &publicKey)
{
    ready();
    // The sizes of key and signature are checked first because libsodium takes both without a
    // length.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QByteArray::FromBase64Result signature =
        QByteArray::fromBase64Encoding(signatureDocument.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(document.constData()),
                                       static_cast<unsigned long long>(document.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

QString keyText(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

Result<QByteArray> publicKeyFromText(const QString &text)
{
    return keyFromText(text, crypto_sign_PUBLICKEYBYTES, QStringLiteral("public"));
}

Result<QByteArray> secretKeyFromText(const QString &text)
{
    Result<QByteArray> key = keyFromText(text, crypto_sign_SECRETKEYBYTES, QStringLiteral("secret"));
    if (!key)
        return key;
    // The second half of a secret key is its public key; a damaged file shows here.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<const unsigned char *>(key->constData()));
    ready();
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    // A secret key is a 32-byte seed followed by the public key. Deriving the pair again from the
    // seed gives the public key that belongs to it, to compare with the stored half.
    crypto_sign_ed25519_sk_to_seed(reinterpret_cast<unsigned char *>(seed.data()),
                                   reinterpret_cast<const unsigned char *>(key->constData()));
    QByteArray derivedPublic(crypto_sign_PUBLICKEYBYTES, '\0'),
        derivedSecret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(derivedPublic.data()),
                             reinterpret_cast<unsigned char *>(derivedSecret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    // Both buffers hold secret material and are wiped before either return. sodium_memzero is used
    // because a compiler may drop a plain memset on memory that is not read again.
    sodium_memzero(seed.data(), size_t(seed.size()));
    sodium_memzero(derivedSecret.data(), size_t(derivedSecret.size()));
    if (derivedPublic != publicKey)
        return Failure{QStringLiteral("not an Ed25519 secret key (its halves do not belong together)")};
    return key;
}

bool isSha256Text(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    Sha256 sha;
    // A read that fails midway also gives empty text, so a caller must not take empty for a
    // digest.
    return sha.addData(&file) ? sha.hexResult() : QString();
}

} // namespace signing
