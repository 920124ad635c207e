// libFuzzer target: the statement splitter on arbitrary text. It must never crash, never hand out a
// batch or statement of blanks only, and never invent text: every piece is a part of its input (with
// its line ends as LF).
#include "db/SqlSplitter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString script = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString lines = QString(script).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString &batch : SplitScriptBatches(script)) {
        if (batch.trimmed().isEmpty() || !lines.contains(batch))
            std::abort();
        for (const QString &statement : SplitSqlStatements(batch))
            if (statement.trimmed().isEmpty() || !batch.contains(statement.trimmed()))
                std::abort();
    }
    return 0;
}
