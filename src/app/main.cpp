/*
 * Starts the window program: it applies the dark style, builds the windows from the parameters,
 * runs the event loop and destroys the windows before returning the loop's exit code.
 */
#include "AppWindows.h"
#include "DarkStyle.h"
#include "TfMain.h"
#include "platform/Platform.h"
#include "ui/MessageBoxes.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    platform::readLocalTimeZoneOnce();
    platform::shareOneHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("neb-updater"));

    QString styleError;
    if (!applyDarkStyle(app, &styleError))
        MessageBoxes::show(nullptr, EngineHost::Message::Error, styleError);

    QStringList params = QApplication::arguments();
    // The first argument is the program name, not a parameter.
    params.removeFirst();
    CreateAppWindows(params);
    fMain->show();
    const int rc = QApplication::exec();
    DestroyAppWindows();
    return rc;
}
