#include "table/XmlScanner.h"

#include "util/Result.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype kMaxNamespaceDeclarations = 1000;

// The bytes that a value's decoding changes: "&", a tab or a line end (which become blanks).
struct SpecialBytes
{
    bool at[256] = {};
    constexpr SpecialBytes() { at['&'] = at['\r'] = at['\n'] = at['\t'] = true; }
};
constexpr SpecialBytes kSpecial;

#ifdef __SSE2__
// Those bytes among sixteen.
__m128i decodedBytesOf(__m128i v)
{
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
}
#endif

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStartByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameByte(unsigned char c)
{
    return isNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Length of the valid UTF-8 sequence at p (1 to 4), 0 when the bytes are not one. Control
// characters that XML does not allow count as invalid.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    int n;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return n;
}

// The first byte that is not valid UTF-8 for XML, or end.
const char *firstInvalidByte(const char *begin, const char *end)
{
    auto p = reinterpret_cast<const unsigned char *>(begin);
    const auto e = reinterpret_cast<const unsigned char *>(end);
    while (p < e) {
        // Plain ASCII goes eight bytes at a time.
        while (e - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            // Any byte below 0x20 needs the slow check.
            if ((word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= e)
            break;
        const int n = utf8SequenceLength(p, e);
        if (n == 0)
            return reinterpret_cast<const char *>(p);
        p += n;
    }
    return end;
}

// The first "<" of an attribute value's bytes (which a value may not hold), or null; *plain says
// whether they hold nothing to decode ("&", or a tab or line end, which become blanks). The scripts of
// a list make up most of its bytes, so they are looked at sixteen at a time where the CPU can.
const char *scanValue(const char *p, const char *end, bool *plain)
{
    bool isPlain = true;
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const int at = _mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)); at != 0) {
            *plain = false;
            return p + __builtin_ctz(unsigned(at));
        }
        if (_mm_movemask_epi8(decodedBytesOf(v)) != 0)
            isPlain = false;
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '<') {
            *plain = false;
            return p;
        }
        if (kSpecial.at[static_cast<unsigned char>(c)])
            isPlain = false;
    }
    *plain = isPlain;
    return nullptr;
}

// Whether the markup at p ("<!" or "<?") has its terminator before end.
bool markupEndsBefore(const char *p, const char *end)
{
    const QByteArrayView rest(p, end - p);
    const char *close = rest.startsWith("<!--")        ? "-->"
                        : rest.startsWith("<![CDATA[") ? "]]>"
                        : rest.startsWith("<?")        ? "?>"
                                                       : ">";
    return rest.indexOf(close, 2) >= 0;
}

} // namespace

XmlScanner::XmlScanner(const QByteArray &document)
{
    QByteArrayView doc(document);
    bool supported = true;
    if (doc.startsWith("\xFF\xFE") || doc.startsWith("\xFE\xFF")) {
        // UTF-16 by its byte-order mark: read as UTF-8 (its declaration then names UTF-16).
        QStringDecoder decoder(doc.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        FConverted = QString(decoder.decode(doc.sliced(2))).toUtf8();
        doc = FConverted;
    } else if (doc.startsWith("\xEF\xBB\xBF")) {
        doc = doc.sliced(3);
    } else if (doc.startsWith("<?xml")) {
        // An 8-bit declaration of its own: Latin-1 is taken over, UTF-8 needs nothing, others are
        // refused.
        const qsizetype close = doc.indexOf("?>");
        const QByteArray decl = doc.first(close < 0 ? 0 : close).toByteArray().toLower();
        if (decl.contains("iso-8859-1") || decl.contains("latin1")) {
            FConverted = QString::fromLatin1(doc).toUtf8();
            doc = FConverted;
        } else if (decl.contains("encoding")) {
            supported = decl.contains("utf-8") || decl.contains("utf8");
        }
    }
    if (!FConverted.isEmpty())
        FDocument = FConverted;
    else if (document.capacity() > 0) // not a raw-data view of somebody else's bytes
        FDocument = document;
    FBegin = doc.data();
    FPos = FBegin;
    FEnd = FBegin + doc.size();
    FBindings.append({QByteArray("xml"), QByteArray("http://www.w3.org/XML/1998/namespace")});
    if (!supported)
        fail(QStringLiteral("Unsupported encoding"), FBegin);
    else if (const char *bad = firstInvalidByte(FBegin, FEnd); bad != FEnd)
        fail(QStringLiteral("Not valid UTF-8, or a character that XML does not allow"), bad);
    else if (doc.isEmpty())
        fail(QStringLiteral("Premature end of document"), FEnd);
}

XmlScanner::XmlScanner(const char *begin, More more) : FMore(std::move(more)), FComplete(false)
{
    FBegin = begin;
    FPos = begin;
    FEnd = begin;
    FArrived = begin;
    FBindings.append({QByteArray("xml"), QByteArray("http://www.w3.org/XML/1998/namespace")});
}

bool XmlScanner::grow()
{
    const char *checked = FEnd;
    for (;;) {
        // What arrived up to now holds no '<' after FEnd: only the new bytes can.
        const char *seen = std::max(FArrived, FEnd + 1);
        FArrived = FMore(&FComplete);
        const char *end = FArrived;
        if (!FComplete) {
            // Up to the last '<' that has arrived: what stands before it is whole.
            const char *lt = FArrived;
            while (lt > seen && lt[-1] != '<')
                --lt;
            if (lt <= seen)
                continue; // no construct has begun since
            end = lt - 1;
        }
        // '<' is a single byte, so no character is split here.
        if (const char *bad = firstInvalidByte(checked, end); bad != end)
            return failed(QStringLiteral("Not valid UTF-8, or a character that XML does not allow"), bad);
        FEnd = end;
        if (FComplete && FEnd == FBegin)
            return failed(QStringLiteral("Premature end of document"), FEnd);
        return true;
    }
}

XmlScanner::Token XmlScanner::fail(const QString &message, const char *at)
{
    if (FError.isEmpty()) {
        FError = message;
        FErrorAt = at;
    }
    FPos = FEnd;
    return Token::Invalid;
}

bool XmlScanner::failed(const QString &message, const char *at)
{
    fail(message, at);
    return false;
}

void XmlScanner::raiseError(const QString &message)
{
    fail(message, FPos);
}

qint64 XmlScanner::lineNumber() const
{
    const char *at = FErrorAt ? FErrorAt : FPos;
    qint64 line = 1;
    for (const char *p = FBegin; p < at; ++p)
        if (*p == '\n')
            ++line;
    return line;
}

qint64 XmlScanner::columnNumber() const
{
    const char *at = FErrorAt ? FErrorAt : FPos;
    const char *lineStart = at;
    while (lineStart > FBegin && lineStart[-1] != '\n')
        --lineStart;
    qint64 column = 1;
    for (const char *p = lineStart; p < at; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) // count characters, not bytes
            ++column;
    return column;
}

void XmlScanner::skipSpace()
{
    while (FPos < FEnd && isSpace(*FPos))
        ++FPos;
}

bool XmlScanner::readName(QByteArrayView *name)
{
    const char *start = FPos;
    if (FPos >= FEnd || !isNameStartByte(static_cast<unsigned char>(*FPos)))
        return false;
    ++FPos;
    while (FPos < FEnd && isNameByte(static_cast<unsigned char>(*FPos)))
        ++FPos;
    *name = QByteArrayView(start, FPos - start);
    return true;
}

bool XmlScanner::resolve(QByteArrayView qname, bool isAttribute, QByteArrayView *ns, QByteArrayView *local)
{
    const qsizetype colon = qname.indexOf(':');
    QByteArrayView prefix;
    if (colon < 0) {
        *local = qname;
        if (isAttribute) {
            *ns = QByteArrayView();
            return true;
        }
    } else {
        prefix = qname.first(colon);
        *local = qname.sliced(colon + 1);
        if (prefix.isEmpty() || local->isEmpty() || local->contains(':'))
            return false;
    }
    for (qsizetype i = FBindings.size() - 1; i >= 0; --i) {
        if (QByteArrayView(FBindings.at(i).prefix) == prefix) {
            *ns = FBindings.at(i).uri;
            return true;
        }
    }
    if (prefix.isEmpty()) { // no default namespace in force
        *ns = QByteArrayView();
        return true;
    }
    return false;
}

namespace {

// Writes the code point's UTF-8 bytes at w; returns where they end.
char *putCodePoint(char *w, char32_t cp)
{
    if (cp < 0x80) {
        *w++ = char(cp);
    } else if (cp < 0x800) {
        *w++ = char(0xC0 | (cp >> 6));
        *w++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = char(0xE0 | (cp >> 12));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    } else {
        *w++ = char(0xF0 | (cp >> 18));
        *w++ = char(0x80 | ((cp >> 12) & 0x3F));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    }
    return w;
}

// The first byte from p on that decoding changes, or end; sixteen bytes at a time where the CPU can,
// as the scripts decoded here are most of a list's bytes.
const char *nextSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const int at = _mm_movemask_epi8(decodedBytesOf(v)); at != 0)
            return p + __builtin_ctz(unsigned(at));
    }
#endif
    while (p < end && !kSpecial.at[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// The character of one of XML's five named references; 0 for any other name. Scripts carry thousands
// of these, so the names are told apart by their length and letters.
char namedReference(QByteArrayView ref)
{
    const char *n = ref.data();
    switch (ref.size()) {
    case 2:
        return n[1] != 't' ? 0 : n[0] == 'l' ? '<' : n[0] == 'g' ? '>' : 0;
    case 3:
        return std::memcmp(n, "amp", 3) == 0 ? '&' : 0;
    case 4:
        return std::memcmp(n, "apos", 4) == 0 ? '\'' : std::memcmp(n, "quot", 4) == 0 ? '"' : 0;
    default:
        return 0;
    }
}

// Resolves references and normalises white space into out (UTF-8); with out null it only checks. On a
// failure out holds what was decoded before it.
bool decodeValue(QByteArrayView raw, QByteArray *out, QString *error)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    // The result is never longer than the value as it stands (a reference is longer than its
    // character, a line end becomes one blank): it is written in place and cut to its size at the end.
    const qsizetype base = out ? out->size() : 0;
    if (out)
        out->resize(base + raw.size());
    char *w = out ? out->data() + base : nullptr;
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        if (out)
            out->resize(w - out->data());
        return false;
    };
    while (p < end) {
        const char *run = p;
        p = nextSpecial(p, end);
        if (w) {
            std::memcpy(w, run, size_t(p - run));
            w += p - run;
        }
        if (p == end)
            break;
        if (*p == '&') {
            const char *semi = static_cast<const char *>(std::memchr(p, ';', end - p));
            if (!semi)
                return fail(QStringLiteral("Unterminated reference"));
            const QByteArrayView ref(p + 1, semi - p - 1);
            if (const char named = namedReference(ref)) {
                if (w)
                    *w++ = named;
            } else if (ref.startsWith('#')) {
                const bool hex = ref.size() > 1 && ref.at(1) == 'x';
                const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
                bool ok = !digits.isEmpty() && digits.size() <= 8;
                char32_t cp = 0;
                for (char d : digits) {
                    int v;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F')
                        v = d - 'A' + 10;
                    else {
                        ok = false;
                        break;
                    }
                    cp = cp * (hex ? 16 : 10) + char32_t(v);
                }
                ok = ok && (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                            (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF));
                if (!ok)
                    return fail(QStringLiteral("Invalid character reference &") + QString::fromLatin1(ref) +
                                u';');
                if (w)
                    w = putCodePoint(w, cp);
            } else {
                return fail(QStringLiteral("Unknown entity &") + QString::fromUtf8(ref) + u';');
            }
            p = semi + 1;
        } else if (*p == '\r') {
            // A line end in a value counts as one blank (\r\n as one).
            if (w)
                *w++ = ' ';
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else { // \n or \t
            if (w)
                *w++ = ' ';
            ++p;
        }
    }
    if (out)
        out->resize(w - out->data());
    return true;
}

} // namespace

// The value of an attribute, or why it cannot be decoded.
static Result<QString> decodedValue(const XmlScanner::Attribute &attribute)
{
    if (attribute.plain)
        return QString::fromUtf8(attribute.raw);
    QByteArray bytes;
    bytes.reserve(attribute.raw.size());
    QString error;
    if (!decodeValue(attribute.raw, &bytes, &error))
        return Failure{error};
    return QString::fromUtf8(bytes);
}

QString XmlScanner::decode(const Attribute &attribute)
{
    return decodedValue(attribute).valueOr(QString());
}

QByteArray XmlScanner::decodeUtf8(const Attribute &attribute)
{
    if (attribute.plain)
        return attribute.raw.toByteArray();
    QByteArray bytes;
    bytes.reserve(attribute.raw.size());
    decodeValue(attribute.raw, &bytes, nullptr);
    return bytes;
}

QString XmlScanner::value(QByteArrayView nsUri, QByteArrayView localName) const
{
    for (const Attribute &a : FAttributes)
        if (a.localName == localName && a.nsUri == nsUri)
            return decode(a);
    return QString();
}

bool XmlScanner::hasAttribute(QByteArrayView nsUri, QByteArrayView localName) const
{
    for (const Attribute &a : FAttributes)
        if (a.localName == localName && a.nsUri == nsUri)
            return true;
    return false;
}

bool XmlScanner::skipPast(qsizetype openLength, QByteArrayView close, const QString &unterminated)
{
    const QByteArrayView rest(FPos + openLength, FEnd - FPos - openLength);
    const qsizetype at = rest.indexOf(close);
    if (at < 0)
        return failed(unterminated, FPos);
    FPos += openLength + at + close.size();
    return true;
}

bool XmlScanner::skipMarkup()
{
    // At "<!" or "<?".
    if (FEnd - FPos >= 4 && std::memcmp(FPos, "<!--", 4) == 0)
        return skipPast(4, "-->", QStringLiteral("Unterminated comment"));
    if (FEnd - FPos >= 9 && std::memcmp(FPos, "<![CDATA[", 9) == 0) {
        if (FOpen.isEmpty())
            return failed(QStringLiteral("Character data outside the root element"), FPos);
        return skipPast(9, "]]>", QStringLiteral("Unterminated CDATA section"));
    }
    if (FEnd - FPos >= 2 && FPos[1] == '?')
        return skipPast(2, "?>", QStringLiteral("Unterminated processing instruction"));
    if (FEnd - FPos >= 9 && std::memcmp(FPos, "<!DOCTYPE", 9) == 0)
        return failed(QStringLiteral("Document type declarations are not accepted"), FPos);
    return failed(QStringLiteral("Unexpected markup"), FPos);
}

XmlScanner::Token XmlScanner::readStartTag()
{
    const char *tagStart = FPos;
    ++FPos; // '<'
    QByteArrayView name;
    if (!readName(&name))
        return fail(QStringLiteral("Invalid element name"), FPos);
    if (FRootClosed)
        return fail(QStringLiteral("Extra content at the end of the document"), tagStart);
    FRootSeen = true;
    FBindingMark.append(FBindings.size());
    FAttributes.clear();
    // Attributes first (namespace declarations among them may bind the element's own prefix).
    struct RawAttribute
    {
        QByteArrayView qname;
        QByteArrayView raw;
        bool plain;
    };
    QVarLengthArray<RawAttribute, 16> raws;
    bool empty = false;
    for (;;) {
        const char *before = FPos;
        skipSpace();
        if (FPos >= FEnd)
            return fail(QStringLiteral("Premature end of document"), FEnd);
        if (*FPos == '>') {
            ++FPos;
            break;
        }
        if (*FPos == '/') {
            if (FPos + 1 >= FEnd || FPos[1] != '>')
                return fail(QStringLiteral("Expected \"/>\""), FPos);
            FPos += 2;
            empty = true;
            break;
        }
        if (before == FPos)
            return fail(QStringLiteral("Expected white space before an attribute"), FPos);
        RawAttribute a;
        if (!readName(&a.qname))
            return fail(QStringLiteral("Invalid attribute name"), FPos);
        skipSpace();
        if (FPos >= FEnd || *FPos != '=')
            return fail(QStringLiteral("Expected \"=\" after attribute \"") + QString::fromUtf8(a.qname) +
                            u'"',
                        FPos);
        ++FPos;
        skipSpace();
        if (FPos >= FEnd || (*FPos != '"' && *FPos != '\''))
            return fail(QStringLiteral("Expected a quoted value"), FPos);
        const char quote = *FPos++;
        const char *valueStart = FPos;
        const char *close = static_cast<const char *>(std::memchr(FPos, quote, FEnd - FPos));
        if (!close)
            return fail(QStringLiteral("Premature end of document"), FEnd);
        a.raw = QByteArrayView(valueStart, close - valueStart);
        if (const char *lt = scanValue(valueStart, close, &a.plain))
            return fail(QStringLiteral("\"<\" in an attribute value"), lt);
        FPos = close + 1;
        if (a.qname == "xmlns" || a.qname.startsWith("xmlns:")) {
            Attribute decl{QByteArrayView(), QByteArrayView(), a.raw, a.plain};
            const Result<QString> uri = decodedValue(decl);
            if (!uri)
                return fail(uri.error(), valueStart);
            // Names are looked up through the declarations in force; a bound keeps that cheap.
            if (FBindings.size() >= kMaxNamespaceDeclarations)
                return fail(QStringLiteral("Too many namespace declarations"), a.qname.data());
            FBindings.append(
                {a.qname == "xmlns" ? QByteArray() : a.qname.sliced(6).toByteArray(), uri->toUtf8()});
            continue;
        }
        raws.append(a);
    }
    // An attribute given twice, found by sorting (an element may carry very many).
    if (raws.size() > 1) {
        QVarLengthArray<QByteArrayView, 16> names;
        for (const RawAttribute &r : raws)
            names.append(r.qname);
        std::sort(names.begin(), names.end());
        const auto twice = std::adjacent_find(names.begin(), names.end());
        if (twice != names.end())
            return fail(QStringLiteral("Attribute \"") + QString::fromUtf8(*twice) +
                            QStringLiteral("\" given twice"),
                        twice->data());
    }
    if (!resolve(name, false, &FElementNs, &FElementLocal))
        return fail(QStringLiteral("Namespace prefix of \"") + QString::fromUtf8(name) +
                        QStringLiteral("\" not declared"),
                    tagStart + 1);
    FElementName = name;
    for (const RawAttribute &r : raws) {
        Attribute a;
        a.raw = r.raw;
        a.plain = r.plain;
        if (!resolve(r.qname, true, &a.nsUri, &a.localName))
            return fail(QStringLiteral("Namespace prefix of \"") + QString::fromUtf8(r.qname) +
                            QStringLiteral("\" not declared"),
                        r.raw.data());
        QString error;
        if (!a.plain && !decodeValue(a.raw, nullptr, &error))
            return fail(error, r.raw.data());
        FAttributes.append(a);
    }
    FOpen.append(name);
    FPendingEnd = empty;
    return Token::StartElement;
}

XmlScanner::Token XmlScanner::readEndTag()
{
    const char *tagStart = FPos;
    FPos += 2; // "</"
    QByteArrayView name;
    if (!readName(&name))
        return fail(QStringLiteral("Invalid element name"), FPos);
    skipSpace();
    if (FPos >= FEnd || *FPos != '>')
        return fail(QStringLiteral("Expected \">\""), FPos);
    ++FPos;
    if (FOpen.isEmpty() || FOpen.last() != name)
        return fail(QStringLiteral("Opening and ending tag mismatch"), tagStart);
    resolve(name, false, &FElementNs, &FElementLocal);
    FElementName = name;
    FAttributes.clear();
    return Token::EndElement;
}

XmlScanner::Token XmlScanner::next()
{
    if (hasError())
        return Token::Invalid;
    // The previous end tag's namespace bindings go now, after its caller has looked at it.
    if (!FBindingMark.isEmpty() && FBindingMark.size() > FOpen.size()) {
        FBindings.resize(FBindingMark.takeLast());
    }
    if (FPendingEnd) {
        FPendingEnd = false;
        FOpen.removeLast();
        if (FOpen.isEmpty())
            FRootClosed = true;
        FAttributes.clear();
        return Token::EndElement;
    }
    for (;;) {
        // Text between tags is not used; it is only stepped over.
        const char *lt = static_cast<const char *>(std::memchr(FPos, '<', FEnd - FPos));
        const char *textEnd = lt ? lt : FEnd;
        if (FOpen.isEmpty()) {
            for (const char *p = FPos; p < textEnd; ++p)
                if (!isSpace(*p))
                    return fail(FRootSeen ? QStringLiteral("Extra content at the end of the document")
                                          : QStringLiteral("Text before the root element"),
                                p);
        }
        // Text is not used, but it must be well-formed: a bare "&" or an unknown entity means the
        // document is damaged.
        for (const char *amp = FPos;
             (amp = static_cast<const char *>(std::memchr(amp, '&', textEnd - amp))) != nullptr;) {
            const char *semi = static_cast<const char *>(std::memchr(amp, ';', textEnd - amp));
            if (!semi)
                return fail(QStringLiteral("Unterminated reference"), amp);
            QString error;
            if (!decodeValue(QByteArrayView(amp, semi + 1 - amp), nullptr, &error))
                return fail(error, amp);
            amp = semi + 1;
        }
        FPos = textEnd;
        if (!lt && !FComplete) {
            if (!grow())
                return Token::Invalid;
            continue;
        }
        if (!lt) {
            if (!FRootSeen)
                return fail(QStringLiteral("Premature end of document"), FEnd);
            if (!FOpen.isEmpty())
                return fail(QStringLiteral("Premature end of document"), FEnd);
            return Token::EndDocument;
        }
        if (FEnd - FPos >= 2 && (FPos[1] == '!' || FPos[1] == '?')) {
            // Markup may hold '<': it is read once it has arrived to its end.
            while (!FComplete && !markupEndsBefore(FPos, FEnd))
                if (!grow())
                    return Token::Invalid;
            if (!skipMarkup())
                return Token::Invalid;
            continue;
        }
        if (FEnd - FPos >= 2 && FPos[1] == '/') {
            const Token t = readEndTag();
            if (t == Token::EndElement) {
                FOpen.removeLast();
                if (FOpen.isEmpty())
                    FRootClosed = true;
            }
            return t;
        }
        return readStartTag();
    }
}

void XmlScanner::skipCurrentElement()
{
    // Called after a start element: read until its end.
    int depth = 1;
    while (depth > 0) {
        const Token t = next();
        if (t == Token::StartElement)
            ++depth;
        else if (t == Token::EndElement)
            --depth;
        else
            return;
    }
}
