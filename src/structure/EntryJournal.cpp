#include "structure/EntryJournal.h"

#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // The journal is written as a file of its own, never through a link put in its place.
    if (QFileInfo(FFile).isSymLink())
        QFile::remove(FFile);
    // The ID last: an entry is in the journal once its ID is.
    const bool written = IniWriteString(FFile, FSection, kHash, entry.hash) &&
                         IniWriteString(FFile, FSection, kDescription, entry.description) &&
                         IniWriteString(FFile, FSection, kStarted, entry.startedAt.toString(Qt::ISODate)) &&
                         IniWriteString(FFile, FSection, kId, QString::number(entry.id));
    if (written && started())
        return {};
    return Failure{QStringLiteral("the journal ") + QDir::toNativeSeparators(FFile) +
                   QStringLiteral(" cannot be written")};
}

void EntryJournal::end()
{
    IniEraseSection(FFile, FSection);
}

std::optional<JournalEntry> EntryJournal::started() const
{
    bool number = false;
    const qint64 id = IniReadString(FFile, FSection, kId, QString()).toLongLong(&number);
    if (!number)
        return std::nullopt;
    return JournalEntry{
        id, IniReadString(FFile, FSection, kHash, QString()),
        IniReadString(FFile, FSection, kDescription, QString()),
        QDateTime::fromString(IniReadString(FFile, FSection, kStarted, QString()), Qt::ISODate)};
}
