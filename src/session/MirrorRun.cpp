/*
 * Brings a mirror folder to the release the update service offers and reports the result as an
 * exit code and a text. RunMirror works out the folders, has the transport set up from the INI
 * file, leaves the copying to MirrorRelease and turns its report into the closing line. The exit
 * code starts as 1 and is replaced only on success, so a return before that counts as a failure.
 */
#include "session/MirrorRun.h"

#include "client/Mirror.h"
#include "net/HttpTransport.h"
#include "net/UpdateService.h"
#include "session/Startup.h"
#include "util/EngineHost.h"

#include <QDir>
#include <QFileInfo>

MirrorOutcome RunMirror(const QString &nebFolder, const QString &iniFile, const QString &target,
                        EngineHost &host)
{
    MirrorOutcome outcome;
    QString folder = QDir(nebFolder).absolutePath();
    // absolutePath ends in a slash only for a root folder, hence the test before adding one.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // Checked before any transport is set up. This message goes into the text alone, not to the
    // host's log.
    if (!QFileInfo(iniFile).isFile()) {
        outcome.text = QStringLiteral("No INI file names the update service: ") +
                       QDir::toNativeSeparators(iniFile) + u'\n';
        return outcome;
    }
    HttpTransport http;
    // Is handed the transport along with the INI file, so it has to run before MirrorRelease uses
    // http.
    const ServiceSettings service = ApplyTransportSettings(iniFile, folder, http, host);
    // The mirror copies from the service (the one actions are reported to).
    const QString &baseUrl = service.baseUrl;
    // A relative folder is taken from the NEB folder, as the sources' folders are.
    const QString to = QDir::cleanPath(QDir(folder).absoluteFilePath(QDir::fromNativeSeparators(target)));
    // MirrorRelease is given this too, so its lines land between the heading and the result, in
    // the text and in the log alike.
    const auto say = [&](const QString &line) {
        outcome.text += line + u'\n';
        host.AddLog(line);
    };
    say(QStringLiteral("Mirror of ") + baseUrl + QStringLiteral(" into ") + QDir::toNativeSeparators(to));
    const Result<MirrorReport> report = MirrorRelease(http, service.trust, baseUrl, to, say);
    if (!report) {
        say(QStringLiteral(
                "The mirror was not brought up to date (it serves the release it served before): ") +
            report.error());
        return outcome;
    }
    if (report->unchanged) {
        say(QStringLiteral("Nothing to do: the folder serves release %1 already (%2 files checked).")
                .arg(report->serial)
                .arg(report->kept));
        outcome.exitCode = 0;
        return outcome;
    }
    say(QStringLiteral("The folder serves release %1: %2 copied (%3 bytes), %4 already there, %5 of older "
                       "releases removed.")
            .arg(report->serial)
            .arg(report->copied)
            .arg(report->copiedBytes)
            .arg(report->kept)
            .arg(report->removed));
    outcome.exitCode = 3;
    return outcome;
}
