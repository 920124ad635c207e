#include "net/HttpFailure.h"

QString RequestFailureText(const RequestFacts &f)
{
    using End = HttpOutcome::End;
    if (!f.sinkError.isEmpty())
        return f.sinkError;
    if (f.writeFailed)
        return QStringLiteral("The download could not be written") +
               (f.writeTarget.isEmpty() ? QString() : QStringLiteral(" to ") + f.writeTarget) +
               QStringLiteral(": ") + f.writeError;
    if (!f.badBody.isEmpty())
        return f.badBody + QStringLiteral(": ") + f.url;
    if (!f.wrongSize.isEmpty())
        return f.wrongSize + QStringLiteral(": ") + f.url;
    if (f.tooLarge)
        return f.maxBodyBytes != f.listMaxBytes
                   ? QStringLiteral("The answer is larger than the %1 bytes expected: %2")
                         .arg(f.maxBodyBytes)
                         .arg(f.url)
                   : QStringLiteral(
                         "The document is larger than the %1 MiB a list may have (\"UpdateListMaxMB\"): %2")
                         .arg(f.listMaxBytes / (1024 * 1024))
                         .arg(f.url);
    if (f.unsent)
        return QStringLiteral("The request was not sent, as the one before it failed: ") + f.url;
    switch (f.end) {
    case End::Cancelled:
        return QStringLiteral("The request was cancelled: ") + f.url;
    case End::TimedOut:
        return QStringLiteral("The update service did not answer within %1 seconds: %2")
            .arg(f.timeoutSeconds)
            .arg(f.url);
    case End::TooSlow:
        return QStringLiteral("The update service sent fewer than %1 bytes in %2 seconds (\"MinRateBytes\", "
                              "\"MinRateSeconds\"): %3")
            .arg(f.minRateBytes)
            .arg(f.minRateSeconds)
            .arg(f.url);
    case End::Certificate: {
        QStringList reasons = f.certificateReasons;
        reasons.removeDuplicates();
        return QStringLiteral("The server's certificate was refused (%1): %2")
            .arg(reasons.join(QStringLiteral("; ")), f.url);
    }
    default:
        break;
    }
    if (f.end == End::Done && f.accepted)
        return {}; // the document, the rest of a partial file, or "your copy is current"
    if (f.status > 200) {
        // Only a 200 carries the document: another success (204 No Content, 206 Partial Content, ...)
        // would pass for an empty or partial one.
        QString error =
            QStringLiteral("The update service answered HTTP %1 %2: %3").arg(f.status).arg(f.reason, f.url);
        if (f.status >= 300 && f.status < 400 && !f.redirectTarget.isEmpty())
            error += QStringLiteral(" (redirected to %1, not followed)").arg(f.redirectTarget);
        return error;
    }
    if (f.end != End::Done)
        return f.transportError + QStringLiteral(": ") + f.url;
    if (f.status < 200)
        return QStringLiteral("The update service sent no HTTP answer: ") + f.url;
    return {};
}
