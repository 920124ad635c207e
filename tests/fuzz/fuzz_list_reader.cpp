// libFuzzer target: the list reader on arbitrary bytes. It must answer every input with a table or
// an error, never crash, and a document it reads must survive writing and reading back. A table read
// is also taken as a client list: its sizes checked, its names judged and placed as the update would.
#include "client/ClientFileNames.h"
#include "net/UpdateLists.h"
#include "table/AdoXml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    MemTable table;
    if (!AdoXml::read(document, table))
        return 0;

    if (checkClientListValues(table)) {
        const int sizeField = table.fieldIndex(QStringLiteral("groesse"));
        qint64 total = 0;
        for (int r = 0; sizeField >= 0 && r < table.rowCount(); ++r)
            total += table.row(r).value(sizeField).toLongLong(); // bounded sizes: no overflow
        if (total < 0)
            std::abort();
    }
    const int idField = table.fieldIndex(QStringLiteral("id"));
    for (int r = 0; idField >= 0 && r < table.rowCount(); ++r) {
        const QString id = table.row(r).value(idField).toString();
        if (RefusedClientFileName(id).isEmpty() &&
            !ClientFilePath(QStringLiteral("/client/"), id).startsWith(QLatin1String("/client/")))
            std::abort();
    }

    QByteArray written;
    if (!AdoXml::write(table, &written))
        return 0; // values the format cannot carry (control characters from references)
    MemTable back;
    if (!AdoXml::read(written, back) || back.rowCount() != table.rowCount() ||
        back.fields().size() != table.fields().size())
        std::abort();
    return 0;
}
