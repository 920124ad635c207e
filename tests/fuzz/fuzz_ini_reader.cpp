// libFuzzer target: the INI routines on an arbitrary file. Reading must never crash; the routines
// that read the file anew and the document read once must agree; a key written reads back as written.
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString file = QStringLiteral("/dev/shm/neb-fuzz-") +
                                QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".ini");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const IniDocument document = IniDocument::load(file);
    for (const QString &section : {QStringLiteral("Updater"), QStringLiteral("a"), QStringLiteral("db64")})
        for (const QString &key : {QStringLiteral("k"), QStringLiteral("Server"), QStringLiteral("x y")}) {
            const QString read = IniReadString(file, section, key, QStringLiteral("<none>"));
            if (read != document.value(section, key).value_or(QStringLiteral("<none>")))
                std::abort();
        }
    if (IniWriteString(file, QStringLiteral("Updater"), QStringLiteral("k"), QStringLiteral("written value")) &&
        IniReadString(file, QStringLiteral("Updater"), QStringLiteral("k"), QString()) !=
            QLatin1String("written value"))
        std::abort();
    return 0;
}
