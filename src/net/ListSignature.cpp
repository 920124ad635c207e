/*
 * Signs and checks small text statements that vouch for a list document, using Ed25519 from
 * libsodium and SHA-256. On the signing side, statementDocument turns a ListStatement into fixed
 * lines, signs exactly those bytes and appends the signature as a last line. On the reading side,
 * readStatement verifies the signature before it parses anything, and checkStatement then ties the
 * parsed statement to the wanted list, its bytes, the clock and the last serial taken. Keys travel
 * as base64 text and are checked for length on the way in.
 */
#include "net/ListSignature.h"

#include <QFile>
#include <QStringList>

#include <iterator>

#include <openssl/evp.h>
#include <sodium.h>

namespace signing {

namespace {

// libsodium must be set up once before its first use; it is safe to call again from any thread.
void ready()
{
    // A function-local static is initialised once even when threads race here. sodium_init returns
    // 1 when the library was already set up, so only a negative result is a failure.
    static const bool initialised = sodium_init() >= 0;
    Q_ASSERT(initialised);
    Q_UNUSED(initialised);
}

// Trimming lets a key file end in a newline. Any other character outside base64 aborts the
// decoding, and the decoded length must match exactly: a 32-byte key is 44 characters of text.
Result<QByteArray> keyFromText(const QString &text, int size, const QString &kind)
{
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
    // libsodium writes through the raw pointers, so both arrays need their full size before the
    // call.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray sign(const QByteArray &document, const QByteArray &secretKey)
{
    ready();
    // The signing call reads this many bytes from the pointer whatever the array holds, so the
    // caller must pass a full-length key, such as one from secretKeyFromText.
    Q_ASSERT(secretKey.size() == crypto_sign_SECRETKEYBYTES);
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(document.constData()),
                         static_cast<unsigned long long>(document.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

bool verify(const QByteArray &document, const QByteArray &signature, const QByteArray &publicKey)
{
    ready();
    // libsodium takes no length for the key or the signature and reads fixed sizes, so a short
    // array must be turned away before the call. A wrong length counts as an invalid signature.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(document.constData()),
                                       static_cast<unsigned long long>(document.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

// --- statements ------------------------------------------------------------------------------------

namespace {

// readStatement refuses any other value, so changing this makes statements written earlier
// unreadable.
constexpr char kStatementFormat[] = "1";
// The names of a statement's lines, in their order; the signature line follows them.
const char *const kStatementFields[] = {"neb-list-statement", "kind",   "version", "sha256", "serial",
                                        "published",          "expires"};
constexpr char kSignatureField[] = "signature";

QString timeText(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODate); // "2026-12-14T12:00:00Z"
}

// Only the form timeText writes: UTC, whole seconds.
QDateTime timeFromText(const QString &text)
{
    const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    return when.isValid() && timeText(when) == text ? when.toUTC() : QDateTime();
}

// The values stand in the order of kStatementFields, and readStatement picks them by the same
// positions; a new field has to be added in all three places. These are the exact bytes that get
// signed, so any change of spacing or order invalidates existing signatures.
QByteArray statementLines(const ListStatement &s)
{
    const QString values[] = {QString::fromLatin1(kStatementFormat),
                              listKindText(s.kind),
                              s.version,
                              s.sha256,
                              QString::number(s.serial),
                              timeText(s.published),
                              timeText(s.expires)};
    QByteArray lines;
    for (size_t i = 0; i < std::size(kStatementFields); ++i)
        lines += QByteArray(kStatementFields[i]) + ": " + values[i].toUtf8() + '\n';
    return lines;
}

} // namespace

QString listKindText(ListKind kind)
{
    return kind == ListKind::Client ? QStringLiteral("client") : QStringLiteral("structure");
}

QString ListStatement::listName() const
{
    return kind == ListKind::Client ? QStringLiteral("the client list of version ") + version
                                    : QStringLiteral("the structure-update list");
}

QByteArray statementDocument(const ListStatement &statement, const QByteArray &secretKey)
{
    const QByteArray lines = statementLines(statement);
    return lines + kSignatureField + ": " + sign(lines, secretKey).toBase64() + '\n';
}

// The last marker is taken, so everything before it is covered by the signature. All malformed
// input gets the same error; only a signature that fails verification has its own.
Result<ListStatement> readStatement(const QByteArray &document, const QByteArray &publicKey)
{
    const Failure notOne{QStringLiteral("the signature document is not a signed list statement")};
    const QByteArray marker = QByteArray("\n") + kSignatureField + ": ";
    const qsizetype at = document.lastIndexOf(marker);
    if (at < 0)
        return notOne;
    // The newline that starts the marker also ends the last signed line, so it is kept: the bytes
    // must equal what statementLines produced.
    const QByteArray lines = document.left(at + 1);
    QByteArray signatureText = document.mid(at + marker.size());
    // One final newline is accepted; anything more stays in the text and makes the strict base64
    // decoding fail.
    if (signatureText.endsWith('\n'))
        signatureText.chop(1);
    const QByteArray::FromBase64Result signature =
        QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != kSignatureBytes)
        return notOne;
    // The signature first: nothing of an unsigned text is read.
    if (!verify(lines, signature.decoded, publicKey))
        return Failure{
            QStringLiteral("the signature is not valid for the pinned key (\"UpdateServicePublicKey\")")};

    // Without dropping the final newline, split would give an eighth, empty part. A version
    // containing a line break also changes the count and is refused.
    const QList<QByteArray> parts = lines.chopped(1).split('\n');
    if (parts.size() != qsizetype(std::size(kStatementFields)))
        return notOne;
    QStringList values;
    for (size_t i = 0; i < std::size(kStatementFields); ++i) {
        const QByteArray prefix = QByteArray(kStatementFields[i]) + ": ";
        if (!parts.at(qsizetype(i)).startsWith(prefix))
            return notOne;
        values << QString::fromUtf8(parts.at(qsizetype(i)).mid(prefix.size()));
    }
    ListStatement s;
    bool serialOk = false;
    s.version = values.at(2);
    s.sha256 = values.at(3);
    s.serial = values.at(4).toLongLong(&serialOk);
    s.published = timeFromText(values.at(5));
    s.expires = timeFromText(values.at(6));
    // Checked separately because the choice below turns every text other than "client" into
    // Structure.
    const bool kindOk =
        values.at(1) == listKindText(ListKind::Structure) || values.at(1) == listKindText(ListKind::Client);
    s.kind = values.at(1) == listKindText(ListKind::Client) ? ListKind::Client : ListKind::Structure;
    // The last condition demands a version for a client list and none for a structure list:
    // Structure with "1.2" gives true != false and is refused. Lower case is required because
    // checkStatement compares the hash as plain text.
    if (values.at(0) != QLatin1String(kStatementFormat) || !kindOk || !isSha256Text(s.sha256) ||
        s.sha256 != s.sha256.toLower() || !serialOk || s.serial <= 0 || !s.published.isValid() ||
        !s.expires.isValid() || (s.kind == ListKind::Structure) != s.version.isEmpty())
        return notOne;
    return s;
}

// Checks no signature itself, so the statement must come from readStatement. Here document is the
// list, not the signature document.
Status checkStatement(const ListStatement &statement, const QByteArray &document,
                      const ListExpectation &expected)
{
    // One key can sign statements for several lists, so a valid signature alone does not show that
    // this is the list asked for.
    if (statement.kind != expected.kind || statement.version != expected.version)
        return Failure{QStringLiteral("the signed statement is for another list (") + statement.listName() +
                       u')'};
    if (statement.sha256 != sha256Text(document))
        return Failure{QStringLiteral("the list differs from the SHA-256 its signed statement names")};
    // Positive once now is past the expiry. With a tolerance of 300 seconds, a statement that
    // expired 300 seconds ago still passes and one of 301 does not.
    if (statement.expires.secsTo(expected.now) > kClockSkewSeconds)
        return Failure{QStringLiteral("the signed statement expired on ") +
                       statement.expires.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))};
    // A statement dated ahead of this PC's clock is refused as an expired one is: a publisher's clock
    // set ahead (or this PC's behind) would otherwise raise the serials taken to one that no honest
    // publication reaches for years.
    if (expected.now.secsTo(statement.published) > kClockSkewSeconds)
        return Failure{QStringLiteral("the signed statement was published in the future (") +
                       statement.published.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) +
                       QStringLiteral("): check this PC's clock or the publisher's")};
    // An equal serial passes, so the release already installed can be taken again.
    if (statement.serial < expected.highestSerial)
        return Failure{QStringLiteral("older than the release already installed (serial ") +
                       QString::number(statement.serial) + QStringLiteral(", taken before: serial ") +
                       QString::number(expected.highestSerial) + u')'};
    return {};
}

QString sha256Text(const QByteArray &bytes)
{
    Sha256 sha;
    sha.addData(bytes);
    return sha.hexResult();
}

QString keyText(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

// Checks only encoding and length; a different key of the right size shows up later, when verify
// fails.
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
    // The first half is the seed, from which the whole pair can be rebuilt. Damage in the seed
    // changes the derived public key, damage in the second half changes the stored one, and either
    // way the comparison below fails.
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    crypto_sign_ed25519_sk_to_seed(reinterpret_cast<unsigned char *>(seed.data()),
                                   reinterpret_cast<const unsigned char *>(key->constData()));
    QByteArray derivedPublic(crypto_sign_PUBLICKEYBYTES, '\0'),
        derivedSecret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(derivedPublic.data()),
                             reinterpret_cast<unsigned char *>(derivedSecret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    // Both temporaries hold secret material and are wiped before their memory is released; the
    // derived public key needs no wiping.
    sodium_memzero(seed.data(), size_t(seed.size()));
    sodium_memzero(derivedSecret.data(), size_t(derivedSecret.size()));
    if (derivedPublic != publicKey)
        return Failure{QStringLiteral("not an Ed25519 secret key (its halves do not belong together)")};
    return key;
}

// Accepts both letter cases. The explicit ASCII ranges keep out digits of other scripts.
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

// An empty result means the file could not be opened or read, so callers must not treat it as a
// hash.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    Sha256 sha;
    return sha.addData(&file) ? sha.hexResult() : QString();
}

} // namespace signing
