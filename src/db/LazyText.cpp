/*
 * Keeps a text as a stretch of a document's bytes and decodes it only when asked, directly or
 * through Qt's conversion of a QVariant to QString.
 */
#include "db/LazyText.h"

#include "db/XmlScanner.h"

QString LazyText::text() const
{
    XmlScanner::Attribute raw;
    raw.raw = QByteArrayView(document.constData() + offset, length);
    raw.plain = plain;
    return XmlScanner::decode(raw);
}

QVariant LazyText::variant(LazyText value)
{
    // A static, so the converter is registered once and not for each value.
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
