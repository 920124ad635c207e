// The update service for a test: a small site published into a temporary folder and nginx serving it
// over HTTPS on a free loopback port. nginx stops when the fixture goes.
#pragma once

#include "publish/Publisher.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Changes or removes a file of a running service's site as the publisher does, so that the service
// serves the new bytes (no stale compressed copy) under new validators.
inline void replaceSiteFile(const QString &path, const QByteArray &bytes)
{
    const Status written = writeSiteFile(path, bytes);
    QVERIFY2(written, qPrintable(written.error()));
}

class UpdateServiceFixture
{
public:
    UpdateServiceFixture();
    ~UpdateServiceFixture();

    // Writes the sample source folder (two structure entries, client files for version 5.1, a
    // release-notes link) into folder.
    static void writeSampleSource(const QString &folder);

    // What the server shows as its certificate. Every kind is signed by the fixture's CA.
    enum class Certificate
    {
        Valid,     // for localhost and 127.0.0.1
        OtherHost, // for another host name
        Expired    // for the right host, expired
    };
    void setCertificate(Certificate kind) { FCertificate = kind; }

    // Publishes signed with this secret key (before start).
    void setSigningKey(const QByteArray &secretKey) { FSigningKey = secretKey; }

    // nginx location blocks added to the service's server block (before start).
    void addLocations(const QByteArray &conf) { FExtraLocations += conf; }

    // Publishes the sample source (or the given source) and starts nginx. False with a message when
    // something failed.
    bool start(QString *error, const QString &source = QString());
    void stop();

    QString baseUrl() const; // https://127.0.0.1:<port>/nebupdate/
    QString caFile() const;  // the certificate clients must trust
    QString siteFolder() const { return FDir.filePath(QStringLiteral("site")); }
    QString sourceFolder() const { return FDir.filePath(QStringLiteral("source")); }
    QString actionsLog() const { return FDir.filePath(QStringLiteral("work/actions.log")); }
    QString accessLog() const { return FDir.filePath(QStringLiteral("work/access.log")); }
    quint16 port() const { return FPort; }

private:
    QTemporaryDir FDir;
    QProcess FNginx;
    quint16 FPort = 0;
    Certificate FCertificate = Certificate::Valid;
    QByteArray FExtraLocations;
    QByteArray FSigningKey;
};
