/*
 * Publishes a source folder into a site folder, has the service script write a configuration for a
 * free loopback port, and runs nginx on it as a child process. start takes these steps in a fixed
 * order, because each builds on the folders the step before left, and the first failure ends it
 * with a message. The signing key, the extra locations and the kind of certificate are read only
 * there, so they must be set beforehand. Everything lives below one temporary folder, and the
 * destructor ends nginx before that folder goes.
 */
#include "UpdateServiceFixture.h"

#include "TestFiles.h"
#include "TestServers.h"

#include "publish/Publisher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifndef NEB_SOURCE_DIR
#error "NEB_SOURCE_DIR must name the source tree"
#endif

namespace {

// Writes a file along with its parent folders; without a valid time it keeps the time of writing.
void put(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, bytes);
    QFile f(path);
    // ReadWrite keeps the bytes just written, where WriteOnly alone would truncate them; the time
    // can only be set on an open file.
    if (modified.isValid() && f.open(QIODevice::ReadWrite))
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

UpdateServiceFixture::UpdateServiceFixture() = default;

UpdateServiceFixture::~UpdateServiceFixture()
{
    stop();
}

void UpdateServiceFixture::writeSampleSource(const QString &folder)
{
    const QDir d(folder);
    put(d.filePath(QStringLiteral("structure/1/entry.ini")),
        "[entry]\r\ntype=D\r\nschema=dbo\r\ndescription=Umlaut-Test\r\nreleased=2024-03-01 10:00\r\n");
    // The umlauts are spelled as UTF-8 bytes, so \xC3\xA4 is "ä" whatever encoding the compiler
    // assumes for the source.
    put(d.filePath(QStringLiteral("structure/1/main.sql")),
        "update tmpPrint set field1 = '\xC3\xA4\xC3\xBC\xC3\x9F\xC3\xB6\xC3\x9C\xC3\x84' where cID = "
        "'1'\r\nGO\r\n");
    put(d.filePath(QStringLiteral("structure/1/before.sql")),
        "delete from tmpPrint where cID = '1'\r\nGO\r\ninsert into tmpPrint (cID) values ('1')\r\n");
    // The literal is split after \xBC because the "f" that follows is a hex digit and would be
    // read as part of the escape.
    put(d.filePath(QStringLiteral("structure/1037006/entry.ini")),
        "[entry]\r\ntype=T\r\nschema=m47\r\ndescription=Tabelle Pr\xC3\xBC"
        "fmittel\r\nreleased=2024-03-02 08:00:00.250\r\n");
    put(d.filePath(QStringLiteral("structure/1037006/main.sql")),
        "create table [m47].[Pruefmittel] (id int, name nvarchar(50))\r\n");
    // A fixed local time, so the client files' dates do not depend on when the test runs.
    const QDateTime datum(QDate(2024, 3, 1), QTime(9, 30));
    put(d.filePath(QStringLiteral("client/5.1/NEB.exe")), QByteArray(100000, 'N'), datum);
    put(d.filePath(QStringLiteral("client/5.1/Reports/Kunden.rpt")), "report", datum);
    put(d.filePath(QStringLiteral("client/5.2/NEB.exe")), "newer", datum);
    put(d.filePath(QStringLiteral("releasenotes.ini")),
        "[links]\r\n5.1=https://example.org/neb/5.1.html\r\n");
}

// error must not be null: it is written on each failure.
bool UpdateServiceFixture::start(QString *error, const QString &source)
{
    if (!FDir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QString from = source;
    if (from.isEmpty()) {
        from = sourceFolder();
        writeSampleSource(from);
    }
    const PublishResult published = publishSite(from, siteFolder(), FSigningKey);
    if (!published.ok) {
        *error = published.error;
        return false;
    }
    FPort = freeLoopbackPort();
    const QString work = FDir.filePath(QStringLiteral("work"));
    QProcess configure;
    configure.start(QStringLiteral("bash"),
                    {QStringLiteral(NEB_SOURCE_DIR "/tools/service/neb-service.sh"),
                     QStringLiteral("configure"), siteFolder(), work, QString::number(FPort)});
    // waitForFinished is also false when bash could not be started or 60 seconds have passed,
    // cases the exit code alone would not show.
    if (!configure.waitForFinished(60000) || configure.exitCode() != 0) {
        *error = QStringLiteral("configure failed (%1, exit %2, status %3): ")
                     .arg(configure.errorString())
                     .arg(configure.exitCode())
                     .arg(int(configure.exitStatus())) +
                 QString::fromLocal8Bit(configure.readAllStandardError() + configure.readAllStandardOutput());
        return false;
    }
    // Must come before nginx starts, since it reads its configuration then; the same holds for the
    // certificate below.
    if (!FExtraLocations.isEmpty())
        put(work + QStringLiteral("/conf.d/test.conf"), FExtraLocations);
    if (FCertificate != Certificate::Valid) {
        QProcess resign;
        resign.start(QStringLiteral("bash"),
                     {QStringLiteral(NEB_SOURCE_DIR "/tests/support/resign-server-cert.sh"), work,
                      FCertificate == Certificate::OtherHost ? QStringLiteral("other-host")
                                                             : QStringLiteral("expired")});
        if (!resign.waitForFinished(60000) || resign.exitCode() != 0) {
            *error = QStringLiteral("certificate failed: ") +
                     QString::fromLocal8Bit(resign.readAllStandardError());
            return false;
        }
    }
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    // /usr/sbin is often missing from an ordinary user's PATH.
    if (nginx.isEmpty())
        nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    FNginx.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(FNginx);
    // "daemon off;" keeps nginx in the foreground; otherwise it would detach and stop would have
    // no process to end.
    FNginx.start(nginx,
                 {QStringLiteral("-p"), work, QStringLiteral("-e"), work + QStringLiteral("/error.log"),
                  QStringLiteral("-c"), work + QStringLiteral("/nginx.conf"), QStringLiteral("-g"),
                  QStringLiteral("daemon off;")});
    if (!FNginx.waitForStarted(10000)) {
        *error = QStringLiteral("nginx did not start: ") + FNginx.errorString();
        return false;
    }
    // A started process may still refuse its configuration or not listen yet, so success waits for
    // the port.
    if (waitForLoopbackPort(FNginx, FPort))
        return true;
    *error = QStringLiteral("nginx does not answer: ") + QString::fromLocal8Bit(FNginx.readAll());
    return false;
}

// Does nothing when nginx is not running, so a second call is harmless. It asks first and kills
// after 5 seconds, waiting about 10 seconds at worst.
void UpdateServiceFixture::stop()
{
    if (FNginx.state() != QProcess::NotRunning) {
        FNginx.terminate();
        if (!FNginx.waitForFinished(5000)) {
            FNginx.kill();
            FNginx.waitForFinished(5000);
        }
    }
}

// Holds the real port only after start has chosen one; before that it is 0.
QString UpdateServiceFixture::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/nebupdate/").arg(FPort);
}

QString UpdateServiceFixture::caFile() const
{
    return FDir.filePath(QStringLiteral("work/ca.crt"));
}
