// A small streaming XML scanner for the list documents: elements, attributes and namespaces over a
// UTF-8 buffer, with line and column for every error. It is several times faster than a general
// reader because it decodes an attribute value only when asked and never copies element text.
//
// It checks what a well-formed document needs (nesting, quoting, names, references, UTF-8, one root)
// and accepts no document type declaration, so a document cannot expand entities.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

class XmlScanner
{
public:
    enum class Token
    {
        StartElement,
        EndElement,
        EndDocument,
        Invalid
    };

    struct Attribute
    {
        QByteArrayView nsUri; // empty for an attribute without prefix
        QByteArrayView localName;
        QByteArrayView raw; // between the quotes, undecoded
        bool plain = true;  // raw holds no reference and no white space to normalise
    };

    // The document stays owned by the caller and must outlive the scanner. A byte-order mark or an
    // encoding declaration other than UTF-8 (UTF-16, ISO-8859-1) is converted first.
    explicit XmlScanner(const QByteArray &document);

    // A document that is still arriving, in UTF-8 without conversion, from begin (its bytes never
    // move): more() waits until more of it has arrived and returns where the bytes end now, with
    // *complete set once that is the document's end. The scanner reads a construct only once it has
    // arrived whole. The scanner finds what the whole document's scanner finds in a well-formed
    // document; the error of a damaged one can be another.
    using More = std::function<const char *(bool *complete)>;
    XmlScanner(const char *begin, More more);

    Token next();

    // The current element (after StartElement or EndElement).
    QByteArrayView nsUri() const { return FElementNs; }
    QByteArrayView localName() const { return FElementLocal; }
    QByteArrayView qualifiedName() const { return FElementName; }
    // The attributes of the current start element, namespace declarations left out.
    const QList<Attribute> &attributes() const { return FAttributes; }
    // The decoded value of an attribute of the current element (empty when absent).
    QString value(QByteArrayView nsUri, QByteArrayView localName) const;
    bool hasAttribute(QByteArrayView nsUri, QByteArrayView localName) const;
    // The value of an attribute the scanner has checked (a value it could not decode was refused).
    static QString decode(const Attribute &attribute);
    static QByteArray decodeUtf8(const Attribute &attribute); // for a value the scanner has checked
    // The bytes the attribute views point into, shared; empty when the caller's document owns no
    // storage of its own (raw data), which then must not be kept beyond the scanner.
    QByteArray sharedDocument() const { return FDocument; }

    // Skips the rest of the current element, its children included.
    void skipCurrentElement();

    bool hasError() const { return !FError.isEmpty(); }
    QString errorString() const { return FError; }
    // Where the error was found (1-based), or where the scanner is.
    qint64 lineNumber() const;
    qint64 columnNumber() const;
    // Lets the caller report an error of its own at the current position.
    void raiseError(const QString &message);

private:
    struct Binding
    {
        QByteArray prefix;
        QByteArray uri;
    };

    Token fail(const QString &message, const char *at);
    bool failed(const QString &message, const char *at); // fail for the steps that answer true or false
    bool readName(QByteArrayView *name);
    void skipSpace();
    bool resolve(QByteArrayView qname, bool isAttribute, QByteArrayView *ns, QByteArrayView *local);
    Token readStartTag();
    Token readEndTag();
    bool skipMarkup(); // comments, processing instructions, CDATA
    // A document still arriving: waits until a construct begins after FEnd (or the document ends) and
    // moves FEnd there; false on an error.
    bool grow();
    // Moves past the terminator of a construct whose opening is openLength bytes at FPos.
    bool skipPast(qsizetype openLength, QByteArrayView close, const QString &unterminated);

    QByteArray FConverted; // the document in UTF-8 when it came in another encoding
    QByteArray FDocument;  // the document the views point into, when it owns its storage
    const char *FBegin = nullptr;
    const char *FPos = nullptr;
    const char *FEnd = nullptr;
    const char *FErrorAt = nullptr;
    // A document still arriving: what has arrived beyond FEnd, which stops at the last '<' (every
    // construct before it is whole: a tag holds no other '<', and markup is awaited to its end).
    More FMore;
    const char *FArrived = nullptr;
    bool FComplete = true;

    QList<QByteArrayView> FOpen;   // names of the open elements
    QList<qsizetype> FBindingMark; // FBindings size when each open element started
    QList<Binding> FBindings;
    bool FPendingEnd = false; // an empty element's end comes next
    bool FRootSeen = false;
    bool FRootClosed = false;

    QByteArrayView FElementNs;
    QByteArrayView FElementLocal;
    QByteArrayView FElementName;
    QList<Attribute> FAttributes;
    QString FError;
};
