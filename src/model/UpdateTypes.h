// The values an update session hands to its front ends, and that the engines below it produce:
// plain data, no behaviour. A front end needs no other header of the core to show what a run did.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Whether the lists of the update service are taken only with a valid signature, and by which key
// (setting "UpdateServicePublicKey"). A set but unusable key still demands signatures: nothing is
// taken unverified because a setting was mistyped.
struct ListTrust
{
    bool verify = false;
    QByteArray publicKey; // the publisher's Ed25519 key, 32 bytes; empty when the setting is no key
    // The marks every workstation of the firm shares (kept in the NEB database), beside this user's:
    // the highest release serial any of them took under a publisher's key, and keeping a higher one
    // once a list is taken. Unset: this user's marks only.
    std::function<qint64(const QByteArray &key)> sharedHighest;
    std::function<void(const QByteArray &key, qint64 serial)> rememberShared;
};

// One place a publication is taken from: the update service (an https address) or a folder laid out
// as its site (a local folder or a share, "\\\\server\\nebupdate"). A folder is untrusted storage: a
// list is taken from it only with a valid release statement, a file only with its signed SHA-256.
struct UpdateSource
{
    enum class Kind
    {
        Service,
        Folder
    };
    Kind kind = Kind::Service;
    QString location; // a service's base URL, ending in "/"; a folder's absolute path, ending in "/"
    // A folder read without a release statement, by the site's names and MD5 only (a test site;
    // setting "AllowUnsignedFolders").
    bool allowUnsigned = false;

    bool isFolder() const { return kind == Kind::Folder; }
    // The address, or the folder in the system's form.
    QString shown() const;
    bool operator==(const UpdateSource &other) const = default;
};

// Where the update service is, which database version the requests name, the client folder (with a
// trailing "/"), and whether its lists must be signed. The session owns one; the engines read it, so
// a change reaches both.
struct UpdateContext
{
    QString baseUrl; // the service: action reports go there, and the default release-notes page is on it
    QString dbVersion;
    QString clientFolder;
    ListTrust trust;
    // Where lists and files are taken from, in the order they are tried; none: the service alone.
    QList<UpdateSource> sources;
};

// How a run ended: through, cancelled (the user's "Yes" to "Cancel?", "Abort", or a stop asked for
// between two entries), or stopped by an error (the run's result carries its cause).
enum class RunEnd
{
    Completed,
    Cancelled,
    Failed
};

// --- structure updates ---------------------------------------------------------------------------

// One row of the summary: the pending entries of one schema and type code.
struct SummaryRow
{
    QString schema;
    QString type;
    QString label; // schema + the type's label, e.g. "dbo Tables to update"
    int count = 0;
};

// A structure update the database still needs.
struct PendingUpdate
{
    qint64 id = 0;
    QString schema;
    QString type;
    QString description;
    QDateTime released;
};

// The structure updates pending at one moment, without the umlaut test entry (every check applies
// that one itself), with their counts per schema and type; only rows with a count.
struct PendingStructure
{
    bool checked = false;
    QString notChecked; // why no schema was compared (then nothing is listed)
    QList<SummaryRow> summary;
    QList<PendingUpdate> entries;
};

// How one entry of an apply run ended.
struct AppliedUpdate
{
    qint64 id = 0;
    QString schema;
    QString type;
    QString description;
    bool ok = false;    // applied and logged
    QStringList errors; // the statement and script errors it met
};

// An entry of the working table as the pending-update review lists it.
struct ReviewEntry
{
    qint64 id = 0;
    QString type;
    QString description;
    QDateTime released; // IsDoneOne of the entry
    QDateTime logged;   // IsDoneOne of its log row; invalid: none, or the log could not be read
};

// Which pending entries a review lists: those of one type code (and of one schema, when it names
// one); an empty type code lists every entry. The window that asks passes it; nothing keeps it.
struct ReviewFilter
{
    QString type;
    QString schema;
    bool passes(const QString &entryType, const QString &entrySchema) const
    {
        return type.isEmpty() || (entryType == type && (schema.isEmpty() || entrySchema == schema));
    }
};

// A log row that holds a recorded error in place of its hash.
struct ErrorLogRow
{
    qint64 id = 0;
    QDateTime doneAt;       // IsDoneOne
    QString description;    // the entry's description, as the log row keeps it
    QString hash;           // the recorded error
    QStringList fieldTexts; // every column's text, which the search looks through
};

// A structure update a run started and never finished: killed between its scripts and its log row.
struct InterruptedUpdate
{
    qint64 id = 0;
    QString description;
    QDateTime startedAt;
    // "the update N (description) was interrupted during its last run; its changes may be partly applied"
    QString text() const;
};
// The texts of several, one sentence: "the update N (...) was interrupted ...; the update M ..."
QString InterruptedUpdatesText(const QList<InterruptedUpdate> &updates);

// The schemas a check compares: "dbo" (NEB) and "m47" (ARX-QM Tool).
struct SchemaChoice
{
    bool dbo = true;
    bool m47 = true;
    bool any() const { return dbo || m47; }
};

// --- client files --------------------------------------------------------------------------------

// One file the client check lists: the caption and the seven sub-items of its list row.
struct ClientFileRow
{
    QString id;
    bool locked = false;
    QString localTime;  // "yyyy.mm.dd hh:nn"; empty when the file is missing
    QString serverTime; // the list's date, same format
    QString dbVersion;
    QString size;      // "###,##0"
    qint64 bytes = 0;  // the same as a number
    QString localHash; // empty when the file is missing
    QString listHash;
    QString key; // pk_key: how the update finds the record again

    // The name, and for a locked file the mark (a window gives it in its language).
    QString caption(const QString &lockedMark = QStringLiteral("(locked)")) const
    {
        return locked ? id + u' ' + lockedMark : id;
    }
    QStringList subItems() const
    {
        return {localTime, serverTime, dbVersion, size, localHash, listHash, key};
    }
};

// How the update of one client file ended.
enum class FileOutcome
{
    Replaced,     // the new file is in place
    Queued,       // downloaded and checked, left to the swap batch
    HashMismatch, // the download differs from the list; nothing was replaced
    NoRecord,     // no usable record with that key
    Failed        // the download failed; the run stops
};

// What the client check found: the files to update and their bytes. noRecords: the list has no
// record for the database version (the memo says so; a window leaves its list as it was).
struct ClientCheck
{
    QList<ClientFileRow> files;
    qint64 totalBytes = 0;
    bool noRecords = false;
};

// One workstation's row in the NEB database: a PC, a user on it and a NEB program folder, with what
// its latest run of the updater found and did.
struct WorkstationRow
{
    QString computer;
    QString user;
    QString folder;
    QString clientRelease;     // the database version the client files are for
    int clientPending = -1;    // client files still to update; -1: not checked
    int structurePending = -1; // structure entries still to apply; -1: not checked
    int structureFailed = 0;   // entries whose latest run failed
    QString updaterVersion;
    QDateTime lastRun; // local time of the PC that ran
    QString lastCommand;
    QString lastResult;
    // Behind the others: a release below the newest any workstation has, or anything pending.
    bool behind = false;
};

struct ClientFileResult
{
    QString file;
    FileOutcome outcome = FileOutcome::Failed;
    QString error;
};
