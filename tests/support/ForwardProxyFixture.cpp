/*
 * Runs tinyproxy as a child process: start() writes its configuration into the fixture's temporary
 * folder, launches it on a free port and reports success only once that port accepts connections.
 * The proxy logs into the same folder, where log() reads it back. The destructor ends the process
 * before the members go, so the folder outlives it.
 */
#include "ForwardProxyFixture.h"

#include "TestFiles.h"
#include "TestServers.h"

#include <QStandardPaths>

ForwardProxyFixture::~ForwardProxyFixture()
{
    if (FProxy.state() != QProcess::NotRunning) {
        FProxy.terminate();
        if (!FProxy.waitForFinished(5000))
            FProxy.kill();
        // Collects the process after a kill; after a normal end it returns at once.
        FProxy.waitForFinished(5000);
    }
}

bool ForwardProxyFixture::start(QString *error, const QString &user, const QString &password)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty()) {
        *error = QStringLiteral("tinyproxy is not installed");
        return false;
    }
    FPort = freeLoopbackPort();
    // No "ConnectPort" line: tunnels to every port are allowed, so the service's port works.
    const QString conf = FDir.filePath(QStringLiteral("tinyproxy.conf"));
    writeFile(conf,
              QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2\"\nLogLevel Connect\n"
                             "MaxClients 20\nAllow 127.0.0.1\n%3")
                  .arg(FPort)
                  .arg(FDir.filePath(QStringLiteral("tinyproxy.log")),
                       user.isEmpty() ? QString() : QStringLiteral("BasicAuth %1 %2\n").arg(user, password))
                  .toUtf8());
    FProxy.setProcessChannelMode(QProcess::MergedChannels);
    // Must precede start(), as it sets what the child does while it is launched.
    endWithTest(FProxy);
    // With -d tinyproxy stays in the foreground; as a daemon it would leave FProxy, and the
    // fixture could not stop it.
    FProxy.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    if (!FProxy.waitForStarted(10000)) {
        *error = QStringLiteral("tinyproxy did not start: ") + FProxy.errorString();
        return false;
    }
    if (waitForLoopbackPort(FProxy, FPort))
        return true;
    *error = QStringLiteral("tinyproxy does not answer: ") + QString::fromLocal8Bit(FProxy.readAll());
    return false;
}

QString ForwardProxyFixture::log() const
{
    return QString::fromUtf8(readFile(FDir.filePath(QStringLiteral("tinyproxy.log"))));
}
