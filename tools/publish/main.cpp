// neb-publish: builds an update-service site from the maker's source folder, signed when given a key.
//   neb-publish [--sign-key FILE [--expires-days N] [--previous OLD [--delta-level N]]] <source> <site>
//   neb-publish keygen <secret-key-file> <public-key-file>
//   neb-publish rotate-key --old FILE --new FILE <site>
#include "net/ListSignature.h"
#include "publish/Publisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Reads one command line for three jobs and hands the work to the publish functions, keeping only
// argument checks and messages here. The key-pair and key-rotation commands are recognised first
// by argument count and first word, and each returns before the publishing checks. What remains
// must be a source and a site folder, whose options are validated before publishSite runs. Results
// go to stdout and errors to stderr. The exit code is 0 on success, 1 when an operation fails and
// 2 when a check here rejects the arguments.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Builds an update-service site from a source folder.\n"
        "\"neb-publish keygen <secret-key-file> <public-key-file>\" makes a signing key pair.\n"
        "\"neb-publish rotate-key --old <file> --new <file> <site>\" moves a signed site to a new key."));
    parser.addHelpOption();
    const QCommandLineOption signKey(QStringLiteral("sign-key"),
                                     QStringLiteral("Signs every list with the secret key in <file>."),
                                     QStringLiteral("file"));
    parser.addOption(signKey);
    // The default is handed over as text because option values are strings; value() returns it
    // when the option is absent, so the range check below runs on every publish.
    const QCommandLineOption expiresDays(
        QStringLiteral("expires-days"),
        QStringLiteral("Signed statements expire after <days> (default %1); publish again before then.")
            .arg(kDefaultExpiresDays),
        QStringLiteral("days"), QString::number(kDefaultExpiresDays));
    parser.addOption(expiresDays);
    const QCommandLineOption previous(
        QStringLiteral("previous"),
        QStringLiteral("Writes a binary delta of each changed client file against the previous release in "
                       "<folder> (its source folder or its site); signed sites only."),
        QStringLiteral("folder"));
    parser.addOption(previous);
    const QCommandLineOption deltaLevel(
        QStringLiteral("delta-level"),
        QStringLiteral("The zstd level of the deltas, 1 to 19 (default %1).").arg(kDefaultDeltaLevel),
        QStringLiteral("level"), QString::number(kDefaultDeltaLevel));
    parser.addOption(deltaLevel);
    // All commands share one parser, so --old and --new are accepted everywhere but read only by
    // rotate-key.
    const QCommandLineOption oldKey(QStringLiteral("old"),
                                    QStringLiteral("rotate-key: the secret key the site is signed with."),
                                    QStringLiteral("file"));
    const QCommandLineOption newKey(QStringLiteral("new"),
                                    QStringLiteral("rotate-key: the secret key the site moves to."),
                                    QStringLiteral("file"));
    parser.addOption(oldKey);
    parser.addOption(newKey);
    // These two entries only feed the help text. The parser does not enforce them, so the argument
    // counts are checked by hand below.
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("The maker's source folder."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The site folder to write."));
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);
    const QStringList args = parser.positionalArguments();

    if (args.size() == 3 && args.at(0) == QLatin1String("keygen")) {
        const Result<QString> publicKey = writeKeyPair(args.at(1), args.at(2));
        if (!publicKey) {
            std::fprintf(stderr, "neb-publish: %s\n", qPrintable(publicKey.error()));
            return 1;
        }
        std::printf("UpdateServicePublicKey=%s\n", qPrintable(*publicKey));
        return 0;
    }
    // Any two arguments starting with this word land here, so a source folder of that exact name
    // has to be given as ./rotate-key.
    if (args.size() == 2 && args.at(0) == QLatin1String("rotate-key")) {
        if (!parser.isSet(oldKey) || !parser.isSet(newKey)) {
            std::fprintf(stderr, "neb-publish: rotate-key takes --old and --new\n");
            return 2;
        }
        const Result<QByteArray> from = readSecretKey(parser.value(oldKey));
        // A failed first read is copied into the second result, so the single check below reports
        // whichever key failed first, and passing it means both can be dereferenced.
        const Result<QByteArray> to = from ? readSecretKey(parser.value(newKey)) : from;
        if (!to) {
            std::fprintf(stderr, "neb-publish: %s\n", qPrintable(to.error()));
            return 1;
        }
        const Result<qint64> serial = rotateSiteKey(args.at(1), *from, *to);
        if (!serial) {
            std::fprintf(stderr, "neb-publish: %s\n", qPrintable(serial.error()));
            return 1;
        }
        // The public key printed is the last signing::kPublicKeyBytes bytes of the new secret key,
        // so no separate public key file is needed.
        std::printf(
            "key rotated; the release is signed anew by the new key (serial %lld); updaters pinning the "
            "old key follow the rotation, new ones may pin\nUpdateServicePublicKey=%s\n",
            static_cast<long long>(*serial),
            qPrintable(signing::keyText(to->right(signing::kPublicKeyBytes))));
        return 0;
    }
    // showHelp exits with code 2 and does not return, which is why args.at(0) and args.at(1) are
    // valid further down.
    if (args.size() != 2)
        parser.showHelp(2);
    // Stays empty without --sign-key; the summary below takes an empty key to mean an unsigned
    // site.
    QByteArray secretKey;
    if (parser.isSet(signKey)) {
        const Result<QByteArray> key = readSecretKey(parser.value(signKey));
        if (!key) {
            std::fprintf(stderr, "neb-publish: %s\n", qPrintable(key.error()));
            return 1;
        }
        secretKey = *key;
    }
    bool daysOk = false;
    const int days = parser.value(expiresDays).toInt(&daysOk);
    // "30d" fails the conversion, while 0 and 3651 convert but fall outside the range.
    if (!daysOk || days < 1 || days > 3650) {
        std::fprintf(stderr, "neb-publish: --expires-days takes a whole number of days from 1 to 3650\n");
        return 2;
    }
    bool levelOk = false;
    const int level = parser.value(deltaLevel).toInt(&levelOk);
    if (!levelOk || level < 1 || level > 19) {
        std::fprintf(stderr, "neb-publish: --delta-level takes a whole number from 1 to 19\n");
        return 2;
    }
    // Without --previous the folder is an empty string, though the checked level is still passed
    // along.
    const PublishResult r =
        publishSite(args.at(0), args.at(1), secretKey, days, PreviousRelease{parser.value(previous), level});
    if (!r.ok) {
        std::fprintf(stderr, "neb-publish: %s\n", qPrintable(r.error));
        return 1;
    }
    // The quoted 'UTC' is literal text and converts nothing, so r.expires has to be in UTC
    // already.
    const QString signedText = secretKey.isEmpty()
                                   ? QString()
                                   : QStringLiteral(", lists signed (serial %1, expire %2)")
                                         .arg(r.serial)
                                         .arg(r.expires.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
    // Depends on the option and not on the count, so a run with --previous that wrote no deltas
    // still reports 0.
    const QString deltaText = parser.isSet(previous)
                                  ? QStringLiteral(", %1 deltas (%2 bytes for %3 bytes of files)")
                                        .arg(r.deltas)
                                        .arg(r.deltaBytes)
                                        .arg(r.deltaFileBytes)
                                  : QString();
    std::printf("%d structure entries, %lld database versions, %d client files%s%s\n", r.structureEntries,
                static_cast<long long>(r.dbVersions.size()), r.clientFiles, qPrintable(signedText),
                qPrintable(deltaText));
    return 0;
}
