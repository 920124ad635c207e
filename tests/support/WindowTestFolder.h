// The folders of a window test: a temporary folder that holds the NEB program folder "neb/" and a
// temporary folder "tmp/". The program folder, TMPDIR and the registry file point there, and message
// boxes are recorded instead of shown. The program folder is unset again when it goes.
#pragma once

#include "ui/MessageBoxes.h"
#include "util/AppPaths.h"

#include <QDir>
#include <QTemporaryDir>

class WindowTestFolder
{
public:
    WindowTestFolder()
    {
        QDir().mkpath(neb());
        QDir().mkpath(tmp());
        AppPaths::setProgramFolder(neb());
        qputenv("TMPDIR", tmp().toUtf8());
        qputenv("NEB_REGISTRY_FILE", path(QStringLiteral("registry.ini")).toUtf8());
        MessageBoxes::setTestMode(true);
        MessageBoxes::clearRecorded();
    }
    ~WindowTestFolder() { AppPaths::setProgramFolder(QString()); }
    WindowTestFolder(const WindowTestFolder &) = delete;
    WindowTestFolder &operator=(const WindowTestFolder &) = delete;

    // A file of the NEB program folder (the folder itself, with a trailing "/", for none).
    QString neb(const QString &name = QString()) const
    {
        return FDir.filePath(QStringLiteral("neb/")) + name;
    }
    QString tmp() const { return FDir.filePath(QStringLiteral("tmp")); }
    QString path(const QString &name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
};
