#include "Digest.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <openssl/evp.h>

struct Digest::Context
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
};

Digest::Digest(Algorithm algorithm) : FContext(new Context)
{
    const EVP_MD *type = algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256();
    const bool started = FContext->md && EVP_DigestInit_ex(FContext->md, type, nullptr) == 1;
    Q_ASSERT(started);
    Q_UNUSED(started);
}

Digest::~Digest()
{
    EVP_MD_CTX_free(FContext->md);
    delete FContext;
}

void Digest::addData(const char *data, qint64 size)
{
    EVP_DigestUpdate(FContext->md, data, size_t(size));
}

bool Digest::addData(QIODevice *device)
{
    // Left uninitialized because only the n bytes just read are passed on.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device->read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        addData(buffer.constData(), n);
    }
}

QByteArray Digest::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The real length comes back here: 16 bytes for MD5, 32 for SHA-256. A failure gives an empty
    // array.
    if (EVP_DigestFinal_ex(FContext->md, digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QString FileMD5Hex(const QString &fileName, const QString &fallback)
{
    if (!QFileInfo::exists(fileName))
        return fallback;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fallback + QStringLiteral(": ") + file.errorString();
    Digest md5(Digest::Algorithm::Md5);
    if (!md5.addData(&file))
        return fallback + QStringLiteral(": ") + file.errorString();
    return md5.hexResult().toUpper();
}
