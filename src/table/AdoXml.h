// The persisted-recordset XML format of the update lists: a schema block that declares the fields,
// then one "z:row" element per record with the values as attributes.
#pragma once

#include "table/MemTable.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <thread>

class QIODevice;

namespace AdoXml {

inline const QString kNsSchema = QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
inline const QString kNsDataType = QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
inline const QString kNsRowset = QStringLiteral("urn:schemas-microsoft-com:rowset");
inline const QString kNsRow = QStringLiteral("#RowsetSchema");

// Loads a document into the table, with the fields it declares, and opens it. The document is outside
// data: anything it cannot read gives an error that names line and column ("line 3, column 7: ..."),
// and the table is left as it was.
Status read(const QByteArray &document, MemTable &table);

class Reader;

// A document read while it arrives: add() takes its pieces in order, a thread of its own reads what
// has come, and take() gives the table once the document is whole, as read() would give it (a
// damaged document is read again whole for that). The calls come from one thread.
class StreamRead
{
public:
    // capacity: the most bytes the document may have. Its bytes are kept in one block of that size,
    // of which the memory holds only what is written.
    explicit StreamRead(qsizetype capacity);
    ~StreamRead();
    StreamRead(const StreamRead &) = delete;
    StreamRead &operator=(const StreamRead &) = delete;

    // The next piece; a failure when the document would pass the capacity, or has ended.
    Status add(QByteArrayView piece);
    // The document has ended: the pieces added, whole (the table's long texts point into it).
    QByteArray end();
    // The table read from the document (ends it, and waits for the reading).
    Status take(MemTable &table);
    // Whether take() gave what was read as the document arrived (not what was read again whole).
    bool readAsItArrived() const { return FReadAsItArrived; }

private:
    struct Shared;
    void startReading();

    QByteArray FBuffer;
    char *FBase = nullptr;
    qsizetype FFilled = 0;
    bool FEnded = false;
    std::unique_ptr<Shared> FShared;
    std::unique_ptr<Reader> FReader; // while a document in plain UTF-8 is read as it arrives
    qsizetype FSeen = 0;             // what the reader has been given (its thread's)
    bool FRead = false;              // the reader's outcome (its thread's until joined)
    bool FReadAsItArrived = false;
    std::thread FReading;
};

// Writes the table's fields and rows (all of them, in stored order). A value the format cannot carry
// (control characters other than tab and line ends) is an error.
Status write(const MemTable &table, QIODevice *out);
Status write(const MemTable &table, QByteArray *out);

// The field type for a data type name of the format; false for a name it does not know.
bool fieldTypeFor(const QString &xmlType, FieldType *type);

} // namespace AdoXml
