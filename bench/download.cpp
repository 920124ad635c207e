// Downloads one file from the update service through the program's HTTP client and prints the
// throughput and how much the process's peak memory grew, against the file's size.
//   download <base URL> <CA file> <file key> [rounds]
#include "net/HttpTransport.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char **argv)
{
    // As the programs set themselves up.
    platform::readLocalTimeZoneOnce();
    platform::shareOneHeap();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s <base URL> <CA file> <file key> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = args.size() > 4 ? args.at(4).toInt() : 3;
    HttpTransport http;
    if (const Status trusted = http.setExtraCaFile(args.at(2)); !trusted) {
        std::fprintf(stderr, "%s\n", qPrintable(trusted.error()));
        return 1;
    }
    // The body is held in memory as a list's is, so the limit must take the whole file.
    http.setMaxBodyBytes(qint64(1) << 40);
    qint64 events = 0;
    QObject::connect(&http, &HttpTransport::work, &app, [&] { ++events; });

    const double before = peakMiB();
    double best = 1e9;
    qint64 size = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const HttpResponse r = http.get(clientFileUrl(args.at(1), args.at(3)));
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
            return 1;
        }
        size = r.body.size();
        best = std::min(best, seconds);
    }
    const double sizeMiB = double(size) / (1024.0 * 1024.0);
    std::printf("file: %.0f MiB, best of %d: %.2f s (%.0f MiB/s), %lld progress events per download\n",
                sizeMiB, rounds, best, sizeMiB / best, events / rounds);
    std::printf("peak memory grew by %.0f MiB = %.2f x the file's size\n", peakMiB() - before,
                (peakMiB() - before) / sizeMiB);
    return 0;
}
