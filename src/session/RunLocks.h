// The locks that keep a second updater (another window, nebupdate, another machine) off a database
// and a client folder while a run works on them. They are taken for a run and given back when it
// ends, so an idle window blocks nobody.
//
// Database: SQL Server gets an application lock owned by the connection's session (released when the
// connection ends, also when the process dies); SQLite gets a lock file beside the database file.
// Client folder: a lock file in the folder. A lock file of a process that is gone is taken over, and
// so is one that has named nobody for a short while (a holder killed while taking it); a lock of
// another host is never taken over, and a refusal names its file, age and how to clear it.
#pragma once

#include "util/Result.h"

#include <QString>

#include <memory>

class DbConnection;
class QLockFile;

class DatabaseLock
{
public:
    explicit DatabaseLock(DbConnection &cn);
    ~DatabaseLock();

    // Takes the lock, waiting up to waitMs for it (0: not at all). Taking it again while held only
    // counts. The failure says who holds it.
    Status acquire(int waitMs);
    void release();
    bool held() const { return FDepth > 0; }
    // A reconnect ended the session that owned SQL Server's application lock: takes it anew.
    Status renewAfterConnect();
    // What the last acquire had to do to get the lock (a stale lock file taken over); empty mostly.
    const QString &note() const { return FNote; }

    static const QString kResource; // the application lock's name

private:
    Status acquireServerLock(int waitMs);
    QString serverLockHolder();

    DbConnection &cn;
    std::unique_ptr<QLockFile> FFile;
    int FDepth = 0;
    QString FNote;
};

class FolderLock
{
public:
    FolderLock();
    ~FolderLock();

    Status acquire(const QString &folder, int waitMs);
    void release();
    bool held() const { return FDepth > 0; }
    const QString &note() const { return FNote; }

    static const QString kFileName; // in the folder

private:
    std::unique_ptr<QLockFile> FFile;
    int FDepth = 0;
    QString FNote;
};

// Takes the lock for a scope and gives it back at its end.
template <typename Lock> class LockHold
{
public:
    explicit LockHold(Lock &lock) : FLock(&lock) {}
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;
    ~LockHold()
    {
        if (FTaken)
            FLock->release();
    }
    template <typename... Args> Status take(Args &&...args)
    {
        Status taken = FLock->acquire(std::forward<Args>(args)...);
        FTaken = taken.ok();
        return taken;
    }

private:
    Lock *FLock;
    bool FTaken = false;
};
