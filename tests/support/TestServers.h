// Helpers for the server processes tests start on loopback.
#pragma once

#include <QProcess>

// A loopback port nobody listens on right now.
quint16 freeLoopbackPort();

// Makes the process end when the test process ends, even when the test dies.
void endWithTest(QProcess &process);

// Waits until something accepts connections on the loopback port; false when the process ended or
// nothing answered within ten seconds.
bool waitForLoopbackPort(const QProcess &process, quint16 port);
