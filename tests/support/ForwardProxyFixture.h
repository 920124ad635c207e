// A real HTTP forward proxy for a test: tinyproxy on a free loopback port, logging every request it
// forwards. It stops when the fixture goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ForwardProxyFixture
{
public:
    ForwardProxyFixture() = default;
    ~ForwardProxyFixture();

    // With a user, the proxy asks every client for that Basic login (407) before it forwards.
    bool start(QString *error, const QString &user = {}, const QString &password = {});
    quint16 port() const { return FPort; }
    // What the proxy has logged so far (one line per event; forwarded requests as "Request ...").
    QString log() const;

private:
    QTemporaryDir FDir;
    QProcess FProxy;
    quint16 FPort = 0;
};
