// libFuzzer target: the check of the file names a client list brings. A name it accepts must land
// inside the client folder and give swap-batch lines of plain ASCII; nothing may crash.
#include "client/ClientFileNames.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString id = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!RefusedClientFileName(id).isEmpty())
        return 0;
    if (!ClientFilePath(QStringLiteral("/client/"), id).startsWith(QLatin1String("/client/")))
        std::abort();
    for (const QString &line : UpdateBatchLines(id))
        for (const QChar c : line)
            if (c.unicode() > 127 || c.unicode() < 32)
                std::abort();
    return 0;
}
