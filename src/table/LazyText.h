// A long text value of a list document that is decoded only when somebody reads it. The daily check
// compares IDs, dates and hashes; the scripts of a list are read only for the few entries that are
// run or shown, so the table holds where they stand in the document instead of a UTF-16 copy.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

struct LazyText
{
    QByteArray document; // the whole document, shared by every value of it (never copied)
    qsizetype offset = 0;
    qsizetype length = 0;
    bool plain = true; // no reference to decode, no white space to normalise

    QString text() const;
    QByteArray utf8() const; // the same text in UTF-8

    // A variant holding the value. The first call makes QVariant::toString() know the type, so code
    // that reads a value as text reads a lazy one alike.
    static QVariant variant(LazyText value);
};
Q_DECLARE_METATYPE(LazyText)

// The value as a plain variant: a lazy text read into a QString; any other value unchanged.
QVariant resolvedValue(const QVariant &value);
