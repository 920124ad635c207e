#include "UiUtils.h"

#include "MessageBoxes.h"

#include <QGuiApplication>
#include <QScreen>

void ShowText(const QString &text)
{
    MessageBoxes::show(nullptr, EngineHost::Message::Information, text);
}

int ScaleToDpi(int value)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qint64 dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    // Multiply, then divide with rounding to the nearest integer.
    const qint64 product = qint64(value) * dpi;
    return int((product + (product >= 0 ? 48 : -48)) / 96);
}
