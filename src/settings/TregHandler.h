// The settings and language handler: names the language files that translate the windows.
#pragma once

#include <QString>

class TregHandler
{
public:
    QString Group = QStringLiteral("Common");
    QString LanguageShort;
    QString LanguageFile;
    QString UserLanguageFile;
    QString LanguageCommonFile;
};
