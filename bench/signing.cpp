// Signed lists: signing and verifying a list document of 50 MB, and what the SHA-256 a signed list
// asks for costs beside the MD5 while a client file downloads (both sums over the same pieces).
//   signing [megabytes]
#include "BestOf.h"
#include "net/ListSignature.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>

int main(int argc, char *argv[])
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    // A list document of that size: rows of the shape the structure list has.
    const QByteArray row =
        "  <z:row ID=\"1037006\" IsDoneOne=\"2024-03-02T08:00:00.250\" "
        "Hash=\"0123456789ABCDEF0123456789ABCDEF\" "
        "fldType=\"T\" sqlSchema=\"m47\" Description=\"Tabelle Pr\xC3\xBC"
        "fmittel\" sqlText=\"create table "
        "Pruefmittel (Nr integer primary key, Name nvarchar(100))&#13;&#10;GO&#13;&#10;\"/>\n";
    QByteArray document;
    document.reserve(megabytes * 1024 * 1024 + row.size());
    while (document.size() < megabytes * 1024 * 1024)
        document += row;

    const signing::KeyPair key = signing::generateKeyPair();
    // What the publisher and the updater do per list: the statement names the list's SHA-256, so
    // signing and taking a list both hash it whole once.
    signing::ListStatement statement;
    statement.serial = 1;
    statement.published = QDateTime::currentDateTimeUtc();
    statement.expires = statement.published.addDays(30);
    QByteArray signature;
    const double signMs = bestOfMs(3, [&] {
        statement.sha256 = signing::sha256Text(document);
        signature = signing::statementDocument(statement, key.secretKey);
    });
    bool valid = false;
    const double verifyMs = bestOfMs(3, [&] {
        const Result<signing::ListStatement> read = signing::readStatement(signature, key.publicKey);
        valid = read && signing::checkStatement(
                            *read, document,
                            {signing::ListKind::Structure, QString(), 1, QDateTime::currentDateTimeUtc()});
    });
    if (!valid) {
        std::fprintf(stderr, "signing: the signature did not verify\n");
        return 1;
    }
    std::printf("list of %lld MB: signed in %.0f ms, verified in %.0f ms (%.0f MB/s)\n",
                static_cast<long long>(megabytes), signMs, verifyMs, double(megabytes) / (verifyMs / 1000));

    // A download's sums: the pieces of 64 KiB the transport hands over, 1 GiB in all.
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (char &c : piece)
        c = char(QRandomGenerator::global()->generate());
    const int pieces = 1024 * 1024 * 1024 / piece.size();
    const double md5Ms = bestOfMs(3, [&] {
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (int i = 0; i < pieces; ++i)
            md5.addData(piece);
        (void)md5.result();
    });
    const double bothMs = bestOfMs(3, [&] {
        QCryptographicHash md5(QCryptographicHash::Md5);
        signing::Sha256 sha;
        for (int i = 0; i < pieces; ++i) {
            md5.addData(piece);
            sha.addData(piece);
        }
        (void)md5.result();
        (void)sha.hexResult();
    });
    std::printf("sums of a 1 GiB download: MD5 %.0f ms (%.0f MiB/s), MD5 + SHA-256 %.0f ms (%.0f MiB/s): "
                "%.2fx the CPU of the MD5 alone\n",
                md5Ms, 1024 / (md5Ms / 1000), bothMs, 1024 / (bothMs / 1000), bothMs / md5Ms);
    return 0;
}
