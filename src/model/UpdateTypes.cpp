#include "model/UpdateTypes.h"

QString InterruptedUpdate::text() const
{
    return QStringLiteral("the update ") + QString::number(id) +
           (description.isEmpty() ? QString() : QStringLiteral(" (") + description + u')') +
           QStringLiteral(" was interrupted during its last run; its changes may be partly applied");
}
