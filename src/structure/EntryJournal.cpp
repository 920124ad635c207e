#include "structure/EntryJournal.h"

#include "util/FileUtils.h"
#include "util/IniFile.h"

#include <QFile>

namespace {
const QString kId = QStringLiteral("ID");
const QString kHash = QStringLiteral("Hash");
const QString kDescription = QStringLiteral("Description");
const QString kStarted = QStringLiteral("Started");

// The first entry's keys are plain (as a journal of one entry has always been written), the n-th
// entry's carry ".n".
QString key(const QString &name, int index)
{
    return index == 0 ? name : name + u'.' + QString::number(index + 1);
}
} // namespace

EntryJournal::EntryJournal(QString file, QString database)
    : FFile(std::move(file)), FSection(std::move(database))
{
}

Status EntryJournal::begin(const JournalEntry &entry)
{
    QList<JournalEntry> entries = started();
    entries.removeIf([&](const JournalEntry &e) { return e.id == entry.id; });
    entries << entry;
    return write(entries);
}

Status EntryJournal::end(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return {};
    QList<JournalEntry> entries = started();
    if (entries.removeIf([&](const JournalEntry &e) { return ids.contains(e.id); }) == 0)
        return {};
    return write(entries);
}

QList<JournalEntry> EntryJournal::started() const
{
    const IniDocument journal = IniDocument::load(FFile);
    QList<JournalEntry> entries;
    for (int index = 0;; ++index) {
        const std::optional<QString> idText = journal.value(FSection, key(kId, index));
        if (!idText)
            break;
        const auto text = [&](const QString &name) {
            return journal.value(FSection, key(name, index)).value_or(QString());
        };
        bool number = false;
        const qint64 id = idText->toLongLong(&number);
        if (number)
            entries << JournalEntry{id, text(kHash), text(kDescription),
                                    QDateTime::fromString(text(kStarted), Qt::ISODate)};
    }
    return entries;
}

Status EntryJournal::write(const QList<JournalEntry> &entries)
{
    if (entries.isEmpty()) {
        // One database's journal: nothing else is in the file.
        if (QFile::exists(FFile) && !QFile::remove(FFile))
            return Failure{QStringLiteral("the journal cannot be written: ") + FFile +
                           QStringLiteral(" cannot be removed")};
        return {};
    }
    // The whole journal in one write, through a new file renamed into place (never through a link
    // put at its name): every entry is in it whole or the journal is as it was.
    QString text = u'[' + FSection + QStringLiteral("]\r\n");
    for (int index = 0; index < entries.size(); ++index) {
        const JournalEntry &entry = entries.at(index);
        QString description = entry.description;
        description.replace(u'\r', u' ').replace(u'\n', u' ');
        text += key(kId, index) + u'=' + QString::number(entry.id) + QStringLiteral("\r\n") + key(kHash, index) +
                u'=' + entry.hash + QStringLiteral("\r\n") + key(kDescription, index) + u'=' + description +
                QStringLiteral("\r\n") + key(kStarted, index) + u'=' + entry.startedAt.toString(Qt::ISODate) +
                QStringLiteral("\r\n");
    }
    if (const Status written = WriteWholeFile(FFile, text.toUtf8()); !written)
        return Failure{QStringLiteral("the journal cannot be written: ") + written.error()};
    return {};
}
