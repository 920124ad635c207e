/*
 * Returns the program folder from an override kept in a function-local static, or from
 * QCoreApplication when that is empty; both pass through withTrailingDelimiter, so a file name can
 * be appended directly.
 */
#include "AppPaths.h"

#include <QCoreApplication>

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString AppPaths::programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return withTrailingDelimiter(QCoreApplication::applicationDirPath());
}

void AppPaths::setProgramFolder(const QString &folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withTrailingDelimiter(folder);
}

QString AppPaths::withTrailingDelimiter(const QString &folder)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}
