// An in-memory table: field definitions, rows, a filter, a sort, a cursor and locate. The update
// lists are loaded into it (AdoXml.h), and query results are held in it.
#pragma once

#include "util/Result.h"

#include "util/Dataset.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

class QIODevice;

enum class FieldType
{
    String,
    Integer, // 64-bit
    Boolean,
    DateTime,
    Float,
    Binary,
};

struct FieldDef
{
    FieldDef() = default;
    FieldDef(QString fieldName, FieldType fieldType = FieldType::String, QString xml = QString(),
             int length = 0)
        : name(std::move(fieldName)), type(fieldType), xmlType(std::move(xml)), maxLength(length)
    {
    }

    QString name;
    FieldType type = FieldType::String;
    QString xmlType;   // the list document's data type ("int", "string", "fixed.14.4", ...)
    int maxLength = 0; // 0: not given
    // How a list shows the field when it is filled from the table: tag 0 hides it, 1 shows it, 2
    // shows it as the state image (1 for a true or 1, else none); the display width in pixels (0: a
    // default), the alignment (fields that are not text are right-aligned regardless) and the
    // display format (FormatFloatMask for numbers, FormatDateTimeText for dates; empty: general).
    int tag = 1;
    int displayWidth = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString displayFormat;
};

class MemTable : public Dataset
{
public:
    using Row = QVector<QVariant>; // a null value is an invalid QVariant
    using RowPredicate = std::function<bool(const MemTable &table, int row)>;

    // --- structure and content (the table is open when it has been filled) ---
    void setFields(const QList<FieldDef> &fields);
    const QList<FieldDef> &fields() const { return FFields; }
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when missing
    // Empty when every named field exists, else "Field 'x' not found".
    Status requireFields(const QStringList &names) const;

    void appendRow(Row row); // padded or cut to the field count
    int rowCount() const { return int(FRows.size()); }
    // A stored row as it is: a long text of a list document may be a LazyText (LazyText.h), which
    // toString() reads like any text; value() and text() give plain values.
    const Row &row(int index) const { return FRows.at(index); }
    void open();  // ready for reading; the cursor on the first record
    void clear(); // fields, rows, filter and sort removed; closed
    void reserveRows(int count);

    // The table's own binary storage form: field definitions and every row (filter and sort are
    // not stored). load replaces the table and opens it; false with a message for data it cannot read.
    Status save(QIODevice *out) const;
    Status load(QIODevice *in);

    // --- Dataset ---
    State state() const override { return FOpen ? State::Browse : State::Inactive; }
    void close() override;
    Status post() override;
    Status edit() override;

    // --- filter and sort ---
    // "field=value" with a whole number or a quoted text ('it''s'); empty removes the filter.
    // False with a message (and the filter unchanged) when the expression cannot be read.
    Status setFilter(const QString &expression);
    void setFilter(RowPredicate predicate);
    void clearFilter();
    QString filterText() const { return FFilterText; }
    // Sorts by one field (empty: document order); nulls first, then by the field's type.
    Status setSort(const QString &fieldName);

    // --- cursor, through the filter and sort ---
    void first();
    void next();
    bool eof() const;
    int recordCount() const { return int(FView.size()); }
    int recNo() const { return FPos; } // 0-based within the view; -1 when there is no record
    // The row index of the cursor's record, -1 when there is none.
    int currentRow() const;
    // Moves to the first record whose field equals the value exactly (typed); false and the cursor
    // unchanged when there is none. A text field is looked up through an index made on its first
    // locate, so locating every record in turn stays linear.
    bool locate(const QString &fieldName, const QVariant &value);

    // --- values of the cursor's record, by field name. A missing field or no record gives a null
    // value and notes an error, which takeError() hands out once.
    QVariant value(const QString &fieldName) const;
    QString text(const QString &fieldName) const;
    qint64 integer(const QString &fieldName) const;
    QDateTime dateTime(const QString &fieldName) const;
    bool isNull(const QString &fieldName) const;
    void setValue(const QString &fieldName, const QVariant &value);
    // Sets one value of a stored row by its index, whatever the filter and cursor.
    void setRowValue(int row, int field, const QVariant &value);
    QString takeError() const;

    // The text a value shows (dates as "yyyy-MM-dd hh:mm:ss", booleans as True/False).
    static QString displayText(const QVariant &value);

private:
    void rebuildView();
    bool sortByDateKeys(); // rebuildView's sort of a date field of dates; false: not such a field
    bool passesFilter(int row) const;
    // The view position of the first record with each text of one field, for locate; dropped when
    // the view or a value of that field changes.
    void buildLocateIndex(int field);
    void dropLocateIndex()
    {
        FLocateField = -1;
        FLocateIndex.clear();
    }
    int currentRowOrNote(const QString &fieldName, int *field) const;

    QList<FieldDef> FFields;
    QList<Row> FRows;
    bool FOpen = false;

    QString FFilterText;
    int FFilterField = -1;
    QVariant FFilterValue;
    RowPredicate FFilterPredicate;
    int FSortField = -1;

    QVector<int> FView; // row indices that pass the filter, in sort order
    int FPos = -1;
    int FLocateField = -1;
    QHash<QString, int> FLocateIndex;
    mutable QString FError;
};

// Compares two values of one field type: nulls first; -1, 0 or 1.
int compareFieldValues(FieldType type, const QVariant &a, const QVariant &b);
