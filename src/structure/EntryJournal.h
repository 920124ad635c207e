// A small local journal of the structure entry an apply run has started and not finished: written
// before the entry's scripts run and cleared once its log row is written (or it ended otherwise). A
// run that was killed in between leaves the entry in it, so the next run can say that the entry was
// interrupted instead of failing on it blindly. One INI file per database, in the user's data folder
// (it must outlive a reboot and another TMPDIR), named by the database's identity.
#pragma once

#include "util/Result.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct JournalEntry
{
    qint64 id = 0;
    QString hash; // the list's hash of the entry
    QString description;
    QDateTime startedAt;
};

class EntryJournal
{
public:
    // file: the journal file; database: which database the entries belong to (a section of the file).
    EntryJournal(QString file, QString database);

    // Fails with the file's name when the entry could not be written (a full disk).
    Status begin(const JournalEntry &entry);
    void end();
    // The entry a run started and did not finish, if any.
    std::optional<JournalEntry> started() const;

    const QString &file() const { return FFile; }

private:
    QString FFile;
    QString FSection;
};
