// Reading and writing the client's text files: UTF-8 when a file is valid UTF-8, else Windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

enum class TextEncoding
{
    Utf8,
    Utf8WithBom,
    Windows1252
};

struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

DecodedText decodeText(const QByteArray &bytes);
QString decodeWindows1252(const QByteArray &bytes);

// Characters that Windows-1252 cannot hold become "?", as Windows writes them.
QByteArray encodeText(const QString &text, TextEncoding encoding);
