/*
 * Saves and restores window positions and menu check marks through a settings handler. Both
 * directions of a position go through placementKey, so they agree on the registry key and on the
 * value name, which joins the window's object name and the screen width: "Main" on a screen 1920
 * wide gives "Main_1920". A restored rectangle is fitted to the virtual desktop before it is
 * applied.
 */
#include "WindowSettings.h"

#include "platform/Platform.h"
#include "settings/TregHandler.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QScreen *screenOf(const QWidget *form)
{
    // Without a screen of its own the form counts as on the primary one. That can be null too,
    // which makes placementKey return false.
    QScreen *screen = form->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The registry key and value name of the window's position.
bool placementKey(const TregHandler &handler, const QWidget *form, std::string *key, std::string *value)
{
    const QScreen *screen = screenOf(form);
    if (!screen)
        return false;
    const int dpi = qRound(screen->logicalDotsPerInch());
    const QString keyName =
        WindowPositionKeyName(int(QGuiApplication::screens().size()), dpi, handler.AppPrefix);
    *key = QString(handler.RegistryBaseKey() + keyName).toStdString();
    *value = QString(form->objectName() + u'_' + QString::number(screen->geometry().width())).toStdString();
    return true;
}

} // namespace

void SaveWinPos(const TregHandler &handler, QWidget *form)
{
    std::string key, value;
    // A minimized window is skipped, so the position stored earlier stays.
    if (!form || form->isMinimized() || !placementKey(handler, form, &key, &value))
        return;
    WindowPlacement p;
    p.maximized = form->isMaximized();
    // geometry() leaves out the window frame, as setGeometry() in GetWinPos does, so both measure
    // the same rectangle.
    const QRect frame = form->geometry();
    p.top = frame.top();
    p.left = frame.left();
    p.height = frame.height();
    p.width = frame.width();
    platform::registryWriteString(key, value, WindowPlacementText(p).toStdString());
}

void GetWinPos(const TregHandler &handler, QWidget *form)
{
    std::string key, value;
    if (!form || !placementKey(handler, form, &key, &value))
        return;
    // placementKey has succeeded, so screenOf has a screen to return here.
    const QRect desktop = screenOf(form)->availableVirtualGeometry();
    const auto centreOn = [form](const QRect &area) { form->move(area.center() - form->rect().center()); };
    const std::optional<std::string> stored = platform::registryReadString(key, value);
    // A missing value and a text that does not parse both end as nullopt and centre the window.
    const std::optional<WindowPlacement> p =
        stored ? ParseWindowPlacement(QString::fromStdString(*stored)) : std::nullopt;
    if (!p) {
        centreOn(desktop);
        return;
    }
    if (p->maximized) {
        form->setWindowState(Qt::WindowMaximized);
        return;
    }
    form->setWindowState(Qt::WindowNoState);
    QRect r(p->left, p->top, form->width(), form->height());
    // A stored size counts only above the form's minimum; otherwise the current size stays.
    if (p->height > form->minimumHeight())
        r.setHeight(p->height);
    if (p->width > form->minimumWidth())
        r.setWidth(p->width);
    // Onto the visible desktop: never left of it, beyond its right or bottom, or above it.
    if (r.width() > desktop.width())
        r.setWidth(desktop.width());
    if (r.height() > desktop.height())
        r.setHeight(desktop.height());
    // On a desktop from 0 to 1919, a window 800 wide at 1500 moves to 1919 - 800 + 1 = 1120 and
    // ends at 1919. One that starts left of the desktop is centred instead.
    if (r.left() < desktop.left() || r.right() > desktop.right())
        r.moveLeft(r.left() < desktop.left() ? desktop.center().x() - r.width() / 2
                                             : desktop.right() - r.width() + 1);
    if (r.bottom() > desktop.bottom())
        r.moveTop(desktop.bottom() - r.height() + 1);
    if (r.top() < desktop.top())
        r.moveTop(desktop.top());
    form->setGeometry(r);
}

void MenuReadSetting(const TregHandler &handler, QAction *item)
{
    // The current mark serves as the default; a stored number other than 1 clears it.
    item->setChecked(
        handler.ReadIntEntry(QStringLiteral("Menus"), item->objectName(), item->isChecked() ? 1 : 0) == 1);
}

void MenuWriteSetting(TregHandler &handler, const QAction *item)
{
    handler.WriteIntEntry(QStringLiteral("Menus"), item->objectName(), item->isChecked() ? 1 : 0);
}
