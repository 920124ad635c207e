/*
 * Describes the columns of the structure list and the client list, and checks the values of a
 * client list held as a MemTable. The two checks are independent of each other: each walks the
 * rows in order, stops at the first bad one and returns a Failure that names the record. A list
 * without rows passes both. The name test at the end keeps text that is to become part of a path
 * or URL to a small ASCII set.
 */
#include "net/UpdateLists.h"

#include "net/ListSignature.h"

QList<FieldDef> structureListFields()
{
    return {{QStringLiteral("ID"), FieldType::Integer, QStringLiteral("int"), 4},
            {QStringLiteral("IsDone"), FieldType::Integer, QStringLiteral("i2"), 2},
            {QStringLiteral("IsDoneOne"), FieldType::DateTime, QStringLiteral("dateTime"), 16},
            {QStringLiteral("Hash"), FieldType::String, QStringLiteral("string"), 50},
            {QStringLiteral("fldType"), FieldType::String, QStringLiteral("string"), 5},
            {QStringLiteral("sqlSchema"), FieldType::String, QStringLiteral("string"), 10},
            {QStringLiteral("Description"), FieldType::String, QStringLiteral("string"), 500},
            {QStringLiteral("sqlText"), FieldType::String, QStringLiteral("string"), 2147483647},
            {QStringLiteral("actBefore"), FieldType::String, QStringLiteral("string"), 1000},
            {QStringLiteral("actAfter"), FieldType::String, QStringLiteral("string"), 1000},
            {QStringLiteral("Active"), FieldType::Integer, QStringLiteral("i2"), 2}};
}

QStringList structureListRequiredFields()
{
    // Nine of the eleven fields above; IsDone and Active are the two not required.
    return {QStringLiteral("ID"),      QStringLiteral("IsDoneOne"), QStringLiteral("Hash"),
            QStringLiteral("fldType"), QStringLiteral("sqlSchema"), QStringLiteral("Description"),
            QStringLiteral("sqlText"), QStringLiteral("actBefore"), QStringLiteral("actAfter")};
}

QList<FieldDef> clientListFields()
{
    return {{QStringLiteral("id"), FieldType::String, QStringLiteral("string"), 255},
            {QStringLiteral("pk_key"), FieldType::String, QStringLiteral("string"), 50},
            {QStringLiteral("datum"), FieldType::DateTime, QStringLiteral("dateTime"), 16},
            {QStringLiteral("hash"), FieldType::String, QStringLiteral("string"), 32},
            {QStringLiteral("groesse"), FieldType::Integer, QStringLiteral("i8"), 8},
            {QStringLiteral("dbversion"), FieldType::String, QStringLiteral("string"), 20},
            {QStringLiteral("sha256"), FieldType::String, QStringLiteral("string"), 64}};
}

QStringList clientListRequiredFields()
{
    // sha256 is left out on purpose of this set: checkClientListValues demands it only when its
    // caller passes requireSha256.
    return {QStringLiteral("id"),   QStringLiteral("pk_key"),  QStringLiteral("datum"),
            QStringLiteral("hash"), QStringLiteral("groesse"), QStringLiteral("dbversion")};
}

namespace {

// "Record <number> (<file>)": how a refusal names a record of a client list.
QString recordName(const MemTable &list, int row)
{
    // Rows count from 0 but are shown from 1, so row 0 reads "Record 1 (...)".
    return QStringLiteral("Record ") + QString::number(row + 1) + QStringLiteral(" (") +
           list.row(row).value(list.fieldIndex(QStringLiteral("id"))).toString() + u')';
}

} // namespace

Status checkClientListValues(const MemTable &list, bool requireSha256)
{
    const int sizeField = list.fieldIndex(QStringLiteral("groesse"));
    const int shaField = list.fieldIndex(QStringLiteral("sha256"));
    const auto refused = [&](int r, const QString &why) {
        return Failure{recordName(list, r) + u':' + u' ' + why};
    };
    for (int r = 0; r < list.rowCount(); ++r) {
        // A missing column gives an invalid QVariant, so it is refused in the same way as an empty
        // value, at the first row.
        const QVariant size = sizeField < 0 ? QVariant() : list.row(r).value(sizeField);
        if (!size.isValid() || size.isNull())
            return refused(r, QStringLiteral("the list names no size of the file"));
        const qint64 bytes = size.toLongLong();
        // Both ends are allowed: an empty file with size 0 passes, and so does one of exactly
        // kMaxClientFileBytes.
        if (bytes < 0 || bytes > kMaxClientFileBytes)
            return refused(r, QStringLiteral("the size ") + QString::number(bytes) +
                                  QStringLiteral(" is not a file size"));
        // The test for a missing column has to come first, as it keeps a negative index from
        // reaching value().
        if (requireSha256 && (shaField < 0 || !signing::isSha256Text(list.row(r).value(shaField).toString())))
            return refused(r, QStringLiteral("the signed list names no SHA-256 of the file"));
    }
    return {};
}

Status checkClientListVersion(const MemTable &list, const QString &dbVersion)
{
    const int versionField = list.fieldIndex(QStringLiteral("dbversion"));
    // Blanks around either version are ignored, but the rest is compared as text: "5.1 " matches
    // "5.1", while "5.10" does not.
    const QString wanted = dbVersion.trimmed();
    for (int r = 0; r < list.rowCount(); ++r) {
        const QString version = versionField < 0 ? QString() : list.row(r).value(versionField).toString();
        // One foreign row refuses the whole list. A missing column reads as an empty version,
        // which matches only when the wanted version is blank as well.
        if (version.trimmed() != wanted)
            return Failure{recordName(list, r) + QStringLiteral(" belongs to database version \"") + version +
                           QStringLiteral("\", not to the version \"") + wanted +
                           QStringLiteral("\" the list was asked for; no file of the list is used")};
    }
    return {};
}

// Compares code units by hand so that letters outside ASCII, such as "ä", are refused. Slash,
// backslash, colon, percent and blanks are refused too, so a name stays one path segment:
// "setup-5.1.exe" passes, "a/b" does not. Dots are allowed, so ".." passes here, and a caller that
// builds folder paths has to exclude it itself.
bool isPlainServiceName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'-' || u == u'_';
        if (!plain)
            return false;
    }
    return true;
}
