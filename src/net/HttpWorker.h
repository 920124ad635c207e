// A thread with one connection that runs the transport's requests one at a time, in the order queued.
// The transport's own header: nothing outside src/net includes it.
#pragma once

#include "net/HttpJob.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class HttpWorker
{
public:
    HttpWorker();
    ~HttpWorker();
    HttpWorker(const HttpWorker &) = delete;
    HttpWorker &operator=(const HttpWorker &) = delete;

    // The jobs given and not yet done with, and whether they are started downloads; only the caller's
    // thread uses them.
    int outstanding = 0;
    bool downloads = false;

    void enqueue(transport::Job *job);
    // Takes a job out of the queue before it starts; false when it has started.
    bool withdraw(transport::Job *job);
    void done() { --outstanding; }

private:
    void run();
    // What was queued behind a failed download is not sent: its caller stops there. Done before the
    // failed job counts as finished, so that a job queued after it was seen is sent.
    void dropQueued();
    static void endUnsent(transport::Job &job);
    static void endCancelled(transport::Job &job);
    static void endCancelledLocked(transport::Job &job);
    void runJob(HttpConnection &connection, transport::Job &job);

    std::unique_ptr<QThread> FThread;
    std::mutex FLock;
    std::condition_variable FHasJob;
    std::deque<transport::Job *> FQueue;
    bool FQuit = false;
};
