/*
 * Builds the texts that front ends show for interrupted updates and for the place a publication
 * comes from.
 */
#include "model/UpdateTypes.h"

#include <QDir>

QString InterruptedUpdate::text() const
{
    return QStringLiteral("the update ") + QString::number(id) +
           (description.isEmpty() ? QString() : QStringLiteral(" (") + description + u')') +
           QStringLiteral(" was interrupted during its last run; its changes may be partly applied");
}

QString InterruptedUpdatesText(const QList<InterruptedUpdate> &updates)
{
    QStringList texts;
    for (const InterruptedUpdate &update : updates)
        texts << update.text();
    return texts.join(QStringLiteral("; "));
}

QString UpdateSource::shown() const
{
    // On Windows "C:/neb/" is shown as "C:\neb\"; a service's address must keep its slashes.
    return isFolder() ? QDir::toNativeSeparators(location) : location;
}
