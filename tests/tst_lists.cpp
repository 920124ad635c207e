// The in-memory table and the list document format: reading hand-written documents, writing and
// reading back, filter, sort, cursor and locate.
#include "net/UpdateLists.h"
#include "table/AdoXml.h"
#include "table/LazyText.h"
#include "table/MemTable.h"

#include <QBuffer>
#include <QTest>

#include <limits>

namespace {

// The document frame around a schema and data part.
QByteArray listDocument(const QByteArray &attributeTypes, const QByteArray &data)
{
    return "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
           "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
           "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n"
           "\txmlns:z='#RowsetSchema'>\n"
           "<s:Schema id='RowsetSchema'>\n"
           "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n" +
           attributeTypes +
           "\t\t<s:extends type='rs:rowbase'/>\n"
           "\t</s:ElementType>\n"
           "</s:Schema>\n"
           "<rs:data>\n" +
           data + "</rs:data>\n</xml>\n";
}

// The arguments go into the markup as they are, without escaping. The extra text lands right
// behind the closing quote of rs:nullable, so it has to begin with a blank, as in " rs:name='Field
// Name'". It belongs to the AttributeType element; a maximum length sits on the datatype element
// and has to be written by hand.
QByteArray field(const char *name, const char *type, int number, const char *extra = "")
{
    return QByteArray("\t\t<s:AttributeType name='") + name + "' rs:number='" + QByteArray::number(number) +
           "' rs:nullable='true'" + extra + ">\n\t\t\t<s:datatype dt:type='" + type +
           "'/>\n\t\t</s:AttributeType>\n";
}

// The structure list as the service sends it.
QByteArray structureList(const QByteArray &rows)
{
    // ID and Hash are spelled out because they need what field() cannot give: a maxLength on the
    // datatype, and no rs:nullable. Together with the eight built by field() this makes the ten
    // fields that the data rows below expect.
    return listDocument(
        "\t\t<s:AttributeType name='ID' rs:number='1'>\n"
        "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true'/>\n"
        "\t\t</s:AttributeType>\n" +
            field("IsDone", "i2", 2) + field("IsDoneOne", "dateTime", 3) +
            "\t\t<s:AttributeType name='Hash' rs:number='4'>\n"
            "\t\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='50'/>\n"
            "\t\t</s:AttributeType>\n" +
            field("fldType", "string", 5) + field("sqlSchema", "string", 6) +
            field("Description", "string", 7) + field("sqlText", "string", 8) +
            field("actBefore", "string", 9) + field("actAfter", "string", 10),
        rows);
}

// The two rows differ on purpose. The first leaves actBefore out, the second has it present but
// empty, so null and empty can be told apart. One date has no fraction, the other has .250. The
// line ends in the first sqlText are written as &#13;&#10; because a plain line break inside an
// attribute value would be read as a blank.
const QByteArray kTwoEntries =
    "\t<z:row ID='1' IsDone='0' IsDoneOne='2024-03-01T10:00:00' Hash='AB12' fldType='D' sqlSchema='dbo'"
    " Description='Umlaut-Test &#228;&#246;&#252;' sqlText='update tmpPrint set field1 = "
    "&apos;&#228;&apos;&#13;&#10;GO&#10;select 1'/>\n"
    "\t<z:row ID='1037006' IsDone='0' IsDoneOne='2024-03-02T08:00:00.250' Hash='CD34' fldType='T' "
    "sqlSchema='m47'"
    " Description='Tabelle &lt;Kunden&gt; &amp; mehr' sqlText='create table x (a int)' actBefore='' />\n";

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no table: each builds its own from a document made by the
// helpers above or from sample(). That helper sits in the plain private section because as a slot
// it would be run as a test itself.
class TstLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These rows are used twice: readWhileArriving_data() takes them over, so a document added
    // here is also read in pieces and must give the same result there.
    void readDocuments_data()
    {
        // For a document that must fail, the rows and fields columns are not looked at; they are
        // filled with 0 just to complete the row.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error"); // a part of the error; empty when the document loads
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("fields");

        QTest::newRow("structure list") << structureList(kTwoEntries) << "" << 2 << 10;
        QTest::newRow("empty list") << structureList(QByteArray()) << "" << 0 << 10;
        // Rows count wherever they stand in the data block: two inside rs:insert and one beside it
        // make three.
        QTest::newRow("rows inside rs:insert")
            << listDocument(field("id", "string", 1),
                            "<rs:insert><z:row id='a'/><z:row id='b'/></rs:insert><z:row id='c'/>")
            << "" << 3 << 1;
        // The row's attribute is called c0, since a name with a blank cannot be an XML attribute
        // name; rs:name carries the real field name.
        QTest::newRow("field name with blanks through rs:name")
            << listDocument(field("c0", "string", 1, " rs:name='Field Name'"), "<z:row c0='x'/>") << "" << 1
            << 1;
        // With empty data the opening and closing rs:data tags stand on neighbouring lines, so
        // this replace takes the whole block out. A schema alone still loads, as a table with one
        // field and no rows.
        QTest::newRow("no data block") << listDocument(field("id", "string", 1), QByteArray())
                                              .replace("<rs:data>\n</rs:data>\n", QByteArray())
                                       << "" << 0 << 1;
        // The position is just behind the datatype element: three tabs and the 29 characters of
        // the tag end at column 32, so the error is reported at column 33, on the second of the
        // three lines written by field().
        QTest::newRow("unknown type")
            << listDocument(field("id", "money", 1), QByteArray())
            << "line 8, column 33: Unknown data type \"money\" of field \"id\"" << 0 << 0;
        // The row is opened but not closed, so the next end tag, that of rs:data, meets the wrong
        // element.
        QTest::newRow("broken XML") << structureList("\t<z:row ID='1' IsDone='0'>\n")
                                    << "Opening and ending tag mismatch" << 0 << 0;
        QTest::newRow("attribute without field")
            << listDocument(field("id", "string", 1), "<z:row id='a' size='3'/>")
            << "Value \"size\" has no field in the schema" << 0 << 0;
        // The leading digits are not enough: 12a is refused as a whole and not read as 12.
        QTest::newRow("value not of the field's type")
            << listDocument(field("n", "int", 1), "<z:row n='12a'/>")
            << "Value of field \"n\" is not a whole number: 12a" << 0 << 0;
        // The text has the right form, but 2024 is a leap year with 29 days in February, so the
        // 30th must be refused and not carried over into March.
        QTest::newRow("impossible date")
            << listDocument(field("d", "dateTime", 1), "<z:row d='2024-02-30T10:00:00'/>")
            << "is not a date-time" << 0 << 0;
        // This one is well-formed XML, so it gets past the parser and has to be refused for what
        // it contains.
        QTest::newRow("not a list") << QByteArray("<html><body>502 Bad Gateway</body></html>")
                                    << "not a record list" << 0 << 0;
        QTest::newRow("empty body") << QByteArray() << "line 1, column 1: Premature end of document" << 0
                                    << 0;
        QTest::newRow("undeclared prefix")
            << QByteArray("<xml><s:Schema/></xml>") << "line 1, column " << 0 << 0;
        // Everything behind the declaration is a list that would load, so the error can come from
        // nothing but the declaration, and it points at the document's first character.
        QTest::newRow("document type declaration")
            << QByteArray("<!DOCTYPE xml [<!ENTITY a \"aaaa\">]>\n") + structureList(QByteArray())
            << "line 1, column 1: Document type declarations are not accepted" << 0 << 0;
        QTest::newRow("unknown entity")
            << listDocument(field("id", "string", 1), "<z:row id='&a;'/>") << "Unknown entity &a;" << 0 << 0;
        // The name is one letter short of quot. A lookup that compared just the beginning of the
        // name would take it.
        QTest::newRow("entity name close to a known one")
            << listDocument(field("id", "string", 1), "<z:row id='&quo;'/>") << "Unknown entity &quo;" << 0
            << 0;
        // The 15 characters of the row are followed by "a" and a blank, which puts the ampersand
        // at column 18. Text between rows is not kept, yet it still has to be well-formed.
        QTest::newRow("bare ampersand in text")
            << listDocument(field("id", "string", 1), "<z:row id='a'/>a & b")
            << "line 14, column 18: Unterminated reference" << 0 << 0;
        QTest::newRow("unknown entity in text")
            << listDocument(field("id", "string", 1), "<z:row id='a'/>&bogus;<z:row id='b'/>")
            << "line 14, column 16: Unknown entity &bogus;" << 0 << 0;
        // Named, decimal and hexadecimal references are all valid between rows. They add no row
        // and no value, so the count stays at one.
        QTest::newRow("references in text are stepped over")
            << listDocument(field("id", "string", 1), "<z:row id='a'/>x &amp; &lt; &#65; &#x42;") << "" << 1
            << 1;
        // The reference itself is well written, but XML 1.0 does not allow the character U+0001
        // even in this form.
        QTest::newRow("reference to a character XML does not allow")
            << listDocument(field("id", "string", 1), "<z:row id='&#1;'/>")
            << "Invalid character reference &#1;" << 0 << 0;
        // C3 opens a two-byte sequence, and 28 is not a valid second byte. The value begins after
        // 11 characters, so column 12 is the position of the byte C3.
        QTest::newRow("invalid UTF-8") << listDocument(field("id", "string", 1), "<z:row id='\xC3\x28'/>")
                                       << "line 14, column 12: Not valid UTF-8" << 0 << 0;
        QTest::newRow("less-than in a value") << listDocument(field("id", "string", 1), "<z:row id='a<b'/>")
                                              << "\"<\" in an attribute value" << 0 << 0;
        // The same error with a distance: 11 characters up to the quote and 45 letters put the
        // sign at column 57. This checks that the column is still right when a long stretch was
        // passed before the error.
        QTest::newRow("less-than deep in a value")
            << listDocument(field("id", "string", 1), "<z:row id='" + QByteArray(45, 'a') + "<b'/>")
            << "line 14, column 57: \"<\" in an attribute value" << 0 << 0;
        QTest::newRow("attribute given twice")
            << listDocument(field("id", "string", 1), "<z:row id='a' id='b'/>")
            << "Attribute \"id\" given twice" << 0 << 0;
        QTest::newRow("content after the root") << structureList(QByteArray()) + "<xml/>"
                                                << "Extra content at the end of the document" << 0 << 0;
        // The CDATA section holds what looks like a row. It is character data, so just the real
        // row behind it counts.
        QTest::newRow("comments, processing instructions and CDATA are stepped over")
            << QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<!-- list -->\n") +
                   listDocument(field("id", "string", 1),
                                "<!-- x --><![CDATA[<z:row id='no'/>]]><z:row id='a'/>")
            << "" << 1 << 1;
        // The mark FF FE stands for little-endian, which fits what utf16() returns on a
        // little-endian host. In UTF-8 the letter ä takes two bytes but in UTF-16 one unit, and
        // all the rest is ASCII, so the number of units is the UTF-8 size less 1; times 2 gives
        // the bytes.
        QTest::newRow("UTF-16 with byte-order mark")
            << QByteArray("\xFF\xFE") +
                   QByteArray(
                       reinterpret_cast<const char *>(
                           QString::fromUtf8(listDocument(field("id", "string", 1), "<z:row id='\xC3\xA4'/>"))
                               .utf16()),
                       int(listDocument(field("id", "string", 1), "<z:row id='\xC3\xA4'/>").size() - 1) * 2)
            << "" << 1 << 1;
        // This declaration is written by hand because the maximum belongs on the datatype element.
        // Like field() it takes three lines.
        const QByteArray shortText = "\t\t<s:AttributeType name='d' rs:number='1'>\n"
                                     "\t\t\t<s:datatype dt:type='string' dt:maxLength='5'/>\n"
                                     "\t\t</s:AttributeType>\n";
        // The limit counts decoded characters: &#228;bcde is ten characters as written but five
        // once decoded, so it just fits.
        QTest::newRow("value at its declared maximum")
            << listDocument(shortText, "<z:row d='&#228;bcde'/><z:row d=''/>") << "" << 2 << 1;
        // The first record is exactly at the limit and passes; the second has six characters. The
        // message counts records from 1.
        QTest::newRow("value over its declared maximum")
            << listDocument(shortText, "<z:row d='abcde'/><z:row d='abcdef'/>")
            << "Record 2: the value of field \"d\" is longer than its declared maximum of 5 characters" << 0
            << 0;
        // A value of 20 MiB must give the same kind of error as one that is a single character too
        // long.
        QTest::newRow("value far over its declared maximum")
            << listDocument(shortText, "<z:row d='" + QByteArray(20 * 1024 * 1024, 'x') + "'/>")
            << "Record 1: the value of field \"d\" is longer" << 0 << 0;
        // The two declarations differ in type and number; the shared name alone is enough for the
        // refusal.
        QTest::newRow("field declared twice")
            << listDocument(field("id", "string", 1) + field("id", "int", 2), QByteArray())
            << "declared twice" << 0 << 0;
    }
    // Each document has to end in one of two states: no error and an active table of the expected
    // size, or an error and a table that was never activated. Every error must also begin with its
    // position, whether the XML or the content of the list was at fault.
    void readDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        MemTable table;
        const QString result = AdoXml::read(document, table).error();
        if (error.isEmpty()) {
            QCOMPARE(result, QString());
            QVERIFY(table.isActive());
            QTEST(table.recordCount(), "rows");
            QTEST(int(table.fields().size()), "fields");
        } else {
            QVERIFY2(result.contains(error), qPrintable(result));
            QVERIFY2(result.startsWith(QLatin1String("line ")), qPrintable(result));
            QVERIFY(!table.isActive());
        }
    }

    // A document read while it arrives gives what the whole document gives: the same rows and values
    // (long texts included, read from the whole document once it has ended) or the same error, however
    // its pieces are cut.
    void readWhileArriving_data()
    {
        readDocuments_data();
        // The text holds references, so reading it late also has to decode it and cannot simply
        // copy the bytes.
        const QByteArray script = "select &apos;" + QByteArray(300, 'x') + "&apos; &#228;";
        QTest::newRow("long texts") << structureList(
                                           "\t<z:row ID='5' IsDoneOne='2024-03-01T10:00:00' sqlText='" +
                                           script + "'/>\n\t<z:row ID='6' Description='" +
                                           QByteArray(200, 'y') + "'/>\n")
                                    << "" << 2 << 10;
        // The comment is longer than the largest fixed piece of 4096 bytes, so every fixed piece
        // size cuts through it. The row inside it and the 5000 signs must not be taken for markup.
        QTest::newRow("markup with '<' across pieces")
            << listDocument(field("id", "string", 1),
                            "<!-- <z:row id='no'/> " + QByteArray(5000, '<') + " --><z:row id='a'/>")
            << "" << 1 << 1;
        // This loads without an error, but the mark makes the reader wait for the whole document,
        // so readAsItArrived() is expected to be false here.
        QTest::newRow("UTF-8 byte-order mark")
            << "\xEF\xBB\xBF" + structureList(kTwoEntries) << "" << 2 << 10;
        // Leading white space, unlike a byte-order mark, does not stop the document from being
        // read as it arrives.
        QTest::newRow("white space first") << "\r\n " + structureList(kTwoEntries) << "" << 2 << 10;
    }
    // Reading the document in one go gives the yardstick; each piece size is then held against it.
    // Neither the expected error nor the expected counts are taken from the data row, which leaves
    // those to readDocuments().
    void readWhileArriving()
    {
        QFETCH(QByteArray, document);
        MemTable whole;
        const QString wholeError = AdoXml::read(document, whole).error();
        // Pieces of one byte put a cut at every possible place, inside tags, references and
        // multi-byte characters; 7 gives cuts that drift against the markup. For the empty
        // document the last size is 0, which does no harm because the loop over the pieces then
        // does not run at all.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(4096), document.size()}) {
            // The document with the 20 MiB value would need about 21 million calls of add() at one
            // byte each, so it is read in the larger pieces alone.
            if (pieceSize == 1 && document.size() > 100000)
                continue;
            const QByteArray cut = "pieces of " + QByteArray::number(pieceSize);
            MemTable table;
            QString error;
            {
                AdoXml::StreamRead stream(document.size() + 10);
                for (qsizetype at = 0; at < document.size(); at += pieceSize)
                    QVERIFY(stream.add(
                        QByteArrayView(document).sliced(at, qMin(pieceSize, document.size() - at))));
                // The reader also gathers the bytes it is given, and end() has to hand back
                // exactly what was sent, for a document with errors as well.
                QCOMPARE(stream.end(), document);
                error = stream.take(table).error();
                // A well-formed list in plain UTF-8 is read as it arrives (one with a declaration or a
                // byte-order mark is read whole at the end).
                QCOMPARE(stream.readAsItArrived(), wholeError.isEmpty() && !document.startsWith("<?") &&
                                                       !document.startsWith("\xEF") &&
                                                       !document.startsWith("\xFF"));
            } // the table outlives the reader
            // The errors have to be equal as whole texts, position included, so cuts must not
            // disturb the count of lines and columns.
            QVERIFY2(error == wholeError, QByteArray(cut + ": " + error.toUtf8()).constData());
            QCOMPARE(table.isActive(), whole.isActive());
            if (!whole.isActive())
                continue;
            QCOMPARE(table.rowCount(), whole.rowCount());
            QCOMPARE(table.fields().size(), whole.fields().size());
            for (int r = 0; r < whole.rowCount(); ++r)
                for (int f = 0; f < whole.fields().size(); ++f)
                    QVERIFY2(resolvedValue(table.row(r).value(f)) == resolvedValue(whole.row(r).value(f)),
                             QByteArray(cut + ", row " + QByteArray::number(r) + ", field " +
                                        QByteArray::number(f))
                                 .constData());
        }
    }

    void streamedDocumentKeepsToItsCapacity()
    {
        // The first piece takes 5 of the 10 bytes; the second has 7 and would make 12, so it is
        // refused. What was accepted before stays, and take() reads just <xml>, which explains the
        // end reported at column 6.
        AdoXml::StreamRead stream(10);
        QVERIFY(stream.add("<xml>"));
        QCOMPARE(stream.add("</xml>\n").error(), QStringLiteral("the document is larger than 10 bytes"));
        MemTable table;
        QCOMPARE(stream.take(table).error(), QStringLiteral("line 1, column 6: Premature end of document"));
    }

    // Sizes of a client list that no file has are refused with the record and its file named.
    void clientListSizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty file") << qint64(0) << true;
        // The limit itself is still accepted; the first refused size is one byte more.
        QTest::newRow("1 TiB") << kMaxClientFileBytes << true;
        QTest::newRow("negative") << qint64(-1) << false;
        QTest::newRow("over 1 TiB") << kMaxClientFileBytes + 1 << false;
        QTest::newRow("2^63-1") << std::numeric_limits<qint64>::max() << false;
    }
    void clientListSizes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        MemTable list;
        list.setFields(clientListFields());
        // A correct first record shows that the check goes on past it, and that the message names
        // the record at fault and not simply the first one.
        list.appendRow({QStringLiteral("NEB.exe"), QStringLiteral("k1"), QDateTime::currentDateTime(),
                        QStringLiteral("AB"), qint64(10), QStringLiteral("5.1")});
        list.appendRow({QStringLiteral("Reports\\Kunden.rpt"), QStringLiteral("k2"),
                        QDateTime::currentDateTime(), QStringLiteral("CD"), size, QStringLiteral("5.1")});
        const Status checked = checkClientListValues(list);
        QCOMPARE(checked.ok(), accepted);
        if (!accepted)
            QCOMPARE(checked.error(), QStringLiteral("Record 2 (Reports\\Kunden.rpt): the size ") +
                                          QString::number(size) + QStringLiteral(" is not a file size"));
    }

    // Each proper beginning of the document is read, from the empty one upwards. The length is
    // printed on failure, since that is the cut needed to repeat it.
    void everyCutOfADocumentIsAnErrorNotACrash()
    {
        const QByteArray whole = structureList(kTwoEntries);
        for (int length = 0; length < whole.size(); ++length) {
            // Cutting inside the trailing line end still leaves a whole document.
            if (whole.left(length).trimmed() == whole.trimmed())
                continue;
            MemTable table;
            const QString error = AdoXml::read(whole.left(length), table).error();
            QVERIFY2(error.startsWith(QLatin1String("line ")), qPrintable(QString::number(length)));
            QVERIFY(!table.isActive());
        }
    }

    // A reader that called itself for each level would need 200000 nested calls and could run out
    // of stack. Both known and unknown elements are nested this deep, because they may take
    // different ways through the reader.
    void deepNestingIsNoProblem()
    {
        const int depth = 200000;
        const QByteArray inserts = QByteArray("<rs:insert>").repeated(depth) + "<z:row id='a'/>" +
                                   QByteArray("</rs:insert>").repeated(depth);
        MemTable table;
        QCOMPARE(AdoXml::read(listDocument(field("id", "string", 1), inserts), table).error(), QString());
        QCOMPARE(table.recordCount(), 1);
        // Unknown elements are passed over without an error. The table still holds the one row
        // read before, so a count of 0 also shows that a successful read replaces the old content.
        const QByteArray unknown = QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth);
        QCOMPARE(AdoXml::read(listDocument(field("id", "string", 1), unknown), table).error(), QString());
        QCOMPARE(table.recordCount(), 0);
        QVERIFY(
            !AdoXml::read(listDocument(field("id", "string", 1), QByteArray("<x>").repeated(depth)), table)
                 .error()
                 .isEmpty());
    }

    // Comparing each of 100000 attributes with each other would take about 5 billion comparisons.
    // The doubled name is the last one written, so the check has to get through all of them.
    void manyAttributesOrDeclarationsStayCheap()
    {
        QByteArray attributes;
        for (int i = 0; i < 100000; ++i)
            attributes += " a" + QByteArray::number(i) + "='x'";
        MemTable table;
        // Every attribute is checked for a twin without comparing each with each.
        QVERIFY(AdoXml::read(listDocument(field("id", "string", 1), "<z:row" + attributes + " a99999='y'/>"),
                             table)
                    .error()
                    .contains(QLatin1String("Attribute \"a99999\" given twice")));
        QByteArray declarations;
        // None of the attributes above has a field in the schema, yet the twin was the error
        // reported. Declarations are handled differently: their number is limited, and 5000 is
        // beyond the limit while the four of the normal frame are within it.
        for (int i = 0; i < 5000; ++i)
            declarations += " xmlns:p" + QByteArray::number(i) + "='urn:x'";
        QVERIFY(AdoXml::read("<xml" + declarations + "/>", table)
                    .error()
                    .contains(QLatin1String("Too many namespace")));
    }

    // XML turns a line end or tab written in an attribute value into a blank, and \r\n counts as
    // one line end, hence a single blank between a and b. A character given by reference is kept,
    // so &#10; arrives as a real line feed.
    void lineEndsInValuesAreBlanksUnlessReferenced()
    {
        MemTable table;
        QCOMPARE(AdoXml::read(listDocument(field("t", "string", 1), "<z:row t='a\r\nb\tc&#10;d'/>"), table)
                     .error(),
                 QString());
        table.first();
        QCOMPARE(table.text(QStringLiteral("t")), QStringLiteral("a b c\nd"));
    }

    void structureListValues()
    {
        MemTable vtStruc;
        QCOMPARE(AdoXml::read(structureList(kTwoEntries), vtStruc).error(), QString());
        // This ties the sample document to the fields the program itself asks for: a required
        // field that the sample lacks would fail here.
        QCOMPARE(vtStruc.requireFields(structureListRequiredFields()).error(), QString());
        const FieldDef &hash = vtStruc.fields().at(vtStruc.fieldIndex(QStringLiteral("Hash")));
        QCOMPARE(hash.maxLength, 50);
        QCOMPARE(hash.xmlType, QStringLiteral("string"));
        QCOMPARE(vtStruc.fields().first().type, FieldType::Integer);

        vtStruc.first();
        // A number can be read both as an integer and as its text, whatever the type of the field.
        QCOMPARE(vtStruc.integer(QStringLiteral("ID")), qint64(1));
        QCOMPARE(vtStruc.text(QStringLiteral("ID")), QStringLiteral("1"));
        QCOMPARE(vtStruc.dateTime(QStringLiteral("IsDoneOne")), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
        QCOMPARE(vtStruc.text(QStringLiteral("Description")), QStringLiteral("Umlaut-Test äöü"));
        QCOMPARE(vtStruc.text(QStringLiteral("sqlText")),
                 QStringLiteral("update tmpPrint set field1 = 'ä'\r\nGO\nselect 1"));
        QVERIFY(vtStruc.isNull(QStringLiteral("actBefore"))); // a missing attribute is a null
        vtStruc.next();
        QCOMPARE(vtStruc.dateTime(QStringLiteral("IsDoneOne")),
                 QDateTime(QDate(2024, 3, 2), QTime(8, 0, 0, 250)));
        QCOMPARE(vtStruc.text(QStringLiteral("Description")), QStringLiteral("Tabelle <Kunden> & mehr"));
        QVERIFY(!vtStruc.isNull(QStringLiteral("actBefore"))); // present and empty is not null
        QCOMPARE(vtStruc.text(QStringLiteral("actBefore")), QString());
        vtStruc.next();
        QVERIFY(vtStruc.eof());
        // Reading a field that does not exist leaves an error in the table, so an empty one here
        // confirms that all the names used above were found.
        QCOMPARE(vtStruc.takeError(), QString());
    }

    // Long texts are read from the document when they are asked for: whatever way a value is read
    // (value, text, a stored row's toString, a sort, the own storage form), it is the decoded text,
    // also after the caller changed or dropped its document, and in a converted (UTF-16) document.
    void longTextsReadWhenAsked_data()
    {
        // "raw" is the value as it stands in the document, "text" what must come out. The test
        // puts raw between single quotes, so a raw value may contain double quotes but no plain
        // apostrophe.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utf16");
        const QByteArray filler(80, 'x');
        QTest::newRow("plain") << QByteArray("select \"" + filler + "\"")
                               << QString::fromUtf8("select \"" + filler + "\"") << false;
        QTest::newRow("references and line ends")
            << QByteArray("a &amp; b&#13;&#10;GO&#10;" + filler + " &lt;&#228;&gt;\tz")
            << QString::fromUtf8("a & b\r\nGO\n" + filler + " <\xc3\xa4> z")
            << false; // a tab as written is a blank
        QTest::newRow("the five named references") << QByteArray("&quot;&apos;&lt;&gt;&amp;" + filler)
                                                   << QString::fromUtf8("\"'<>&" + filler) << false;
        // Bytes, characters and UTF-16 units all differ here: ä takes two bytes and one unit, the
        // emoji four bytes and two units. With the 80 letters that is 86 bytes but 83 units, so a
        // length taken in the wrong measure would show.
        QTest::newRow("multi-byte characters")
            << QByteArray("\xc3\xa4\xf0\x9f\x98\x80" + filler)
            << QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80" + filler) << false;
        // The line end is at offset 80 and the tab at offset 161, so both have to be turned into
        // blanks even though a long run of plain letters comes first.
        QTest::newRow("a line end and a tab far into the text")
            << QByteArray(filler + "\n" + filler + "\tz") << QString::fromUtf8(filler + " " + filler + " z")
            << false;
        QTest::newRow("UTF-16 document")
            << QByteArray("&#252;" + filler) << QString::fromUtf8("\xc3\xbc" + filler) << true;
    }
    void longTextsReadWhenAsked()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QFETCH(bool, utf16);
        QByteArray document = listDocument(field("n", "int", 1) + field("t", "string", 2),
                                           "<z:row n='2' t='" + raw + "'/><z:row n='1' t='short'/>");
        if (utf16) {
            // The converted text needs a name of its own, because utf16() points into it and it
            // must live until QByteArray has copied the bytes.
            const QString wide = QString::fromUtf8(document);
            document = QByteArray("\xFF\xFE") +
                       QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
        }
        MemTable table;
        QCOMPARE(AdoXml::read(document, table).error(), QString());
        document.fill('?'); // the caller's copy changes; the table keeps what it read
        document.clear();
        table.open();
        table.first();
        QCOMPARE(table.text(QStringLiteral("t")), text);
        QCOMPARE(table.value(QStringLiteral("t")), QVariant(text));
        QCOMPARE(table.row(0).at(1).toString(), text);
        // Sorting has to compare the decoded texts. The expected first record depends on the data
        // row: "select ..." comes before "short" because e is less than h, while a text beginning
        // with ä comes after it.
        QVERIFY(table.setSort(QStringLiteral("t")));
        table.first();
        QCOMPARE(table.text(QStringLiteral("t")),
                 text < QStringLiteral("short") ? text : QStringLiteral("short"));

        // The table is saved while it is still sorted. Row 0 of the loaded table must nevertheless
        // be the long text, also where the sort had put "short" first, so the stored order is what
        // gets written.
        QByteArray stored;
        QBuffer out(&stored);
        out.open(QIODevice::WriteOnly);
        QVERIFY(table.save(&out));
        MemTable back;
        QBuffer in(&stored);
        in.open(QIODevice::ReadOnly);
        QVERIFY(back.load(&in));
        QCOMPARE(back.row(0).at(1), QVariant(text));
    }

    // A field's maximum still holds for long texts: one that is over it is refused at reading.
    void longTextOverItsMaximumIsRefused()
    {
        const QByteArray over = listDocument("\t\t<s:AttributeType name='t' rs:number='1'>\n"
                                             "\t\t\t<s:datatype dt:type='string' dt:maxLength='70'/>\n"
                                             "\t\t</s:AttributeType>\n",
                                             "<z:row t='" + QByteArray(71, 'y') + "'/>");
        MemTable table;
        QVERIFY(AdoXml::read(over, table)
                    .error()
                    .contains(QLatin1String("longer than its declared maximum of 70")));
        // Within the maximum once decoded, though longer as written: taken.
        QByteArray within = over;
        // As written the value now has 74 characters, 5 for &amp; and 69 letters. Decoded it has
        // 70, exactly the maximum.
        within.replace(QByteArray(71, 'y'), QByteArray("&amp;" + QByteArray(69, 'y')));
        QCOMPARE(AdoXml::read(within, table).error(), QString());
        table.open();
        table.first();
        QCOMPARE(table.text(QStringLiteral("t")), QString(u'&' + QString(69, u'y')));
    }

    void missingFieldIsNamed()
    {
        MemTable table;
        QCOMPARE(AdoXml::read(listDocument(field("id", "string", 1), "<z:row id='a'/>"), table).error(),
                 QString());
        QCOMPARE(table.requireFields({QStringLiteral("id"), QStringLiteral("hash")}).error(),
                 QStringLiteral("Field 'hash' not found"));
        table.first();
        // Reading an unknown field does not stop the caller: it gives an empty text and leaves an
        // error for takeError(). Code that reads several fields can therefore check once at the
        // end.
        QCOMPARE(table.text(QStringLiteral("pk_key")), QString());
        QCOMPARE(table.takeError(), QStringLiteral("Field 'pk_key' not found"));
        QCOMPARE(table.takeError(), QString()); // handed out once
    }

    // A failed read must not touch the target, so a caller can read into a table that is in use
    // and go on with the old rows if the new document is bad.
    void failedReadKeepsTheTable()
    {
        MemTable table;
        QCOMPARE(AdoXml::read(structureList(kTwoEntries), table).error(), QString());
        QVERIFY(!AdoXml::read("<xml><broken", table).error().isEmpty());
        QVERIFY(table.isActive());
        QCOMPARE(table.recordCount(), 2);
    }

    void roundTrip()
    {
        MemTable table;
        // There is at least one field of each kind the writer has to tell apart, with the XML type
        // given explicitly, as it must survive too. "Field Name" has a blank and cannot be an
        // attribute name, so the writer has to make one up for it that does not clash with another
        // field.
        table.setFields({
            {QStringLiteral("ID"), FieldType::Integer, QStringLiteral("int"), 4},
            {QStringLiteral("IsDoneOne"), FieldType::DateTime, QStringLiteral("dateTime"), 0},
            {QStringLiteral("Hash"), FieldType::String, QStringLiteral("string"), 50},
            {QStringLiteral("sqlText"), FieldType::String, QStringLiteral("string"), 0},
            {QStringLiteral("Field Name"), FieldType::String, QStringLiteral("string"), 20},
            {QStringLiteral("groesse"), FieldType::Integer, QStringLiteral("i8"), 0},
            {QStringLiteral("flag"), FieldType::Boolean, QStringLiteral("boolean"), 0},
            {QStringLiteral("ratio"), FieldType::Float, QStringLiteral("r8"), 0},
            {QStringLiteral("price"), FieldType::Float, QStringLiteral("fixed.14.4"), 0},
            {QStringLiteral("blob"), FieldType::Binary, QStringLiteral("bin.hex"), 0},
            {QStringLiteral("c4"), FieldType::String, QStringLiteral("uuid"),
             0}, // collides with a made-up name
        });
        // The values are chosen to get lost easily: quotes and markup signs, line ends, a tab and
        // trailing blanks, a number beyond 32 bits, and bytes that start with zero. The length 3
        // is given because the byte array would otherwise end at that first zero.
        table.appendRow({1, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 7)), QStringLiteral("A\"B'C<&>"),
                         QStringLiteral("select 'x'\r\nGO\n\tselect \"y\"\n  trailing  "),
                         QStringLiteral("Größe äöüß ÄÖÜ €"), qint64(5000000000), true, 0.1, 12.3456,
                         QByteArray("\x00\x01\xfe", 3),
                         QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")});
        // QVariant() is a null and must come back as one, while QString() and QByteArray() make
        // valid, empty values. The loop below checks this difference through isValid().
        table.appendRow({QVariant(), QVariant(), QString(), QVariant(), QVariant(), -1, false, -2.5e-300,
                         QVariant(), QByteArray(), QVariant()});
        QByteArray document;
        QCOMPARE(AdoXml::write(table, &document).error(), QString());

        MemTable back;
        QCOMPARE(AdoXml::read(document, back).error(), QString());
        QCOMPARE(back.fields().size(), table.fields().size());
        for (int f = 0; f < table.fields().size(); ++f) {
            QCOMPARE(back.fields().at(f).name, table.fields().at(f).name);
            QCOMPARE(back.fields().at(f).type, table.fields().at(f).type);
            QCOMPARE(back.fields().at(f).xmlType, table.fields().at(f).xmlType);
            QCOMPARE(back.fields().at(f).maxLength, table.fields().at(f).maxLength);
        }
        QCOMPARE(back.rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            for (int f = 0; f < table.fields().size(); ++f) {
                const QVariant want = table.row(r).at(f);
                const QVariant got = back.row(r).at(f);
                QCOMPARE(got.isValid(), want.isValid());
                // The comparison goes by the field's type and not by QVariant's own equality,
                // because the rows were filled with plain int values and the reader may use
                // another number type.
                if (want.isValid())
                    QVERIFY2(compareFieldValues(table.fields().at(f).type, got, want) == 0,
                             qPrintable(table.fields().at(f).name));
            }
        QVERIFY(document.contains("rs:name=\"Field Name\""));
        QVERIFY(document.contains("dt:maxLength=\"50\""));
    }

    void ownStorageFormRoundTrip()
    {
        MemTable table = sample();
        // The filter leaves two of the three rows in view, so a save that followed the view would
        // be noticed in the count after loading.
        QVERIFY(table.setFilter(QStringLiteral("sqlSchema='dbo'")));
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QVERIFY(table.save(&out));
        QVERIFY(!bytes.startsWith("<")); // not XML

        MemTable back;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QVERIFY(back.load(&in));
        QCOMPARE(back.recordCount(), 3); // every row, without the filter
        QCOMPARE(back.fields().size(), table.fields().size());
        // row() goes by the stored position and ignores the filter, which is why all three rows of
        // the filtered table can be reached here.
        for (int r = 0; r < 3; ++r)
            QCOMPARE(back.row(r), table.row(r));

        // Anything else is refused and leaves the table as it was.
        QBuffer broken;
        broken.setData(bytes.left(bytes.size() / 2));
        broken.open(QIODevice::ReadOnly);
        QCOMPARE(back.load(&broken).error(), QStringLiteral("A stored table that ends too early"));
        QCOMPARE(back.recordCount(), 3);
        QBuffer xml;
        xml.setData(structureList(kTwoEntries));
        xml.open(QIODevice::ReadOnly);
        QCOMPARE(back.load(&xml).error(), QStringLiteral("Not a stored table"));
    }

    // The bell character is not allowed in XML 1.0, not even as a reference, so the writer has to
    // give an error. It names the field, which lets the user find the value.
    void writerRefusesWhatTheFormatCannotCarry()
    {
        MemTable table;
        table.setFields({{QStringLiteral("t"), FieldType::String, QString(), 0}});
        table.appendRow({QStringLiteral("bell \x07")});
        QByteArray document;
        QVERIFY(AdoXml::write(table, &document).error().contains(QLatin1String("field \"t\"")));
    }

    // --- filter, sort, cursor, locate ----------------------------------------------------------

    void filterExpressions_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<qint64>>("ids"); // in stored order; empty with an error
        QTest::addColumn<QString>("error");
        QTest::newRow("integer") << "ID=10" << QList<qint64>{10} << "";
        QTest::newRow("integer with blanks") << " ID = 2 " << QList<qint64>{2} << "";
        // Both matches come in the order they were appended, 10 before 2; a filter does not sort.
        QTest::newRow("quoted text") << "sqlSchema='dbo'" << QList<qint64>{10, 2} << "";
        QTest::newRow("text is compared exactly") << "sqlSchema='DBO'" << QList<qint64>() << "";
        // Inside the quotes two apostrophes stand for one, so this looks for it's.
        QTest::newRow("doubled quote") << "Description='it''s'" << QList<qint64>{1} << "";
        QTest::newRow("nothing matches") << "ID=99" << QList<qint64>() << "";
        QTest::newRow("empty removes the filter") << "" << QList<qint64>{10, 2, 1} << "";
        QTest::newRow("missing field") << "Nope=1" << QList<qint64>() << "Field 'Nope' not found";
        QTest::newRow("no comparison") << "ID" << QList<qint64>() << "Filter not understood: ID";
        QTest::newRow("text for a number")
            << "ID='x'" << QList<qint64>() << "Filter value does not suit field 'ID': x";
    }
    // The records are collected by walking the view and then compared with recordCount(), so the
    // cursor and the count have to agree on what the filter lets through.
    void filterExpressions()
    {
        QFETCH(QString, filter);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, error);
        MemTable t = sample();
        const Status filtered = t.setFilter(filter);
        QCOMPARE(filtered.ok(), error.isEmpty());
        QCOMPARE(filtered.error(), error);
        if (!error.isEmpty())
            return;
        QList<qint64> seen;
        for (t.first(); !t.eof(); t.next())
            seen << t.integer(QStringLiteral("ID"));
        QCOMPARE(seen, ids);
        QCOMPARE(t.recordCount(), int(ids.size()));
    }

    // A sort by a date keeps the order of equal dates and puts nulls first, whether every value is a
    // date (sorted by their instants) or one is a date's text.
    void dateSortIsStable()
    {
        MemTable t;
        t.setFields({{QStringLiteral("ID"), FieldType::Integer}, {QStringLiteral("d"), FieldType::DateTime}});
        const QDateTime second(QDate(2024, 3, 2), QTime(8, 0));
        // Records 1 and 4 have the same date and stand apart, with a null and an earlier date
        // between them, so an unstable sort could swap them.
        for (const auto &[id, d] : {std::pair<int, QVariant>{1, second},
                                    {2, QVariant()},
                                    {3, QDateTime(QDate(2024, 3, 1), QTime(8, 0))},
                                    {4, second}})
            t.appendRow({id, d});
        t.open();
        // Walking the table moves its cursor, so the order is read after the sort is set and
        // nothing relies on the position afterwards.
        const auto order = [&t] {
            QList<qint64> ids;
            for (t.first(); !t.eof(); t.next())
                ids << t.integer(QStringLiteral("ID"));
            return ids;
        };
        QVERIFY(t.setSort(QStringLiteral("d")));
        QCOMPARE(order(), (QList<qint64>{2, 3, 1, 4}));
        // The date is given as text this time. Noon on 1 March lies between record 3, at 8:00 that
        // day, and the two records of 2 March, so 5 has to come third.
        t.appendRow({5, QStringLiteral("2024-03-01T12:00:00")});
        QVERIFY(t.setSort(QStringLiteral("d")));
        QCOMPARE(order(), (QList<qint64>{2, 3, 5, 1, 4}));
    }

    void sortPredicateAndLocate()
    {
        MemTable t = sample();
        // Sorted as texts the order would be 1, 10, 2.
        QVERIFY(t.setSort(QStringLiteral("ID")));
        QList<qint64> seen;
        for (t.first(); !t.eof(); t.next())
            seen << t.integer(QStringLiteral("ID"));
        QCOMPARE(seen, (QList<qint64>{1, 2, 10})); // numbers, not texts

        QVERIFY(t.setSort(QStringLiteral("IsDoneOne")));
        t.first();
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(1)); // null first
        t.next();
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(2));

        // The predicate gets the stored row number, not a position in the view, and can therefore
        // use row() directly. It keeps the records 10 and 2.
        t.setFilter([](const MemTable &table, int row) { return table.row(row).at(0).toLongLong() > 1; });
        QCOMPARE(t.recordCount(), 2);
        // The number is looked up by its text: the value sought does not have to have the field's
        // own type.
        QVERIFY(t.locate(QStringLiteral("ID"), QStringLiteral("10")));
        QCOMPARE(t.text(QStringLiteral("sqlSchema")), QStringLiteral("dbo"));
        QVERIFY(!t.locate(QStringLiteral("ID"), 1));           // filtered out
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(10)); // the cursor stays
        QVERIFY(t.locate(QStringLiteral("Description"), QStringLiteral("Tabelle")));
        QVERIFY(!t.locate(QStringLiteral("Description"), QStringLiteral("tabelle")));
        QVERIFY(!t.setSort(QStringLiteral("Nope")));

        t.clearFilter();
        QCOMPARE(t.recordCount(), 3);
        // The date sort is still in force, as neither the refused sort nor the removed filter
        // changed it. In that order 2 (April) comes before 10 (May), although 10 was stored first.
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("dbo")));
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(2)); // the first of equal texts in the view
        // The texts a locate finds follow the view and the values as they change.
        QVERIFY(t.setSort(QString()));
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("dbo")));
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(10));
        // This changes the current record, the one with ID 10 that the locate just found. The next
        // search for dbo must then pass it by and find 2.
        t.setValue(QStringLiteral("sqlSchema"), QStringLiteral("ext"));
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("ext")));
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("dbo")));
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(2));
        // The row has values for just the first two of the four fields. It joins the view at once,
        // without a new open() or sort.
        t.appendRow({7, QStringLiteral("new")});
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("new")));
        QCOMPARE(t.integer(QStringLiteral("ID")), qint64(7));
        // Row 3 is the record just appended and field 1 is sqlSchema, both counted from 0. A
        // change made past the cursor must also be seen by the next locate: the old text is gone
        // and the new one is found.
        t.setRowValue(3, 1, QStringLiteral("newer"));
        QVERIFY(!t.locate(QStringLiteral("sqlSchema"), QStringLiteral("new")));
        QVERIFY(t.locate(QStringLiteral("sqlSchema"), QStringLiteral("newer")));
        t.close();
        QVERIFY(t.eof());
        QCOMPARE(t.recordCount(), 0);
    }

private:
    // The three records are stored in an order that matches neither a sort by ID nor one by date,
    // so a sort that does nothing is noticed. The IDs 10 and 2 tell numeric from textual order,
    // two records share dbo for the search among equals, and the one with ID 1 brings an
    // apostrophe and a null date.
    static MemTable sample()
    {
        MemTable t;
        t.setFields({{QStringLiteral("ID"), FieldType::Integer, QString(), 0},
                     {QStringLiteral("sqlSchema"), FieldType::String, QString(), 0},
                     {QStringLiteral("Description"), FieldType::String, QString(), 0},
                     {QStringLiteral("IsDoneOne"), FieldType::DateTime, QString(), 0}});
        t.appendRow({10, QStringLiteral("dbo"), QStringLiteral("Tabelle"),
                     QDateTime(QDate(2024, 5, 1), QTime(0, 0))});
        t.appendRow(
            {2, QStringLiteral("dbo"), QStringLiteral("x"), QDateTime(QDate(2024, 4, 1), QTime(0, 0))});
        t.appendRow({1, QStringLiteral("m47"), QStringLiteral("it's"), QVariant()});
        t.open();
        return t;
    }
};

// The main function made here sets up a QCoreApplication without a GUI, so the tests run without a
// display. The moc file has to be included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TstLists)
#include "tst_lists.moc"
