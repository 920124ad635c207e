// The persisted-recordset XML format of the update lists: a schema block that declares the fields,
// then one "z:row" element per record with the values as attributes.
#pragma once

#include "table/MemTable.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>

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

// Writes the table's fields and rows (all of them, in stored order). A value the format cannot carry
// (control characters other than tab and line ends) is an error.
Status write(const MemTable &table, QIODevice *out);
Status write(const MemTable &table, QByteArray *out);

// The field type for a data type name of the format; false for a name it does not know.
bool fieldTypeFor(const QString &xmlType, FieldType *type);

} // namespace AdoXml
