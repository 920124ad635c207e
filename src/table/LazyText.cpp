/*
 * Decodes a stretch of a shared document on demand: text() and utf8() rebuild the scanner's
 * attribute from offset and length, and resolvedValue does so for variants that may be lazy.
 */
#include "table/LazyText.h"

#include "table/XmlScanner.h"

namespace {

XmlScanner::Attribute attributeOf(const LazyText &lazy)
{
    XmlScanner::Attribute raw;
    // A view into lazy.document, not a copy, so the attribute must not outlive lazy.
    raw.raw = QByteArrayView(lazy.document.constData() + lazy.offset, lazy.length);
    raw.plain = lazy.plain;
    return raw;
}

} // namespace

QString LazyText::text() const
{
    return XmlScanner::decode(attributeOf(*this));
}

QByteArray LazyText::utf8() const
{
    return XmlScanner::decodeUtf8(attributeOf(*this));
}

QVariant LazyText::variant(LazyText value)
{
    // The static initialiser runs once, so the converter is registered a single time.
    static const bool registered = QMetaType::registerConverter<LazyText, QString>(&LazyText::text);
    Q_UNUSED(registered);
    return QVariant::fromValue(std::move(value));
}

QVariant resolvedValue(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<LazyText>())
        return value.value<LazyText>().text();
    return value;
}
