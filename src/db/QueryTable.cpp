/*
 * Runs a statement and copies its first result set into an in-memory table. The field definitions
 * come first, with types taken from the data, then the rows; opening the table puts the cursor on
 * the first record.
 */
#include "db/QueryTable.h"

#include "db/DbConnection.h"

#include <QDateTime>

namespace {

FieldType typeOfValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return FieldType::Integer;
    case QMetaType::Double:
        return FieldType::Float;
    case QMetaType::QDateTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Binary;
    case QMetaType::Bool:
        return FieldType::Boolean;
    default:
        return FieldType::String;
    }
}

} // namespace

Status OpenQuery(DbConnection &cn, const QString &sql, const QVariantList &params, MemTable &table)
{
    const SqlOutcome outcome = cn.execute(sql, params);
    if (!outcome.ok())
        return Failure{outcome.error()};
    const SqlResultSet *result = outcome.firstResult();
    if (!result)
        return Failure{QStringLiteral("The statement returned no result: ") + sql};

    QList<FieldDef> fields;
    for (int c = 0; c < result->columns.size(); ++c) {
        FieldDef field;
        field.name = result->columns.at(c).name;
        // The first non-null value decides the type: in a column holding null, 5 and 2.5 the
        // integer 5 makes it Integer. A column without rows, or with nulls alone, stays String.
        for (const QVariantList &row : result->rows) {
            if (row.value(c).isValid()) {
                field.type = typeOfValue(row.value(c));
                break;
            }
        }
        fields << field;
    }
    // Clearing also drops a filter and sort that belong to the previous fields.
    table.clear();
    table.setFields(fields);
    table.reserveRows(int(result->rows.size()));
    for (const QVariantList &row : result->rows)
        table.appendRow(row);
    table.open();
    return {};
}
