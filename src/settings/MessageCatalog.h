// The texts the update core produces (memo and status lines, failures, questions) in the language of
// the language files. Section "Messages" holds each English text as its key and the translation as
// its value; "%s" in a key stands for a part that varies (a path, a number, an ID, a cause), which
// the value takes in the same order and which is itself translated in turn:
//
//   [Messages]
//   The structure-update list could not be loaded: %s=Die Liste ... konnte nicht geladen werden: %s
//   Connection refused: %s=Verbindung abgelehnt: %s
//
// Keys compare without regard to case; a text that starts with a capital keeps it in translation. A
// text with several lines is translated line by line. A text no key fits stays as it is.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

class IniDocument;

class MessageCatalog
{
public:
    MessageCatalog() = default;
    // The "Messages" sections of the files, a later file's keys taking precedence.
    static MessageCatalog fromFiles(const QList<const IniDocument *> &files);

    QString translate(const QString &text) const;
    bool isEmpty() const { return FExact.isEmpty() && FTemplates.isEmpty(); }

private:
    struct Template
    {
        QRegularExpression pattern; // the key, each "%s" a captured part
        QString prefix;             // the key's text before its first part: a line must start with it
        QString needle;             // the key's longest text between parts: a line must contain it
        QString value;
        qsizetype fixedChars = 0; // the key's own characters: the most specific key is tried first
    };
    QString translateLine(const QString &line, int depth) const;
    void add(const QString &foldedKey, const QString &value);

    QHash<QString, QString> FExact; // keys without a part, folded to lower case
    QList<Template> FTemplates;
};
