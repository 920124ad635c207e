// Prepares a client folder whose files wait in the swap batch, and checks it after the batch ran:
//   swap_batch prepare <folder> <name>...   old files, their ".upd" downloads and "_update.bat"
//   swap_batch verify <folder> <name>...    every file replaced, the old one kept as ".bak"
#include "client/ClientFileNames.h"
#include "client/ClientUpdater.h"
#include "net/HttpTransport.h"
#include "util/QuietHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString folder = QDir(args.at(2)).absolutePath() + u'/';
    const QStringList names = args.mid(3);
    if (args.at(1) == QLatin1String("prepare")) {
        HttpTransport http;
        QuietHost host;
        const UpdateContext context{QString(), QString(), folder, {}, {}};
        ClientUpdater engine(http, host, context);
        engine.InitUpdateBatch();
        for (const QString &name : names) {
            if (!RefusedClientFileName(name).isEmpty()) {
                std::fprintf(stderr, "refused: %s\n", qPrintable(name));
                return 1;
            }
            const QString path = ClientFilePath(folder, name);
            if (!put(path, "old " + name.toUtf8()) ||
                !put(path + QStringLiteral(".upd"), "new " + name.toUtf8()))
                return 1;
            engine.AddFileToUpdateBatch(name);
        }
        // The batch waits for a key before it starts and after every file; the answers come from stdin.
        if (const Status saved = engine.SaveUpdateBatch(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
            return 1;
        }
        return 0;
    }
    int failures = 0;
    for (const QString &name : names) {
        const QString path = ClientFilePath(folder, name);
        const bool replaced = content(path) == "new " + name.toUtf8();
        const bool kept = content(path + QStringLiteral(".bak")) == "old " + name.toUtf8();
        std::printf("%s %s\n", replaced && kept ? "ok  " : "FAIL", qPrintable(name));
        failures += replaced && kept ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
