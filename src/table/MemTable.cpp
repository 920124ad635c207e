/*
 * Keeps typed rows in memory and reads them through a view, a list of the row indices that pass
 * the filter, in sort order. Opening the table or changing its fields, filter or sort runs
 * rebuildView, which also resets the cursor and drops the locate index, because both hold
 * positions in that view. Readers by field name go from the cursor through the view to the stored
 * row, and leave a message for takeError when there is no such field or record. Fill the table
 * before open(): once it is open with a filter or sort, each appended row rebuilds the view.
 */
#include "table/MemTable.h"

#include "table/LazyText.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

QString fieldNotFound(const QString &name)
{
    return QStringLiteral("Field '") + name + QStringLiteral("' not found");
}

// The value a filter literal stands for, in the field's type.
QVariant filterLiteral(FieldType type, const QString &literal, bool quoted, bool *ok)
{
    *ok = true;
    switch (type) {
    case FieldType::Integer: {
        const qint64 n = literal.toLongLong(ok);
        return *ok ? QVariant(n) : QVariant();
    }
    case FieldType::Float: {
        const double d = literal.toDouble(ok);
        return *ok ? QVariant(d) : QVariant();
    }
    case FieldType::Boolean:
        // The words match in any case, so "TRUE" and "1" both give true; a text outside the four
        // accepted ones clears *ok.
        if (literal.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || literal == QLatin1String("1"))
            return true;
        if (literal.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
            literal == QLatin1String("0"))
            return false;
        *ok = false;
        return QVariant();
    // String, DateTime and Binary literals stay text here; compareFieldValues converts them when
    // it compares.
    default:
        Q_UNUSED(quoted);
        return literal;
    }
}

// -1, 0 or 1 as x is less than, equal to or greater than y.
template <typename T> int threeWay(const T &x, const T &y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace

// Two nulls are equal and a null is less than any other value, which puts nulls first in an
// ascending sort. The field's type, not the variant's, picks the conversion, so a number held as
// text in an Integer field still compares as a number.
int compareFieldValues(FieldType type, const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Boolean:
        return threeWay(a.toLongLong(), b.toLongLong());
    case FieldType::Float:
        return threeWay(a.toDouble(), b.toDouble());
    case FieldType::DateTime:
        return threeWay(a.toDateTime(), b.toDateTime());
    case FieldType::Binary:
        return threeWay(a.toByteArray(), b.toByteArray());
    case FieldType::String:
        break;
    }
    // QString::compare may return any negative or positive number; threeWay against 0 reduces it
    // to -1, 0 or 1.
    return threeWay(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
}

// Stored rows are as wide as the old field list and the filter and sort hold field indices, so all
// of them go when the fields change. The table is left closed with an empty view.
void MemTable::setFields(const QList<FieldDef> &fields)
{
    FFields = fields;
    FRows.clear();
    FFilterText.clear();
    FFilterField = -1;
    FFilterPredicate = nullptr;
    FSortField = -1;
    FOpen = false;
    rebuildView();
}

int MemTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Status MemTable::requireFields(const QStringList &names) const
{
    for (const QString &name : names)
        if (fieldIndex(name) < 0)
            return Failure{fieldNotFound(name)};
    return {};
}

void MemTable::appendRow(Row row)
{
    row.resize(FFields.size());
    FRows.append(std::move(row));
    // Without filter and sort a new row belongs at the end of the view, so it is added there and
    // the cursor stays where it is. The index must still go, or locate would miss the new text.
    if (FOpen && (FFilterField < 0 && !FFilterPredicate) && FSortField < 0) {
        FView.append(int(FRows.size()) - 1);
        dropLocateIndex();
    } else if (FOpen) {
        // The new row's place depends on the filter and sort, so the whole view is made again and
        // the cursor returns to the first record.
        rebuildView();
    }
}

namespace {

constexpr quint32 kStorageMagic = 0x4E454254; // "NEBT"
constexpr quint16 kStorageVersion = 1;

} // namespace

// Field types are written as their enum numbers, so the order of FieldType is part of the format.
// The display settings of a field (tag, width, alignment, format) are not written and have their
// defaults after load.
Status MemTable::save(QIODevice *out) const
{
    QDataStream stream(out);
    // load sets the same stream version; the two must change together, or values would be read in
    // another encoding than they were written in.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << kStorageMagic << kStorageVersion << qint32(FFields.size());
    for (const FieldDef &f : FFields)
        stream << f.name << qint32(f.type) << f.xmlType << qint32(f.maxLength);
    stream << qint64(FRows.size());
    for (const Row &row : FRows)
        for (const QVariant &v : row)
            stream << resolvedValue(v);
    // One check at the end is enough, as QDataStream keeps its first error status.
    if (stream.status() != QDataStream::Ok)
        return Failure{QStringLiteral("The table could not be written: ") + out->errorString()};
    return {};
}

// Reads into a separate table and moves it over this one only at the end, so a failure at any
// point leaves the present content untouched.
Status MemTable::load(QIODevice *in)
{
    QDataStream stream(in);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 fieldCount = 0;
    stream >> magic >> version >> fieldCount;
    auto fail = [](const QString &message) { return Status(Failure{message}); };
    if (stream.status() != QDataStream::Ok || magic != kStorageMagic || version != kStorageVersion)
        return fail(QStringLiteral("Not a stored table"));
    if (fieldCount < 0 || fieldCount > 10000)
        return fail(QStringLiteral("A stored table with an impossible field count"));
    QList<FieldDef> fields;
    for (qint32 i = 0; i < fieldCount; ++i) {
        FieldDef f;
        qint32 type = 0, maxLength = 0;
        stream >> f.name >> type >> f.xmlType >> maxLength;
        // The range is checked before the cast, so no number outside the enum becomes a FieldType.
        // A type added after Binary needs this bound moved.
        if (type < int(FieldType::String) || type > int(FieldType::Binary))
            return fail(QStringLiteral("A stored table with an unknown field type"));
        f.type = FieldType(type);
        f.maxLength = maxLength;
        fields << f;
    }
    qint64 rowCount = 0;
    stream >> rowCount;
    if (stream.status() != QDataStream::Ok || rowCount < 0)
        return fail(QStringLiteral("A stored table that ends too early"));
    MemTable loaded;
    loaded.setFields(fields);
    // No space is reserved from rowCount: a damaged count then ends at the first row that cannot
    // be read, not in a huge allocation.
    for (qint64 r = 0; r < rowCount; ++r) {
        Row row(fields.size());
        for (QVariant &v : row)
            stream >> v;
        if (stream.status() != QDataStream::Ok)
            return fail(QStringLiteral("A stored table that ends too early"));
        loaded.appendRow(std::move(row));
    }
    // The rows were appended while the table was closed, so the view is built just once, here.
    loaded.open();
    *this = std::move(loaded);
    return {};
}

void MemTable::reserveRows(int count)
{
    FRows.reserve(count);
}

void MemTable::open()
{
    FOpen = true;
    rebuildView();
}

void MemTable::clear()
{
    setFields({});
}

// Rows, fields, filter and sort stay; a later open() builds the same view again.
void MemTable::close()
{
    FOpen = false;
    FView.clear();
    FPos = -1;
    dropLocateIndex();
}

// setValue writes straight into the stored row, so there is nothing pending to write and only the
// open state is checked.
Status MemTable::post()
{
    if (!FOpen)
        return Failure{QStringLiteral("The table is not open")};
    return {};
}

Status MemTable::edit()
{
    if (!FOpen)
        return Failure{QStringLiteral("The table is not open")};
    return {};
}

// Splits at the first "=", so a value may hold further ones. For a text field, Name='it''s' gives
// the field Name and the value it's; for an Integer field, Id=12 gives the number 12. The members
// are set only after every check has passed, which keeps the old filter on failure.
Status MemTable::setFilter(const QString &expression)
{
    const QString text = expression.trimmed();
    if (text.isEmpty()) {
        clearFilter();
        return {};
    }
    auto fail = [](const QString &message) { return Status(Failure{message}); };
    const int eq = text.indexOf(QLatin1Char('='));
    // Refuses both a missing "=" (-1) and an empty field name (0).
    if (eq <= 0)
        return fail(QStringLiteral("Filter not understood: ") + text);
    const QString fieldName = text.left(eq).trimmed();
    QString literal = text.mid(eq + 1).trimmed();
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return fail(fieldNotFound(fieldName));
    bool quoted = false;
    if (literal.size() >= 2 && literal.startsWith(QLatin1Char('\'')) && literal.endsWith(QLatin1Char('\''))) {
        literal = literal.mid(1, literal.size() - 2);
        if (literal.contains(QLatin1Char('\'')) && !literal.contains(QLatin1String("''")))
            return fail(QStringLiteral("Filter not understood: ") + text);
        literal.replace(QLatin1String("''"), QLatin1String("'"));
        quoted = true;
    } else if (literal.contains(QLatin1Char('\'')) || literal.contains(QLatin1Char(' '))) {
        return fail(QStringLiteral("Filter not understood: ") + text);
    }
    bool ok = false;
    const QVariant value = filterLiteral(FFields.at(field).type, literal, quoted, &ok);
    if (!ok)
        return fail(QStringLiteral("Filter value does not suit field '") + FFields.at(field).name +
                    QStringLiteral("': ") + literal);
    FFilterText = text;
    FFilterField = field;
    FFilterValue = value;
    // passesFilter asks a predicate first, so one left here would override the new expression.
    FFilterPredicate = nullptr;
    rebuildView();
    return {};
}

// The predicate runs while the view is being rebuilt and the cursor is at -1, so it must read the
// row by the index it is given, not through value() or text(). On a closed table it is first
// called by open().
void MemTable::setFilter(RowPredicate predicate)
{
    FFilterText.clear();
    FFilterField = -1;
    FFilterPredicate = std::move(predicate);
    rebuildView();
}

void MemTable::clearFilter()
{
    FFilterText.clear();
    FFilterField = -1;
    FFilterPredicate = nullptr;
    rebuildView();
}

Status MemTable::setSort(const QString &fieldName)
{
    if (fieldName.isEmpty()) {
        FSortField = -1;
        rebuildView();
        return {};
    }
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return Failure{fieldNotFound(fieldName)};
    FSortField = field;
    rebuildView();
    return {};
}

bool MemTable::passesFilter(int row) const
{
    if (FFilterPredicate)
        return FFilterPredicate(*this, row);
    if (FFilterField < 0)
        return true;
    const QVariant &v = FRows.at(row).at(FFilterField);
    // A null value matches no literal, whatever the field's type.
    if (!v.isValid())
        return false;
    return compareFieldValues(FFields.at(FFilterField).type, v, FFilterValue) == 0;
}

// Filters in document order, then sorts stably, so equal values keep that order: an Integer field
// with the rows 5, null, 5, 2 gives the view 1, 3, 0, 2. The cursor is reset even when the same
// record is still in the view.
void MemTable::rebuildView()
{
    FView.clear();
    FPos = -1;
    dropLocateIndex();
    if (!FOpen)
        return;
    FView.reserve(FRows.size());
    for (int r = 0; r < FRows.size(); ++r)
        if (passesFilter(r))
            FView.append(r);
    if (FSortField >= 0 && !sortByDateKeys()) {
        const FieldType type = FFields.at(FSortField).type;
        const int f = FSortField;
        std::stable_sort(FView.begin(), FView.end(), [&](int a, int b) {
            return compareFieldValues(type, FRows.at(a).at(f), FRows.at(b).at(f)) < 0;
        });
    }
    FPos = FView.isEmpty() ? -1 : 0;
}

// FView is overwritten only after every key has been taken, so returning false leaves it whole for
// the general sort in rebuildView.
bool MemTable::sortByDateKeys()
{
    // A date field whose values are all dates (or null) sorts by their instants, taken once: comparing
    // date-times converts both to UTC every time, which is most of sorting a large list by its release.
    if (FFields.at(FSortField).type != FieldType::DateTime)
        return false;
    std::vector<std::pair<qint64, int>> keyed; // (instant, row); nulls first, as compareFieldValues has it
    keyed.reserve(size_t(FView.size()));
    for (const int r : std::as_const(FView)) {
        const QVariant &v = FRows.at(r).at(FSortField);
        if (!v.isValid() || v.isNull()) {
            keyed.emplace_back(std::numeric_limits<qint64>::min(), r);
            continue;
        }
        // A date held as another type, such as text, needs compareFieldValues to convert it, so
        // the whole sort is left to that.
        if (v.typeId() != QMetaType::QDateTime)
            return false;
        const QDateTime when = v.toDateTime();
        if (!when.isValid())
            return false;
        keyed.emplace_back(when.toMSecsSinceEpoch(), r);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < FView.size(); ++i)
        FView[i] = keyed[size_t(i)].second;
    return true;
}

void MemTable::first()
{
    FPos = FView.isEmpty() ? -1 : 0;
}

// Stops one past the last record: with three records the cursor goes 0, 1, 2, 3, and eof() is true
// at 3. An empty view stays at -1.
void MemTable::next()
{
    if (FPos >= 0 && FPos < FView.size())
        ++FPos;
}

bool MemTable::eof() const
{
    return FPos < 0 || FPos >= FView.size();
}

int MemTable::currentRow() const
{
    return eof() ? -1 : FView.at(FPos);
}

// Searches the view, so a row that the filter hides is not found. Text fields go through the
// index; other types are compared record by record from the top.
bool MemTable::locate(const QString &fieldName, const QVariant &value)
{
    const int field = fieldIndex(fieldName);
    if (field < 0) {
        FError = fieldNotFound(fieldName);
        return false;
    }
    const FieldType type = FFields.at(field).type;
    QVariant wanted = value;
    // A text given for a field of another type is read like a filter literal, so "12" finds the
    // number 12. One that does not convert gives false without noting an error.
    if (value.typeId() == QMetaType::QString && type != FieldType::String) {
        bool ok = false;
        wanted = filterLiteral(type, value.toString(), false, &ok);
        if (!ok)
            return false;
    }
    if (type == FieldType::String && wanted.isValid() && !wanted.isNull()) {
        // There is one index at a time; locating by two text fields in turn rebuilds it at every
        // switch.
        if (FLocateField != field)
            buildLocateIndex(field);
        const auto found = FLocateIndex.constFind(wanted.toString());
        if (found == FLocateIndex.cend())
            return false;
        FPos = *found;
        return true;
    }
    for (int i = 0; i < FView.size(); ++i) {
        const QVariant &v = FRows.at(FView.at(i)).at(field);
        if (v.isValid() && compareFieldValues(type, v, wanted) == 0) {
            FPos = i;
            return true;
        }
    }
    return false;
}

void MemTable::buildLocateIndex(int field)
{
    FLocateIndex.clear();
    FLocateIndex.reserve(FView.size());
    // The same texts locate compares; a null value equals no text. From the last record to the
    // first, so that the first of equal texts wins.
    for (int i = int(FView.size()) - 1; i >= 0; --i)
        if (const QVariant &v = FRows.at(FView.at(i)).at(field); v.isValid() && !v.isNull())
            FLocateIndex.insert(v.toString(), i);
    // Set last, this marks the index as valid for the field until dropLocateIndex resets it to -1.
    FLocateField = field;
}

// Returns the stored row's index, or -1 with the reason in FError, which is mutable so that const
// readers can note it. *field is set even without a current record. A later success does not clear
// the error.
int MemTable::currentRowOrNote(const QString &fieldName, int *field) const
{
    *field = fieldIndex(fieldName);
    if (*field < 0) {
        FError = fieldNotFound(fieldName);
        return -1;
    }
    const int row = currentRow();
    if (row < 0)
        FError = QStringLiteral("No current record");
    return row;
}

QVariant MemTable::value(const QString &fieldName) const
{
    int field = -1;
    const int row = currentRowOrNote(fieldName, &field);
    // A lazy text is decoded at each call and nothing is kept, so a caller that needs it twice
    // should hold the result.
    return row < 0 ? QVariant() : resolvedValue(FRows.at(row).at(field));
}

QString MemTable::text(const QString &fieldName) const
{
    return displayText(value(fieldName));
}

qint64 MemTable::integer(const QString &fieldName) const
{
    const QVariant v = value(fieldName);
    // Numbers held as text are trimmed first, so " 42 " gives 42; text that is no number gives 0,
    // as a null does.
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toLongLong();
    return v.toLongLong();
}

QDateTime MemTable::dateTime(const QString &fieldName) const
{
    return value(fieldName).toDateTime();
}

// Also true for a missing field or no current record; takeError() tells these from a stored null.
bool MemTable::isNull(const QString &fieldName) const
{
    return !value(fieldName).isValid();
}

// Changes the stored row but not the view: the record keeps its place, even if it no longer passes
// the filter or sorts elsewhere, until the next rebuildView.
void MemTable::setValue(const QString &fieldName, const QVariant &value)
{
    int field = -1;
    const int row = currentRowOrNote(fieldName, &field);
    if (row >= 0)
        FRows[row][field] = value;
    // The index holds this field's old text, which locate would otherwise still find.
    if (field == FLocateField)
        dropLocateIndex();
}

void MemTable::setRowValue(int row, int field, const QVariant &value)
{
    // Indices out of range, including the -1 of a failed fieldIndex, are ignored and no error is
    // noted.
    if (row >= 0 && row < FRows.size() && field >= 0 && field < FRows[row].size())
        FRows[row][field] = value;
    if (field == FLocateField)
        dropLocateIndex();
}

QString MemTable::takeError() const
{
    QString e = FError;
    FError.clear();
    return e;
}

// The variant's own type decides the form, not the field's. Bytes show as upper-case hex, so 0x0A
// 0xFF gives "0AFF"; a null gives an empty text.
QString MemTable::displayText(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default:
        return value.toString();
    }
}
