// Our INI routines' answers for the same lookups the Windows test asks Windows for, in the same form
// ("file|section|key|value" per line), so the two can be compared line by line.
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QFile lookups(QString::fromLocal8Bit(argv[1]));
    QFile answers(QString::fromLocal8Bit(argv[2]));
    if (!lookups.open(QIODevice::ReadOnly) || !answers.open(QIODevice::WriteOnly))
        return 1;
    const QDir folder = QFileInfo(lookups).absoluteDir();
    while (!lookups.atEnd()) {
        const QString line =
            QString::fromUtf8(lookups.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 3)
            continue;
        const QString value = IniReadString(folder.filePath(parts.at(0)), parts.at(1), parts.at(2),
                                            QStringLiteral("<default>"));
        answers.write((parts.join(QLatin1Char('|')) + QLatin1Char('|') + value + QLatin1Char('\n')).toUtf8());
    }
    return 0;
}
