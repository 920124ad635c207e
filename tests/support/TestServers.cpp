/*
 * Finds loopback ports for server processes, ties those processes to the test's life and waits
 * until they listen.
 */
#include "TestServers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // The port is free only for now: start the server soon.
    return probe.serverPort(); // closed again when probe goes
}

void endWithTest(QProcess &process)
{
#ifdef Q_OS_LINUX
    // Runs in the child before the program starts; the setting survives exec.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(process);
#endif
}

bool waitForLoopbackPort(const QProcess &process, quint16 port)
{
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(25);
    }
    return false;
}
