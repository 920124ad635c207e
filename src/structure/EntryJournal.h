// A small local journal of the structure entries apply runs have started and not finished: an entry
// is written into it before its scripts run and leaves it once its log row is written (or it ended
// otherwise). A run that was killed in between leaves the entry in it, so the next run can say that
// the entry was interrupted instead of failing on it blindly. It holds every such entry until each is
// settled. One INI file per database, in the user's data folder (it must outlive a reboot and another
// TMPDIR), named by the database's identity.
#pragma once

#include "util/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>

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

    // Adds the entry to those started (replacing one of the same ID); the others stay. Fails with the
    // file's name when the journal could not be written (a full disk).
    Status begin(const JournalEntry &entry);
    // The entries have ended: they leave the journal, the others stay.
    Status end(const QList<qint64> &ids);
    Status end(qint64 id) { return end(QList<qint64>{id}); }
    // The entries runs started and did not finish, in the order they were started.
    QList<JournalEntry> started() const;

    const QString &file() const { return FFile; }

private:
    Status write(const QList<JournalEntry> &entries);

    QString FFile;
    QString FSection;
};
