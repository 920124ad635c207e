#include "structure/EntryJournal.h"

#include "util/FileUtils.h"
#include "util/IniFile.h"

#include <QFile>

namespace {
const QString kId = QStringLiteral("ID");
const QString kHash = QStringLiteral("Hash");
const QString kDescription = QStringLiteral("Description");
const QString kStarted = QStringLiteral("Started");
} // namespace

EntryJournal::EntryJournal(QString file, QString database)
    : FFile(std::move(file)), FSection(std::move(database))
{
}

Status EntryJournal::begin(const JournalEntry &entry)
{
    // The whole journal in one write, through a new file renamed into place (never through a link
    // put at its name): the entry is in it whole or not at all.
    QString description = entry.description;
    description.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString text = u'[' + FSection + QStringLiteral("]\r\n") + kId + u'=' + QString::number(entry.id) +
                         QStringLiteral("\r\n") + kHash + u'=' + entry.hash + QStringLiteral("\r\n") +
                         kDescription + u'=' + description + QStringLiteral("\r\n") + kStarted + u'=' +
                         entry.startedAt.toString(Qt::ISODate) + QStringLiteral("\r\n");
    if (const Status written = WriteWholeFile(FFile, text.toUtf8()); !written)
        return Failure{QStringLiteral("the journal cannot be written: ") + written.error()};
    return {};
}

void EntryJournal::end()
{
    QFile::remove(FFile); // one database's journal: nothing else is in the file
}

std::optional<JournalEntry> EntryJournal::started() const
{
    const IniDocument journal = IniDocument::load(FFile);
    const auto text = [&](const QString &key) { return journal.value(FSection, key).value_or(QString()); };
    bool number = false;
    const qint64 id = text(kId).toLongLong(&number);
    if (!number)
        return std::nullopt;
    return JournalEntry{id, text(kHash), text(kDescription),
                        QDateTime::fromString(text(kStarted), Qt::ISODate)};
}
