/*
 * Runs requests one after another on a thread of the worker's own. Other threads put jobs into
 * FQueue under FLock, and the loop takes them from the front. From then on the job's own lock
 * guards its result, and its end is announced through finished, wake and changed. The queue holds
 * bare pointers, so a job must stay alive until it has finished or been withdrawn.
 */
#include "net/HttpWorker.h"

#include "net/BodyReceiver.h"

#include <algorithm>
#include <utility>

using transport::Job;

HttpWorker::HttpWorker()
{
    FThread.reset(QThread::create([this] { run(); }));
    FThread->setObjectName(QStringLiteral("HTTP"));
    FThread->start();
}

HttpWorker::~HttpWorker()
{
    {
        const std::lock_guard<std::mutex> hold(FLock);
        FQuit = true;
    }
    FHasJob.notify_one();
    // FQuit is looked at only between jobs, so this waits until a request under way has ended.
    FThread->wait();
}

void HttpWorker::enqueue(Job *job)
{
    ++outstanding;
    {
        const std::lock_guard<std::mutex> hold(FLock);
        FQueue.push_back(job);
    }
    FHasJob.notify_one();
}

bool HttpWorker::withdraw(Job *job)
{
    const std::lock_guard<std::mutex> hold(FLock);
    const auto found = std::find(FQueue.begin(), FQueue.end(), job);
    if (found == FQueue.end())
        return false;
    FQueue.erase(found);
    return true;
}

void HttpWorker::run()
{
    HttpConnection connection;
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> hold(FLock);
            FHasJob.wait(hold, [this] { return FQuit || !FQueue.empty(); });
            if (FQuit)
                return;
            job = FQueue.front();
            FQueue.pop_front();
        }
        if (job->cancel.load())
            endCancelled(*job); // asked for after a stop: never sent
        else
            runJob(connection, *job);
    }
}

void HttpWorker::dropQueued()
{
    const std::lock_guard<std::mutex> hold(FLock);
    // Each job's lock is taken while FLock is held, so code that holds a job's lock must not ask
    // for FLock.
    for (Job *behind : std::exchange(FQueue, {}))
        endUnsent(*behind);
}

void HttpWorker::endUnsent(Job &job)
{
    const std::lock_guard<std::mutex> hold(job.lock);
    job.unsent = true;
    endCancelledLocked(job);
}

void HttpWorker::endCancelled(Job &job)
{
    const std::lock_guard<std::mutex> hold(job.lock);
    endCancelledLocked(job);
}

void HttpWorker::endCancelledLocked(Job &job)
{
    job.outcome.end = HttpOutcome::End::Cancelled;
    job.finished = true;
    wake(job);
    job.changed.notify_all();
}

void HttpWorker::runJob(HttpConnection &connection, Job &job)
{
    transport::BodyReceiver body(job);
    // Runs with neither lock held, so enqueue and withdraw need not wait for the network.
    HttpOutcome outcome = connection.exchange(job.request, body.callbacks());
    if (!body.takenWhole(outcome))
        dropQueued();
    const std::lock_guard<std::mutex> hold(job.lock);
    job.outcome = std::move(outcome);
    job.finished = true;
    wake(job);
    job.changed.notify_all();
}
