/*
 * Converts between bytes and text and keeps track of which encoding was found, so that a caller
 * can write a file back the way it was read. decodeText() tries the byte order mark, then strict
 * UTF-8, then Windows-1252, which accepts any byte. encodeText() reverses this from the stored
 * encoding. Both Windows-1252 directions share one table.
 */
#include "TextEncoding.h"

#include <QStringDecoder>

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, read as the C1 control.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString decodeWindows1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char16_t u = b;
        // Byte 0x80 becomes U+20AC, while the unassigned 0x81 keeps its own number as U+0081.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0)
            u = kCp1252High[b - 0x80];
        *dst++ = QChar(u);
    }
    return out;
}

namespace {

QByteArray encodeCp1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF) || (u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80] == 0)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        // The index gives the byte: U+0160 stands at 10, so it becomes 0x8A. The zero entries
        // cannot match, as U+0000 was handled above.
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

} // namespace

DecodedText decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.mid(3)), TextEncoding::Utf8WithBom};
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result becomes a QString, so this must happen before hasError()
    // is asked.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return {text, TextEncoding::Utf8};
    return {decodeWindows1252(bytes), TextEncoding::Windows1252};
}

QByteArray encodeText(const QString &text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8WithBom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Windows1252:
        return encodeCp1252(text);
    case TextEncoding::Utf8:
        break;
    }
    return text.toUtf8();
}
