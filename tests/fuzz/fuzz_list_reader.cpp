// libFuzzer target: the list reader on arbitrary bytes. It must answer every input with a table or
// an error, never crash, and a document it reads must survive writing and reading back.
#include "db/AdoXml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    MemTable table;
    if (!AdoXml::read(document, table))
        return 0;
    QByteArray written;
    if (!AdoXml::write(table, &written))
        return 0; // values the format cannot carry (control characters from references)
    MemTable back;
    if (!AdoXml::read(written, back) || back.rowCount() != table.rowCount() ||
        back.fields().size() != table.fields().size())
        std::abort();
    return 0;
}
