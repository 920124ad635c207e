/*
 * Turns recordset XML into a MemTable and back. A Reader pulls tokens from an XmlScanner, collects
 * the declared fields first and then the rows, and hands both to the table after the whole
 * document has been accepted. Long texts are not decoded on the way: they are kept as positions in
 * the document, which therefore has to stay alive with the table. StreamRead runs the same Reader
 * on a second thread while pieces arrive; the two threads meet in a small shared record under a
 * mutex, and the thread is joined before its result is used. Writing checks every text before the
 * first byte goes out, then emits the schema and one element per row.
 */
#include "table/AdoXml.h"

#include "table/LazyText.h"
#include "table/XmlScanner.h"
#include "util/DateKey.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace AdoXml {

namespace {

// Texts from this length on are decoded when read (LazyText.h); shorter ones at once.
constexpr qsizetype kLazyTextBytes = 64;

// Rows are matched to fields by attribute and not by def.name, since the two differ when the
// schema gives the field a separate rs:name.
struct Field
{
    FieldDef def;
    QByteArray attribute; // the attribute that carries the value in each row
};

// Gives the typed value and sets *ok; a text that does not fit the type gives an invalid QVariant
// with *ok false, which readRow turns into an error.
QVariant convert(FieldType type, QStringView text, bool *ok)
{
    *ok = true;
    switch (type) {
    case FieldType::String:
        return text.toString();
    case FieldType::Integer: {
        const qint64 n = text.trimmed().toLongLong(ok); // ui8 values above the signed range are refused
        return *ok ? QVariant(n) : QVariant();
    }
    // The text is compared as it stands, without the trimming that numbers and dates get.
    case FieldType::Boolean:
        if (text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text == u"0" || text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        *ok = false;
        return {};
    case FieldType::DateTime: {
        const QDateTime when = ParseIsoDateTime(text.trimmed());
        *ok = when.isValid();
        return *ok ? QVariant(when) : QVariant();
    }
    case FieldType::Float: {
        const double d = text.trimmed().toDouble(ok);
        return *ok ? QVariant(d) : QVariant();
    }
    case FieldType::Binary: {
        // Two digits make one byte: "0AFF" gives two bytes, "0AF" is refused.
        if (text.size() % 2 != 0) {
            *ok = false;
            return {};
        }
        // fromHex skips characters that are not hex digits, so they have to be refused here or the
        // value would silently change. Characters outside ASCII are passed as 0, because isxdigit
        // is defined only for the range of unsigned char and EOF.
        for (QChar c : text)
            if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0)) {
                *ok = false;
                return {};
            }
        return QByteArray::fromHex(text.toLatin1());
    }
    }
    return {};
}

// What each field type is called in error messages, and the data type written for it when the
// field brings none of its own.
struct TypeNames
{
    // Worded to follow "is not " in readRow's message, as in: is not a whole number.
    const char *word;
    const char *xmlType;
};

TypeNames namesOf(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        return {"a whole number", "i8"};
    case FieldType::Boolean:
        return {"a boolean", "boolean"};
    case FieldType::DateTime:
        return {"a date-time", "dateTime"};
    case FieldType::Float:
        return {"a number", "float"};
    case FieldType::Binary:
        return {"hexadecimal", "bin.hex"};
    case FieldType::String:
        break;
    }
    return {"text", "string"};
}

// The format's namespaces as the scanner reports them.
const QByteArray kSchemaNs = kNsSchema.toUtf8();
const QByteArray kDataTypeNs = kNsDataType.toUtf8();
const QByteArray kRowsetNs = kNsRowset.toUtf8();
const QByteArray kRowNs = kNsRow.toUtf8();

} // namespace

// The reader of one document (StreamRead names it, so it stands outside the file's own namespace).
class Reader
{
public:
    // With the whole document at hand, FDocument and FBase are set by their default initialisers,
    // so long texts can refer to it from the start.
    explicit Reader(const QByteArray &document) : FXml(document) {}
    // A document still arriving at base (XmlScanner's second form). Its long texts point into a
    // document that is attached once it is whole (attach).
    Reader(const char *base, XmlScanner::More more)
        : FXml(base, std::move(more)), FBase(base), FDeferred(true)
    {
    }

    // The whole document at FBase for the long texts of a document read while it arrived.
    void attach(const QByteArray &document)
    {
        // Comparing the type id first leaves all other values untouched and uncopied.
        const int lazyType = qMetaTypeId<LazyText>();
        for (MemTable::Row &row : FRows)
            for (QVariant &value : row)
                if (value.typeId() == lazyType) {
                    // Only the document is filled in. Offset and length stay as readRow stored
                    // them, so the attached document must hold the same bytes, counted from the
                    // same start, as those at FBase.
                    LazyText text = value.value<LazyText>();
                    text.document = document;
                    value = LazyText::variant(std::move(text));
                }
    }

    // An empty string means success. The table is touched only after the whole document was read,
    // so an error leaves it as it was.
    QString run(MemTable &table)
    {
        if (!readDocument())
            return error();
        take(table);
        return QString();
    }

    // Reads the document; false on an error, which error() names.
    bool parse() { return readDocument(); }
    // fail() puts its messages into the scanner too, so errors of the XML and errors of the record
    // list come out here in one form, with the scanner's position.
    QString error() const
    {
        return QStringLiteral("line %1, column %2: %3")
            .arg(FXml.lineNumber())
            .arg(FXml.columnNumber())
            .arg(FXml.errorString());
    }
    // The rows read, into the table (once).
    void take(MemTable &table)
    {
        // The definitions go in the order of FFields, which is the order of the values in every
        // row.
        QList<FieldDef> defs;
        for (const Field &f : FFields)
            defs << f.def;
        // The rows are moved into a local table, and the caller's table is replaced in one step at
        // the end. FRows is left with emptied rows, so a second call would not give the data
        // again.
        MemTable loaded;
        loaded.setFields(defs);
        loaded.reserveRows(int(FRows.size()));
        for (MemTable::Row &row : FRows)
            loaded.appendRow(std::move(row));
        loaded.open();
        table = std::move(loaded);
    }

private:
    // Returns false so that a caller can report and leave in one statement.
    bool fail(const QString &message)
    {
        FXml.raiseError(message);
        return false;
    }

    // Compares the namespace URI and not the prefix, so a document may bind other prefixes than s,
    // rs and z.
    bool is(const QByteArray &ns, const char *local) const
    {
        return FXml.nsUri() == ns && FXml.localName() == local;
    }

    // The next child element of the current one; false at the current one's end or on an error.
    bool nextChild()
    {
        // An end tag and an error both give false, so callers ask hasError() after their loop.
        // Each child must be consumed up to its end tag before the next call, or its own children
        // would be taken for siblings.
        const XmlScanner::Token token = FXml.next();
        return token == XmlScanner::Token::StartElement;
    }

    // The root is checked by local name alone; unknown children of it are skipped with all they
    // contain.
    bool readDocument()
    {
        if (FXml.next() != XmlScanner::Token::StartElement)
            return fail(QStringLiteral("The document is empty"));
        if (FXml.localName() != "xml")
            return fail(QStringLiteral("The document is not a record list (root element \"") +
                        QString::fromUtf8(FXml.qualifiedName()) + QStringLiteral("\")"));
        bool sawSchema = false;
        while (nextChild()) {
            if (is(kSchemaNs, "Schema")) {
                if (!readSchema())
                    return false;
                sawSchema = true;
            } else if (is(kRowsetNs, "data")) {
                // readRow looks up each attribute in FFields, so the schema has to come first.
                if (!sawSchema)
                    return fail(QStringLiteral("Data before the schema"));
                if (!readData())
                    return false;
            } else {
                FXml.skipCurrentElement();
            }
        }
        // The loop also ends on a scanner error; without this check the next token would be judged
        // as if the root had closed.
        if (FXml.hasError())
            return false;
        if (FXml.next() != XmlScanner::Token::EndDocument)
            return FXml.hasError() ? false : fail(QStringLiteral("Extra content at the end of the document"));
        if (!sawSchema)
            return fail(QStringLiteral("The document has no schema"));
        return true;
    }

    // The children of the current element: those of the schema's name (ns, local) go to read, the
    // others are skipped.
    template <typename Read> bool readChildren(const QByteArray &ns, const char *local, Read read)
    {
        // The read callback must leave the scanner at the end of its child, and must have recorded
        // an error before it returns false.
        while (nextChild()) {
            if (is(ns, local)) {
                if (!read())
                    return false;
            } else {
                FXml.skipCurrentElement();
            }
        }
        return !FXml.hasError();
    }

    bool readSchema()
    {
        return readChildren(kSchemaNs, "ElementType", [this] { return readElementType(); });
    }

    bool readElementType()
    {
        return readChildren(kSchemaNs, "AttributeType", [this] { return readAttributeType(); });
    }

    // Called for the AttributeType element and again for a datatype child. What an element does
    // not state stays as it was, so the child's values win. The field's name must be set before,
    // as the error message uses it.
    bool applyDataType(Field &field)
    {
        if (FXml.hasAttribute(kDataTypeNs, "type")) {
            field.def.xmlType = FXml.value(kDataTypeNs, "type");
            if (!fieldTypeFor(field.def.xmlType, &field.def.type))
                return fail(QStringLiteral("Unknown data type \"") + field.def.xmlType +
                            QStringLiteral("\" of field \"") + field.def.name + QLatin1Char('"'));
        }
        // A text that is no number gives 0, and readRow treats a maximum of 0 or less as no limit.
        if (FXml.hasAttribute(kDataTypeNs, "maxLength"))
            field.def.maxLength = FXml.value(kDataTypeNs, "maxLength").toInt();
        return true;
    }

    // For name="c3" with rs:name="File name", the field is called "File name" and its values are
    // read from the attribute c3. Without rs:name the attribute's name serves for both.
    bool readAttributeType()
    {
        Field field;
        field.attribute = FXml.value({}, "name").toUtf8();
        if (field.attribute.isEmpty())
            return fail(QStringLiteral("A field without a name"));
        const QString rsName = FXml.value(kRowsetNs, "name");
        field.def.name = rsName.isEmpty() ? QString::fromUtf8(field.attribute) : rsName;
        field.def.xmlType = QStringLiteral("string");
        if (!applyDataType(field))
            return false;
        // Two fields on one attribute would make the lookup in fieldOfAttribute ambiguous.
        for (const Field &other : std::as_const(FFields)) {
            if (other.attribute == field.attribute)
                return fail(QStringLiteral("Field \"") + field.def.name +
                            QStringLiteral("\" is declared twice"));
        }
        // applyDataType reads the attributes while the scanner still stands on the child's start
        // tag; skipCurrentElement then moves to its end, for datatype as for any other child.
        while (nextChild()) {
            if (is(kSchemaNs, "datatype") && !applyDataType(field))
                return false;
            FXml.skipCurrentElement();
        }
        if (FXml.hasError())
            return false;
        FFields << field;
        return true;
    }

    bool readData()
    {
        // Rows stand directly in rs:data or inside rs:insert; nesting is followed without recursion,
        // so no document can exhaust the stack.
        int inserts = 0;
        for (;;) {
            const XmlScanner::Token token = FXml.next();
            if (token == XmlScanner::Token::StartElement) {
                if (is(kRowNs, "row")) {
                    if (!readRow())
                        return false;
                } else if (is(kRowsetNs, "insert")) {
                    ++inserts;
                } else {
                    FXml.skipCurrentElement(); // changes and deletions of an edited set are not rows
                }
            } else if (token == XmlScanner::Token::EndElement) {
                // readRow and skipCurrentElement consume their own end tags, so an end tag seen
                // here closes an rs:insert or rs:data itself. For one insert around one row,
                // inserts goes to 1, the insert's end brings it back to 0, and the next end tag
                // finishes the data.
                if (inserts == 0)
                    return true;
                --inserts;
            } else {
                // A scanner error keeps its own message; only an end without one is reported as
                // premature.
                return !FXml.hasError() ? fail(QStringLiteral("Premature end of document")) : false;
            }
        }
    }

    // Searches from hint and wraps round: with 5 fields and hint 3 the order is 3, 4, 0, 1, 2.
    // Attributes in schema order are thus found at the first comparison, even where some are left
    // out between rows' neighbours by only a few more. A hint equal to the field count wraps to 0;
    // no fields gives -1.
    int fieldOfAttribute(QByteArrayView name, int hint) const
    {
        const int n = int(FFields.size());
        for (int k = 0; k < n; ++k) {
            const int i = (hint + k) % n;
            if (QByteArrayView(FFields.at(i).attribute) == name)
                return i;
        }
        return -1;
    }

    bool readRow()
    {
        // Every value starts invalid, and a field without an attribute in this row stays so, which
        // is how a null is carried.
        MemTable::Row row(FFields.size());
        int hint = 0;
        for (const XmlScanner::Attribute &a : FXml.attributes()) {
            if (!a.nsUri.isEmpty())
                continue; // attributes of the format itself
            const int field = FFields.isEmpty() ? -1 : fieldOfAttribute(a.localName, hint);
            if (field < 0)
                return fail(QStringLiteral("Value \"") + QString::fromUtf8(a.localName) +
                            QStringLiteral("\" has no field in the schema"));
            hint = field + 1;
            const FieldDef &def = FFields.at(field).def;
            // A long text that cannot exceed its field's maximum (a character takes at least one
            // byte) is kept where it stands and decoded when it is read. The scanner has checked
            // its bytes and references already.
            if (def.type == FieldType::String && a.raw.size() >= kLazyTextBytes &&
                (def.maxLength <= 0 || a.raw.size() <= def.maxLength) &&
                (FDeferred || !FDocument.isEmpty())) {
                // The offset counts from FBase. While the document is still arriving FDocument is
                // empty here, and attach() supplies it later.
                row[field] =
                    LazyText::variant({FDocument, qsizetype(a.raw.data() - FBase), a.raw.size(), a.plain});
                continue;
            }
            // A value longer than its field's declared maximum is refused; one whose raw form could
            // not decode to that few characters (an entity stands for at most two) is refused unread.
            if (def.maxLength > 0 && def.type == FieldType::String && a.raw.size() / 10 > def.maxLength)
                return tooLong(def);
            // With a maximum of 20, a raw value of 210 bytes was refused above (210 / 10 is 21);
            // one of 209 bytes is decoded, and its real length decides.
            const QString text = XmlScanner::decode(a);
            if (def.maxLength > 0 && def.type == FieldType::String && text.size() > def.maxLength)
                return tooLong(def);
            bool ok = false;
            // An empty attribute is a value and not a null: it is accepted for text and binary,
            // and refused for numbers and booleans.
            row[field] = convert(FFields.at(field).def.type, text, &ok);
            if (!ok)
                return fail(QStringLiteral("Value of field \"") + FFields.at(field).def.name +
                            QStringLiteral("\" is not ") +
                            QLatin1String(namesOf(FFields.at(field).def.type).word) + QStringLiteral(": ") +
                            text.left(40));
        }
        FRows.append(std::move(row));
        // Moves past anything inside the row to its end tag. The attributes belong to the start
        // tag, so they have to be read before this.
        FXml.skipCurrentElement();
        return !FXml.hasError();
    }

    // FRows holds the finished rows only, so its size plus one is the number of the current
    // record, counted from 1.
    bool tooLong(const FieldDef &def)
    {
        return fail(QStringLiteral("Record ") + QString::number(FRows.size() + 1) +
                    QStringLiteral(": the value of field \"") + def.name +
                    QStringLiteral("\" is longer than its declared maximum of ") +
                    QString::number(def.maxLength) + QStringLiteral(" characters"));
    }

    // The order of these members matters: FDocument is initialised from FXml, and FBase from
    // FDocument.
    XmlScanner FXml;
    const QByteArray FDocument = FXml.sharedDocument(); // empty while a document arrives
    const char *FBase = FDocument.constData();          // where the long texts' offsets count from
    const bool FDeferred = false;                       // the long texts get their document in attach
    // A field's index here is the index of its value in each row of FRows.
    QList<Field> FFields;
    QList<MemTable::Row> FRows;
};

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// Refuses names that need a substitute attribute: "File name" for its space, "2nd" for its first
// character, and names beginning with xml, which XML reserves. A colon is refused as well, since
// it would read as a prefix.
bool isPlainAttributeName(const QString &name)
{
    if (name.isEmpty() || !isNameStart(name.at(0)) ||
        name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')))
            return false;
    return true;
}

// A field that was read as ui4 is written as ui4 again, and not as the i8 that its field type
// alone would give.
QString xmlTypeOf(const FieldDef &def)
{
    return def.xmlType.isEmpty() ? QString::fromLatin1(namesOf(def.type).xmlType) : def.xmlType;
}

// The counterpart of convert(): each form written here is one that convert() accepts for the same
// type.
QString valueText(FieldType type, const QVariant &v)
{
    switch (type) {
    case FieldType::Integer:
        return QString::number(v.toLongLong());
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::DateTime: {
        const QDateTime when = v.toDateTime();
        const QString base = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        // The fraction is padded to three digits, so 7 ms is written as .007 and not .7; a full
        // second gets no fraction.
        const int ms = when.time().msec();
        return ms ? base + QLatin1Char('.') + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0')) : base;
    }
    case FieldType::Float:
        // Seventeen significant digits are enough to read the same double back; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 17);
    case FieldType::Binary:
        return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    case FieldType::String:
        break;
    }
    return v.toString();
}

// XML 1.0 does not allow these characters even as character references, so they cannot be escaped.
bool carriable(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

// Names are compared exactly, including case, and *type is left alone when none matches. Several
// names share one field type; the difference survives in the field's xmlType.
bool fieldTypeFor(const QString &xmlType, FieldType *type)
{
    static const struct
    {
        const char *name;
        FieldType type;
    } kTypes[] = {
        {"string", FieldType::String},     {"uuid", FieldType::String},    {"int", FieldType::Integer},
        {"i1", FieldType::Integer},        {"i2", FieldType::Integer},     {"i4", FieldType::Integer},
        {"i8", FieldType::Integer},        {"ui1", FieldType::Integer},    {"ui2", FieldType::Integer},
        {"ui4", FieldType::Integer},       {"ui8", FieldType::Integer},    {"boolean", FieldType::Boolean},
        {"dateTime", FieldType::DateTime}, {"date", FieldType::DateTime},  {"float", FieldType::Float},
        {"r4", FieldType::Float},          {"r8", FieldType::Float},       {"number", FieldType::Float},
        {"fixed.14.4", FieldType::Float},  {"bin.hex", FieldType::Binary},
    };
    for (const auto &t : kTypes)
        if (xmlType == QLatin1String(t.name)) {
            *type = t.type;
            return true;
        }
    return false;
}

Status read(const QByteArray &document, MemTable &table)
{
    Reader reader(document);
    if (const QString error = reader.run(table); !error.isEmpty())
        return Failure{error};
    return {};
}

// --- a document read while it arrives ------------------------------------------------------------------

struct StreamRead::Shared
{
    // Guards filled and complete, the two values both threads use. FFilled stays with the calling
    // thread and is copied into filled to announce new bytes.
    std::mutex lock;
    std::condition_variable arrived;
    qsizetype filled = 0;
    bool complete = false;
};

// The block has its full size from the start, because the reader's thread keeps pointers into it
// while add() goes on writing; growing it could move the bytes.
StreamRead::StreamRead(qsizetype capacity)
    : FBuffer(capacity, Qt::Uninitialized), FShared(std::make_unique<Shared>())
{
    // Only the pages written are ever held in memory.
    FBase = FBuffer.data();
}

StreamRead::~StreamRead()
{
    // Ending first wakes a reader that waits for more; joining without it could wait forever.
    end();
    if (FReading.joinable())
        FReading.join();
}

void StreamRead::startReading()
{
    // Runs on the reader's thread whenever the scanner needs more, and returns the new end of the
    // bytes. The condition is checked under the lock, so an announcement made before the wait is
    // not missed. If 4096 bytes were seen and filled is now 6000, the scanner gets the 1904 new
    // ones.
    FReader = std::make_unique<Reader>(FBase, [this](bool *complete) {
        std::unique_lock<std::mutex> hold(FShared->lock);
        const qsizetype seen = FSeen;
        FShared->arrived.wait(hold, [&] { return FShared->filled > seen || FShared->complete; });
        FSeen = FShared->filled;
        *complete = FShared->complete;
        return FBase + FSeen;
    });
    // FReader must be set before the thread starts. FRead is written on that thread, so it may be
    // read only after the join.
    FReading = std::thread([this] { FRead = FReader->parse(); });
}

Status StreamRead::add(QByteArrayView piece)
{
    if (FEnded)
        return Failure{QStringLiteral("the document has ended")};
    // Compared with the room left, so no sum can overflow: with 100 bytes of capacity and 90
    // filled, 10 more fit and 11 are refused.
    if (piece.size() > FBuffer.size() - FFilled)
        return Failure{QStringLiteral("the document is larger than ") + QString::number(FBuffer.size()) +
                       QStringLiteral(" bytes")};
    if (piece.isEmpty())
        return {};
    std::memcpy(FBase + FFilled, piece.data(), size_t(piece.size()));
    // Read as it arrives only what needs no conversion: a document in plain UTF-8 (the lists are
    // written so). One that begins with a declaration or a byte-order mark, which could name another
    // encoding, is read whole at the end.
    const bool decides = FFilled < 2 && FFilled + piece.size() >= 2;
    // decides was computed from the count before this addition and is true for just one piece, the
    // one that brings the second byte. After a first piece of 1 byte, a second of 5 decides. A
    // document of fewer than 2 bytes starts no thread.
    FFilled += piece.size();
    // Plain char may be signed, and 0xEF would then compare as a negative number.
    const auto first = static_cast<unsigned char>(FBase[0]);
    if (decides && first != 0xEF && first != 0xFE && first != 0xFF && !(first == '<' && FBase[1] == '?'))
        startReading();
    if (FReader) {
        {
            // The bytes are copied before filled is raised under the lock, so the reader is not
            // told of bytes that are not there yet.
            const std::lock_guard<std::mutex> hold(FShared->lock);
            FShared->filled = FFilled;
        }
        FShared->arrived.notify_one();
    }
    return {};
}

QByteArray StreamRead::end()
{
    if (!FEnded) {
        // From here on add() refuses pieces, so the block handed out below is not written to any
        // more. A further call returns the same bytes.
        FEnded = true;
        FBuffer.resize(FFilled); // no reallocation: the reader's bytes stay where they are
        {
            // The reader's wait also ends on complete, which lets it finish when no more bytes
            // come.
            const std::lock_guard<std::mutex> hold(FShared->lock);
            FShared->complete = true;
        }
        FShared->arrived.notify_one();
    }
    return FBuffer;
}

Status StreamRead::take(MemTable &table)
{
    // The order is fixed: end() releases a waiting reader, the join waits for it, and only then is
    // FRead settled.
    const QByteArray document = end();
    if (FReading.joinable())
        FReading.join();
    // A damaged document is read again whole, so that its error is the one read() names.
    if (!FReader || !FRead)
        return read(document, table);
    // The long texts need their document before the rows are moved out of the reader.
    FReader->attach(document);
    FReader->take(table);
    FReader.reset();
    FReadAsItArrived = true;
    return {};
}

Status write(const MemTable &table, QIODevice *out)
{
    const QList<FieldDef> &fields = table.fields();
    // Attribute names: the field name where it is a plain XML name, else c<number> with rs:name.
    QStringList attributes;
    for (int i = 0; i < fields.size(); ++i) {
        const QString &name = fields.at(i).name;
        QString attribute = isPlainAttributeName(name) ? name : QStringLiteral("c%1").arg(i);
        // A substitute must not take the name of a real field. With "File name" first and a field
        // "c0" second, the first would get c0, so it becomes c0_ and the second keeps c0.
        while (attributes.contains(attribute) || (attribute != name && table.fieldIndex(attribute) >= 0))
            attribute += QLatin1Char('_');
        attributes << attribute;
    }
    // All texts are checked before the writer exists, so a refused value leaves the output
    // untouched.
    for (int r = 0; r < table.rowCount(); ++r)
        for (int f = 0; f < fields.size(); ++f) {
            const QVariant &v = table.row(r).at(f);
            if (v.isValid() && fields.at(f).type == FieldType::String && !carriable(v.toString()))
                return Failure{
                    QStringLiteral("Row %1, field \"%2\": the value holds characters a list cannot carry")
                        .arg(r + 1)
                        .arg(fields.at(f).name)};
        }

    QXmlStreamWriter xml(out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartElement(QStringLiteral("xml"));
    xml.writeNamespace(kNsSchema, QStringLiteral("s"));
    xml.writeNamespace(kNsDataType, QStringLiteral("dt"));
    xml.writeNamespace(kNsRowset, QStringLiteral("rs"));
    xml.writeNamespace(kNsRow, QStringLiteral("z"));
    xml.writeStartElement(kNsSchema, QStringLiteral("Schema"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml.writeStartElement(kNsSchema, QStringLiteral("ElementType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &def = fields.at(i);
        xml.writeStartElement(kNsSchema, QStringLiteral("AttributeType"));
        xml.writeAttribute(QStringLiteral("name"), attributes.at(i));
        // Needed only where the names differ, as readAttributeType falls back to the attribute's
        // name.
        if (attributes.at(i) != def.name)
            xml.writeAttribute(kNsRowset, QStringLiteral("name"), def.name);
        xml.writeAttribute(kNsRowset, QStringLiteral("number"), QString::number(i + 1));
        xml.writeAttribute(kNsRowset, QStringLiteral("nullable"), QStringLiteral("true"));
        // The attributes that follow belong to this datatype element. Being empty it needs no end
        // of its own, so the next writeEndElement closes the AttributeType.
        xml.writeEmptyElement(kNsSchema, QStringLiteral("datatype"));
        xml.writeAttribute(kNsDataType, QStringLiteral("type"), xmlTypeOf(def));
        if (def.maxLength > 0)
            xml.writeAttribute(kNsDataType, QStringLiteral("maxLength"), QString::number(def.maxLength));
        xml.writeEndElement();
    }
    xml.writeEmptyElement(kNsSchema, QStringLiteral("extends"));
    // The prefix stands inside a plain value here, so it must match the one declared for the
    // rowset namespace above.
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    xml.writeEndElement(); // ElementType
    xml.writeEndElement(); // Schema
    xml.writeStartElement(kNsRowset, QStringLiteral("data"));
    for (int r = 0; r < table.rowCount(); ++r) {
        xml.writeEmptyElement(kNsRow, QStringLiteral("row"));
        const MemTable::Row &row = table.row(r);
        // Invalid values are left out and an empty text is written as an empty attribute, which
        // keeps null and empty apart when the list is read again.
        for (int f = 0; f < fields.size(); ++f)
            if (row.at(f).isValid())
                xml.writeAttribute(attributes.at(f), valueText(fields.at(f).type, row.at(f)));
    }
    xml.writeEndElement(); // data
    xml.writeEndElement(); // xml
    xml.writeEndDocument();
    // A failure of the device shows up only here, when part of the list may already have been
    // written.
    if (xml.hasError())
        return Failure{QStringLiteral("The list could not be written")};
    return {};
}

Status write(const MemTable &table, QByteArray *out)
{
    // Emptied first, so a list refused by the check leaves no earlier content behind.
    out->clear();
    QBuffer buffer(out);
    buffer.open(QIODevice::WriteOnly);
    return write(table, &buffer);
}

} // namespace AdoXml
