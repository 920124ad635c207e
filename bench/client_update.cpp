// A client update from the update service through the program's engine: the file check and the
// download and replacement of every listed file. Prints files, bytes, seconds, throughput and how
// much the process's peak memory grew.
//   client_update prepare <site folder> <files> <KiB per file> <version>
//   client_update run <base URL> <CA file> <client folder> <version>
#include "client/ClientUpdater.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "table/AdoXml.h"
#include "util/QuietHost.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <random>
#include <sys/resource.h>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Files of random bytes (so nothing on the way can compress them) and the client list naming them.
int prepare(const QString &site, int files, qint64 kib, const QString &version)
{
    QDir().mkpath(site + QStringLiteral("/files"));
    QDir().mkpath(site + QStringLiteral("/updatelist"));
    MemTable list;
    list.setFields(clientListFields());
    std::mt19937_64 random(42);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    const QDateTime datum(QDate(2024, 3, 1), QTime(10, 15));
    for (int i = 0; i < files; ++i) {
        const QString key = version + QStringLiteral("_f%1").arg(i, 3, 10, QLatin1Char('0'));
        QFile out(site + QStringLiteral("/files/") + key);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (qint64 left = kib * 1024; left > 0; left -= chunk.size()) {
            auto *words = reinterpret_cast<quint64 *>(chunk.data());
            for (qsizetype w = 0; w < chunk.size() / 8; ++w)
                words[w] = random();
            const QByteArray piece = chunk.left(qMin<qint64>(left, chunk.size()));
            out.write(piece);
            md5.addData(piece);
        }
        list.appendRow({QStringLiteral("file%1.bin").arg(i, 3, 10, QLatin1Char('0')), key, datum,
                        QString::fromLatin1(md5.result().toHex().toUpper()), kib * 1024, version});
    }
    list.open();
    QFile document(site + QStringLiteral("/updatelist/") + version + QStringLiteral(".xml"));
    if (!document.open(QIODevice::WriteOnly) || !AdoXml::write(list, &document).error().isEmpty())
        return 1;
    return 0;
}

// The program's client engine on the folder, trusting the service's CA file.
struct Engine
{
    Engine(const QString &baseUrl, const QString &folder, const QString &version)
        : context{baseUrl, version, QDir(folder).absolutePath() + u'/', {}, {}}
    {
    }
    // Trusts the service's CA file; false (said on standard error) when it cannot be read.
    bool trust(const QString &caFile)
    {
        const Status trusted = http.setExtraCaFile(caFile);
        if (!trusted)
            std::fprintf(stderr, "%s\n", qPrintable(trusted.error()));
        return trusted.ok();
    }
    HttpTransport http;
    QuietHost host;
    const UpdateContext context;
    ClientUpdater engine{http, host, context};
};

int run(const QString &baseUrl, const QString &caFile, const QString &folder, const QString &version)
{
    Engine client(baseUrl, folder, version);
    if (!client.trust(caFile))
        return 1;
    ClientUpdater &engine = client.engine;
    QDir().mkpath(folder);
    const double peakBefore = peakMiB();
    QElapsedTimer clock;
    clock.start();
    const Result<ClientCheck> checked = engine.CheckClientFiles();
    const QList<ClientFileRow> rows = checked ? checked->files : QList<ClientFileRow>();
    int replaced = 0;
    engine.UpdateFiles(
        rows,
        [&](qsizetype, const ClientFileResult &result) {
            replaced += result.outcome == FileOutcome::Replaced ? 1 : 0;
            return result.outcome == FileOutcome::Replaced;
        },
        [] { return false; });
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double mib = double(engine.sizeDone()) / (1024.0 * 1024.0);
    std::printf("updater: %d of %lld files, %.0f MiB in %.2f s: %.0f MiB/s; peak memory grew by %.0f MiB\n",
                replaced, static_cast<long long>(rows.size()), mib, seconds, mib / seconds,
                peakMiB() - peakBefore);
    return replaced == rows.size() && !rows.isEmpty() ? 0 : 1;
}

// The client check alone on a folder whose files are all older than the list: every file is hashed.
int check(const QString &baseUrl, const QString &caFile, const QString &folder, const QString &version)
{
    Engine client(baseUrl, folder, version);
    if (!client.trust(caFile))
        return 1;
    ClientUpdater &engine = client.engine;
    QElapsedTimer clock;
    clock.start();
    const Result<ClientCheck> checked = engine.CheckClientFiles();
    std::printf("updater: client check of the folder in %.2f s (%lld files listed, %d cores)\n",
                clock.nsecsElapsed() / 1e9, static_cast<long long>(checked ? checked->files.size() : -1),
                QThread::idealThreadCount());
    return checked ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the programs set themselves up.
    platform::readLocalTimeZoneOnce();
    platform::shareOneHeap();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("prepare"))
        return prepare(args.at(2), args.at(3).toInt(), args.at(4).toLongLong(), args.at(5));
    if (args.size() == 6 && args.at(1) == QLatin1String("run"))
        return run(args.at(2), args.at(3), args.at(4), args.at(5));
    if (args.size() == 6 && args.at(1) == QLatin1String("check"))
        return check(args.at(2), args.at(3), args.at(4), args.at(5));
    std::fprintf(stderr, "usage: client_update prepare <site> <files> <KiB per file> <version>\n"
                         "       client_update run <base URL> <CA file> <client folder> <version>\n"
                         "       client_update check <base URL> <CA file> <client folder> <version>\n");
    return 2;
}
