/*
 * Writes and reads signed texts (list statements, releases, deltas, key rotations) with
 * libsodium's Ed25519 signatures. Each text is a block of "name: value" lines followed by its
 * signature lines, which cover exactly the bytes before them, so a writer and its reader must
 * change together. The readers of statements, releases and deltas verify the signature before they
 * parse a field. That proves origin only: checkStatement and checkRelease then compare the result
 * with the clock and the highest serial taken. Rotations carry their own keys, and count only when
 * followKeyChain reaches them from the pinned key.
 */
#include "net/ListSignature.h"

#include "net/UpdateLists.h"

#include <QFile>
#include <QStringList>

#include <iterator>
#include <optional>
#include <utility>

#include <openssl/evp.h>
#include <sodium.h>

namespace signing {

namespace {

// libsodium must be set up once before its first use; it is safe to call again from any thread.
void ready()
{
    // sodium_init returns 0 the first time and 1 when the library is already set up, so both count
    // as success. The static runs it once, even when several threads arrive together.
    static const bool initialised = sodium_init() >= 0;
    Q_ASSERT(initialised);
    Q_UNUSED(initialised);
}

Result<QByteArray> keyFromText(const QString &text, int size, const QString &kind)
{
    // Trimming lets a key read from a file end with a line break. Inside the key, a character that
    // is not base64 ends the decoding with an error; the default mode would skip it and could
    // yield a different key.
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
    // libsodium writes the full key lengths through bare pointers, so both buffers must have their
    // size before the call.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray sign(const QByteArray &document, const QByteArray &secretKey)
{
    ready();
    Q_ASSERT(secretKey.size() == crypto_sign_SECRETKEYBYTES);
    QByteArray signature(crypto_sign_BYTES, '\0');
    // Detached means that only the 64 signature bytes are written and the document is not copied
    // in front of them. Their number is fixed, so the length output is not asked for (nullptr).
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(document.constData()),
                         static_cast<unsigned long long>(document.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

bool verify(const QByteArray &document, const QByteArray &signature, const QByteArray &publicKey)
{
    ready();
    // libsodium takes no lengths for these two and reads a fixed number of bytes (32 and 64).
    // Without this test a short or empty array would be read past its end.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(document.constData()),
                                       static_cast<unsigned long long>(document.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

// --- statements ------------------------------------------------------------------------------------

namespace {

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
    // Qt's ISO parser takes more forms than timeText writes, so the time is written back and
    // compared. "2026-12-14T13:00:00+01:00" parses, but comes back as "2026-12-14T12:00:00Z" and
    // is refused with an invalid QDateTime, which callers test with isValid.
    const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    return when.isValid() && timeText(when) == text ? when.toUTC() : QDateTime();
}

QByteArray statementLines(const ListStatement &s)
{
    // The values must stand in the order of kStatementFields, because the loop pairs the two
    // arrays by index. A structure list has an empty version; its line is still written, as
    // "version: " with nothing behind it, since readStatement expects every field.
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
    // This text is part of what is signed, and readStatement compares against it, so another
    // spelling would make statements already published unreadable.
    return kind == ListKind::Client ? QStringLiteral("client") : QStringLiteral("structure");
}

QString ListStatement::listName() const
{
    return kind == ListKind::Client ? QStringLiteral("the client list of version ") + version
                                    : QStringLiteral("the structure-update list");
}

QByteArray statementDocument(const ListStatement &statement, const QByteArray &secretKey)
{
    // The signature covers these bytes including the last line end, but not the signature line
    // itself.
    const QByteArray lines = statementLines(statement);
    return lines + kSignatureField + ": " + sign(lines, secretKey).toBase64() + '\n';
}

Result<ListStatement> readStatement(const QByteArray &document, const QByteArray &publicKey)
{
    const Failure notOne{QStringLiteral("the signature document is not a signed list statement")};
    const QByteArray marker = QByteArray("\n") + kSignatureField + ": ";
    // The line end at the start of the marker belongs to the signed text, hence left(at + 1)
    // below. For "a\nsignature: X\n", at is 1 and the marker has 12 characters, so lines is "a\n"
    // and the signature text starts at 13.
    const qsizetype at = document.lastIndexOf(marker);
    if (at < 0)
        return notOne;
    const QByteArray lines = document.left(at + 1);
    QByteArray signatureText = document.mid(at + marker.size());
    // One line end after the signature is optional. A second one stays in the text and fails the
    // strict base64 decoding.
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

    // Without dropping the last line end, split would add an empty part and the count would never
    // match.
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
    const bool kindOk =
        values.at(1) == listKindText(ListKind::Structure) || values.at(1) == listKindText(ListKind::Client);
    // An unknown kind becomes Structure here, which is harmless only because kindOk is tested
    // below before s is returned.
    s.kind = values.at(1) == listKindText(ListKind::Client) ? ListKind::Client : ListKind::Structure;
    // The last condition ties version to kind: a structure statement must have none and a client
    // statement must name one. Hashes must be lower case, so that each has one spelling and can be
    // compared as text.
    if (values.at(0) != QLatin1String(kStatementFormat) || !kindOk || !isSha256Text(s.sha256) ||
        s.sha256 != s.sha256.toLower() || !serialOk || s.serial <= 0 || !s.published.isValid() ||
        !s.expires.isValid() || (s.kind == ListKind::Structure) != s.version.isEmpty())
        return notOne;
    return s;
}

namespace {

// Whether a signed text ("statement" or "release") may be taken now: its times against the clock,
// its serial against the highest taken before.
Status checkFreshness(const QString &what, const QDateTime &published, const QDateTime &expires,
                      qint64 serial, qint64 highestSerial, const QDateTime &now)
{
    // The difference is positive once the expiry has passed: 10 for an expiry at 12:00:00 and a
    // clock at 12:00:10. Only a difference above kClockSkewSeconds is refused, so clocks that
    // differ a little do no harm.
    if (expires.secsTo(now) > kClockSkewSeconds)
        return Failure{QStringLiteral("the signed ") + what + QStringLiteral(" expired on ") +
                       expires.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))};
    // A text dated ahead of this PC's clock is refused as an expired one is: a publisher's clock set
    // ahead (or this PC's behind) would otherwise raise the serials taken to one that no honest
    // publication reaches for years.
    if (now.secsTo(published) > kClockSkewSeconds)
        return Failure{QStringLiteral("the signed ") + what +
                       QStringLiteral(" was published in the future (") +
                       published.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) +
                       QStringLiteral("): check this PC's clock or the publisher's")};
    // kRetiredSerial is a marker in place of a real serial. It is tested before the comparison so
    // that the message speaks of the rotated key and not of an older release.
    if (highestSerial == kRetiredSerial)
        return Failure{QStringLiteral("signed by a key that has been rotated out (the publisher signs with a "
                                      "newer key now)")};
    // An equal serial passes, so what was taken last can be taken again: with 7 as the highest, 6
    // is refused while 7 and 8 pass. Nothing is recorded here; raising the highest serial is left
    // to the caller.
    if (serial < highestSerial)
        return Failure{QStringLiteral("older than the release already installed (serial ") +
                       QString::number(serial) + QStringLiteral(", taken before: serial ") +
                       QString::number(highestSerial) + u')'};
    return {};
}

} // namespace

Status checkStatement(const ListStatement &statement, const QByteArray &document,
                      const ListExpectation &expected)
{
    // No signature is checked here, so the statement must come from readStatement. Kind and
    // version come first: a genuine statement for another client version must not vouch for this
    // list.
    if (statement.kind != expected.kind || statement.version != expected.version)
        return Failure{QStringLiteral("the signed statement is for another list (") + statement.listName() +
                       u')'};
    if (statement.sha256 != sha256Text(document))
        return Failure{QStringLiteral("the list differs from the SHA-256 its signed statement names")};
    return checkFreshness(QStringLiteral("statement"), statement.published, statement.expires,
                          statement.serial, expected.highestSerial, expected.now);
}

// --- signed texts of several lines -----------------------------------------------------------------

namespace {

struct SignedText
{
    QByteArray lines; // what was signed, each line with its line end
    // The decoded bytes, in the order of the names given to splitSigned.
    QList<QByteArray> signatures;
};

// The signed lines of a document and the signatures on its last lines, named in that order; nothing
// when the document has not that shape.
std::optional<SignedText> splitSigned(const QByteArray &document, std::initializer_list<const char *> names)
{
    // The last line end may be missing. It is added here because each pass below chops one off.
    QByteArray rest = document.endsWith('\n') ? document : document + '\n';
    SignedText text;
    // Works from the end of the document, so the names are taken last to first. With "a:
    // 1\nsignature: X\n" the chop leaves "a: 1\nsignature: X", at is 4, line becomes "signature:
    // X" and rest "a: 1\n". When no line end is left, at is -1, so line takes the whole rest and
    // rest becomes empty.
    for (auto name = names.end(); name != names.begin();) {
        --name;
        rest.chop(1);
        const qsizetype at = rest.lastIndexOf('\n');
        const QByteArray line = rest.mid(at + 1);
        rest.truncate(at + 1);
        const QByteArray prefix = QByteArray(*name) + ": ";
        if (!line.startsWith(prefix))
            return std::nullopt;
        const QByteArray::FromBase64Result signature =
            QByteArray::fromBase64Encoding(line.mid(prefix.size()), QByteArray::AbortOnBase64DecodingErrors);
        if (!signature || signature.decoded.size() != kSignatureBytes)
            return std::nullopt;
        // Prepending undoes the backward walk, so signatures.at(0) belongs to the first name.
        text.signatures.prepend(signature.decoded);
    }
    // A document of signature lines alone signs nothing. What passes here ends with a line end,
    // which fieldsOf relies on when it chops one character.
    if (rest.isEmpty())
        return std::nullopt;
    text.lines = rest;
    return text;
}

// The "name: value" lines of signed text, in their order; nothing when a line is not one.
std::optional<QList<std::pair<QByteArray, QString>>> fieldsOf(const QByteArray &lines)
{
    QList<std::pair<QByteArray, QString>> fields;
    for (const QByteArray &line : lines.chopped(1).split('\n')) {
        // The first ": " separates, so a value may contain another one but a name cannot. "client
        // 1.2: ab" gives the name "client 1.2" and the value "ab". Position 0 would be an empty
        // name and -1 no separator at all; both are refused, while an empty value is allowed.
        const qsizetype colon = line.indexOf(": ");
        if (colon <= 0)
            return std::nullopt;
        fields.append({line.left(colon), QString::fromUtf8(line.mid(colon + 2))});
    }
    return fields;
}

bool isLowerSha256(const QString &text)
{
    // With one spelling for each hash, plain text comparison is enough, and a hash used as a map
    // key cannot appear twice in different case.
    return isSha256Text(text) && text == text.toLower();
}

// The first line's name tells the kinds of signed text apart: a reader refuses a text of another
// kind even when its signature is valid for the key.
constexpr char kReleaseFormat[] = "neb-release-statement";
constexpr char kRotationFormat[] = "neb-key-rotation";

} // namespace

QString ReleaseStatement::listSha256(ListKind kind, const QString &version) const
{
    // The version is ignored for the structure list. A version the release does not name gives an
    // empty string, which callers must take as "not listed".
    return kind == ListKind::Structure ? structureSha256 : clientSha256.value(version);
}

QByteArray releaseDocument(const ReleaseStatement &release, const QByteArray &secretKey)
{
    // These six lines must keep the order of the fixed array in readRelease. Nothing is checked
    // here: readRelease refuses the result if release.key is not the public half of secretKey, or
    // if a name in the maps fails isPlainServiceName.
    QByteArray lines = QByteArray(kReleaseFormat) + ": 1\nkey: " + release.key.toBase64() +
                       "\nserial: " + QByteArray::number(release.serial) +
                       "\npublished: " + timeText(release.published).toLatin1() +
                       "\nexpires: " + timeText(release.expires).toLatin1() +
                       "\nstructure: " + release.structureSha256.toLatin1() + '\n';
    for (auto it = release.clientSha256.cbegin(); it != release.clientSha256.cend(); ++it)
        lines += "client " + it.key().toUtf8() + ": " + it.value().toLatin1() + '\n';
    for (auto it = release.webLinks.cbegin(); it != release.webLinks.cend(); ++it)
        lines += "weblink " + it.key().toUtf8() + ": " + it.value().toUtf8() + '\n';
    return lines + kSignatureField + ": " + sign(lines, secretKey).toBase64() + '\n';
}

QByteArray releaseSigner(const QByteArray &document)
{
    // The key is only what the document claims, as no signature is checked here. It can help to
    // choose among keys already accepted; readRelease must still verify the document with the
    // chosen one.
    const QByteArray marker = "\nkey: ";
    if (!document.startsWith(QByteArray(kReleaseFormat).append(": ")))
        return {};
    const qsizetype at = document.indexOf(marker);
    // The search starts after the marker's own line end, which would otherwise be found at once.
    // In a document as releaseDocument writes it, at is 24, the key starts at 30 and its 44 base64
    // characters end at 74: 74 - 24 - 6 = 44.
    const qsizetype end = at < 0 ? -1 : document.indexOf('\n', at + 1);
    if (end < 0)
        return {};
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        document.mid(at + marker.size(), end - at - marker.size()), QByteArray::AbortOnBase64DecodingErrors);
    return key && key.decoded.size() == kPublicKeyBytes ? key.decoded : QByteArray();
}

Result<ReleaseStatement> readRelease(const QByteArray &document, const QByteArray &publicKey,
                                     const QString &keyName)
{
    const Failure notOne{QStringLiteral("the release document is not a signed release statement")};
    const std::optional<SignedText> text = splitSigned(document, {kSignatureField});
    if (!text)
        return notOne;
    // The signature first: nothing of an unsigned text is read.
    if (!verify(text->lines, text->signatures.first(), publicKey))
        return Failure{QStringLiteral("the release's signature is not valid for ") + keyName};
    const std::optional<QList<std::pair<QByteArray, QString>>> fields = fieldsOf(text->lines);
    // These lines must come first and in this order; client and weblink lines may follow in any
    // number.
    const char *const fixed[] = {kReleaseFormat, "key", "serial", "published", "expires", "structure"};
    if (!fields || fields->size() < qsizetype(std::size(fixed)))
        return notOne;
    for (size_t i = 0; i < std::size(fixed); ++i)
        if (fields->at(qsizetype(i)).first != fixed[i])
            return notOne;
    ReleaseStatement r;
    bool serialOk = false;
    // This decoding skips characters that are not base64, which does no harm because the result
    // must equal the key that has just verified the text.
    r.key = QByteArray::fromBase64(fields->at(1).second.toLatin1());
    r.serial = fields->at(2).second.toLongLong(&serialOk);
    r.published = timeFromText(fields->at(3).second);
    r.expires = timeFromText(fields->at(4).second);
    r.structureSha256 = fields->at(5).second;
    if (fields->at(0).second != QLatin1String("1") || r.key != publicKey || !serialOk || r.serial <= 0 ||
        !r.published.isValid() || !r.expires.isValid() || !isLowerSha256(r.structureSha256))
        return notOne;
    for (qsizetype i = qsizetype(std::size(fixed)); i < fields->size(); ++i) {
        const QString name = QString::fromUtf8(fields->at(i).first);
        const QString value = fields->at(i).second;
        // Everything after the first space, so "client 1.2" gives "1.2".
        const QString version = name.section(u' ', 1);
        if (!isPlainServiceName(version))
            return notOne;
        // A version listed twice, a client hash of the wrong form and an unknown kind of line all
        // fall through to the last branch and refuse the whole release.
        if (name.startsWith(QLatin1String("client ")) && !r.clientSha256.contains(version) &&
            isLowerSha256(value))
            r.clientSha256.insert(version, value);
        else if (name.startsWith(QLatin1String("weblink ")) && !r.webLinks.contains(version))
            r.webLinks.insert(version, value);
        else
            return notOne;
    }
    return r;
}

namespace {
constexpr char kDeltaFormat[] = "neb-delta-statement";
} // namespace

QByteArray deltaDocument(const DeltaStatement &statement, const QByteArray &secretKey)
{
    QByteArray lines = QByteArray(kDeltaFormat) + ": 1\nkey: " + statement.key.toBase64() +
                       "\nserial: " + QByteArray::number(statement.serial) + '\n';
    // Three values separated by single spaces, which readDeltas splits again; the map's key
    // becomes part of the line's name.
    for (auto it = statement.deltas.cbegin(); it != statement.deltas.cend(); ++it)
        lines += "delta " + it.key().toLatin1() + ": " + it->oldSha256.toLatin1() + ' ' +
                 it->deltaSha256.toLatin1() + ' ' + QByteArray::number(it->size) + '\n';
    return lines + kSignatureField + ": " + sign(lines, secretKey).toBase64() + '\n';
}

Result<DeltaStatement> readDeltas(const QByteArray &document, const QByteArray &publicKey, qint64 serial)
{
    const Failure notOne{QStringLiteral("the delta document is not a signed delta statement")};
    const std::optional<SignedText> text = splitSigned(document, {kSignatureField});
    if (!text)
        return notOne;
    if (!verify(text->lines, text->signatures.first(), publicKey))
        return Failure{QStringLiteral("the delta statement's signature is not valid for the release's key")};
    const std::optional<QList<std::pair<QByteArray, QString>>> fields = fieldsOf(text->lines);
    // Unlike a release, this text has no times of its own. Its serial ties it to one release, so
    // the caller passes the serial of a release that has been checked.
    if (!fields || fields->size() < 3 ||
        fields->at(0) != std::pair{QByteArray(kDeltaFormat), QStringLiteral("1")} ||
        fields->at(1).first != "key" || fields->at(2).first != "serial")
        return notOne;
    DeltaStatement d;
    bool serialOk = false;
    d.key = QByteArray::fromBase64(fields->at(1).second.toLatin1());
    d.serial = fields->at(2).second.toLongLong(&serialOk);
    if (d.key != publicKey || !serialOk)
        return notOne;
    if (d.serial != serial)
        return Failure{QStringLiteral("the delta statement belongs to release %1, not to release %2")
                           .arg(d.serial)
                           .arg(serial)};
    for (qsizetype i = 3; i < fields->size(); ++i) {
        const QByteArray &name = fields->at(i).first;
        const QStringList parts = fields->at(i).second.split(u' ');
        Delta delta;
        bool sizeOk = false;
        // split keeps empty parts, so a doubled space makes four of them. With any count but
        // three, delta stays unfilled and sizeOk false, and the test below refuses the statement.
        if (parts.size() == 3) {
            delta.oldSha256 = parts.at(0);
            delta.deltaSha256 = parts.at(1);
            delta.size = parts.at(2).toLongLong(&sizeOk);
        }
        // 6 is the length of "delta ". The prefix itself is tested only in the next condition; a
        // shorter name just gives an empty text here.
        const QString file = QString::fromLatin1(name.mid(6));
        if (!name.startsWith("delta ") || !isLowerSha256(file) || !isLowerSha256(delta.oldSha256) ||
            !isLowerSha256(delta.deltaSha256) || !sizeOk || delta.size <= 0 || d.deltas.contains(file))
            return notOne;
        d.deltas.insert(file, delta);
    }
    return d;
}

Status checkRelease(const ReleaseStatement &release, qint64 highestSerial, const QDateTime &now)
{
    // Judges times and serial only; the signature must have been verified by readRelease before.
    return checkFreshness(QStringLiteral("release"), release.published, release.expires, release.serial,
                          highestSerial, now);
}

QByteArray rotationDocument(const KeyRotation &rotation, const QByteArray &oldSecretKey,
                            const QByteArray &newSecretKey)
{
    const QByteArray lines = QByteArray(kRotationFormat) + ": 1\nold: " + rotation.oldKey.toBase64() +
                             "\nnew: " + rotation.newKey.toBase64() +
                             "\npublished: " + timeText(rotation.published).toLatin1() + '\n';
    // Both keys sign the same lines: the old one vouches for its successor, and the new one shows
    // that its secret half is held by the publisher of the rotation.
    return lines + "signature-old: " + sign(lines, oldSecretKey).toBase64() +
           "\nsignature-new: " + sign(lines, newSecretKey).toBase64() + '\n';
}

QList<KeyRotation> readRotations(const QByteArray &chainDocument)
{
    // A rotation returned here is only consistent in itself, since anyone can sign one between two
    // keys of their own. Whether it counts is decided by followKeyChain.
    QList<KeyRotation> rotations;
    QByteArray block;
    for (const QByteArray &line : chainDocument.split('\n')) {
        // A first line starts the block afresh, so stray text or a block cut short before it does
        // not spoil the rotation that follows.
        if (line.startsWith(QByteArray(kRotationFormat).append(": ")))
            block.clear();
        // split removed the line end, and the signatures cover it, so it is put back.
        block += line + '\n';
        if (!line.startsWith("signature-new: "))
            continue;
        const std::optional<SignedText> text = splitSigned(block, {"signature-old", "signature-new"});
        block.clear();
        const std::optional<QList<std::pair<QByteArray, QString>>> fields =
            text ? fieldsOf(text->lines) : std::nullopt;
        // A malformed block is skipped and the rest of the chain is still read.
        if (!fields || fields->size() != 4 ||
            fields->at(0) != std::pair{QByteArray(kRotationFormat), QStringLiteral("1")} ||
            fields->at(1).first != "old" || fields->at(2).first != "new" ||
            fields->at(3).first != "published")
            continue;
        KeyRotation rotation{QByteArray::fromBase64(fields->at(1).second.toLatin1()),
                             QByteArray::fromBase64(fields->at(2).second.toLatin1()),
                             timeFromText(fields->at(3).second)};
        // verify refuses keys of the wrong length, so the two decoded keys need no size test of
        // their own. Index 0 is the old key's signature and 1 the new key's, as in the names given
        // to splitSigned.
        if (rotation.published.isValid() && rotation.oldKey != rotation.newKey &&
            verify(text->lines, text->signatures.at(0), rotation.oldKey) &&
            verify(text->lines, text->signatures.at(1), rotation.newKey))
            rotations.append(rotation);
    }
    return rotations;
}

QList<QByteArray> followKeyChain(const QList<KeyRotation> &rotations, const QByteArray &pinnedKey)
{
    // The pinned key comes first and the newest key last. Each pass looks for a rotation away from
    // the last key, so the order in the document does not matter: from A, with B to C listed
    // before A to B, the passes append B, then C, and the third finds nothing. A rotation back to
    // a key already in the list is passed over, so a circle cannot keep the loop running.
    QList<QByteArray> keys{pinnedKey};
    for (bool moved = true; moved;) {
        moved = false;
        for (const KeyRotation &r : rotations)
            if (r.oldKey == keys.last() && !keys.contains(r.newKey)) {
                keys.append(r.newKey);
                moved = true;
                break;
            }
    }
    return keys;
}

QString sha256Text(const QByteArray &bytes)
{
    Sha256 sha;
    sha.addData(bytes);
    return sha.hexResult();
}

QString keyText(const QByteArray &key)
{
    // The same base64 form that publicKeyFromText reads back.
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
    // Copies the stored public half, the last 32 of the 64 bytes, and computes nothing.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<const unsigned char *>(key->constData()));
    ready();
    // The first 32 bytes are the seed from which the whole pair can be computed again. If the
    // public key derived from it differs from the stored half, one of the two is damaged.
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    crypto_sign_ed25519_sk_to_seed(reinterpret_cast<unsigned char *>(seed.data()),
                                   reinterpret_cast<const unsigned char *>(key->constData()));
    QByteArray derivedPublic(crypto_sign_PUBLICKEYBYTES, '\0'),
        derivedSecret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(derivedPublic.data()),
                             reinterpret_cast<unsigned char *>(derivedSecret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    // sodium_memzero is used because a compiler may drop an ordinary clearing of memory that is
    // not read again. The returned key still holds the secret and is the caller's to protect.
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
    // Both cases are accepted; where one spelling matters, callers also compare with toLower.
    // Plain ranges are used because QChar::isDigit would accept digits of other scripts too.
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
    // An empty string stands for a file that could not be opened or read to its end, so callers
    // must tell it from a hash before they compare.
    return sha.addData(&file) ? sha.hexResult() : QString();
}

} // namespace signing
