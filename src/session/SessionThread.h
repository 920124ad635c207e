// An update session whose workflows run on a thread of their own, for a front end with an event loop
// (the window). A workflow runs there as plain blocking code, one at a time; what it reports (status,
// log, memo, progress) reaches the front end's host as queued calls on the front end's thread, and
// its questions are blocking calls the front end answers there. The front end learns that a
// workflow ended from the callback it gave, on its own thread.
//
// Threads: only the session's thread touches the session, its connection, its HTTP client and both
// engines; the session checks it. Everything a window asks of the session (start-up, a check, the
// review windows' reads and changes, the information rows) is a workflow, and what it shows between
// workflows is view(), a copy the session's thread takes after each one and hands to the front end's
// thread before done runs. A stop asked for (requestStop, or the front end going away) is taken at
// the workflow's next safe point.
#pragma once

#include "session/UpdateSession.h"
#include "settings/TregHandler.h"
#include "util/EngineHost.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class SessionThread : public QObject
{
    Q_OBJECT
public:
    // frontHost lives on the thread that makes this object (the front end's thread).
    explicit SessionThread(EngineHost &frontHost, QObject *parent = nullptr);
    // Asks a running workflow to stop, answers its questions from then on by cancelling, and waits
    // until it has returned.
    ~SessionThread() override;

    bool isRunning() const { return FRunning; }
    // What the session held after the latest workflow (before the first: nothing read yet).
    const SessionView &view() const { return FView; }
    // The windows' language: the language files of the program folder (those the session found at
    // start-up once it has run), read on this object's thread.
    TregHandler &language() const; // set up on first use

    // Runs work on the session's thread; done runs on this object's thread after it returned. False,
    // and nothing runs, while another workflow runs.
    [[nodiscard]] bool run(std::function<void(UpdateSession &)> work, std::function<void()> done = {});
    // The same for a workflow with a result, which done is given.
    template <typename R>
    [[nodiscard]] bool run(std::function<R(UpdateSession &)> work, std::function<void(const R &)> done)
    {
        auto result = std::make_shared<std::optional<R>>();
        return run(
            [work = std::move(work), result](UpdateSession &session) { result->emplace(work(session)); },
            [done = std::move(done), result] { done(**result); });
    }
    // What a front end says when run() refused because another workflow runs.
    static QString busyText() { return QStringLiteral("A run is under way; try again when it has ended"); }
    // The workflow that runs stops at its next safe point.
    void requestStop() { FSession->requestStop(); }

Q_SIGNALS:
    // A workflow has started (true) or ended (false); emitted on this object's thread.
    void runningChanged(bool running);
    // view() holds what the workflow that just ended left; emitted before runningChanged(false).
    void viewChanged();

private:
    // Tests look at the session's parts between workflows.
    friend class SessionInternals;

    class ForwardingHost;
    std::unique_ptr<ForwardingHost> FHost;
    std::unique_ptr<UpdateSession> FSession;
    QThread FThread;
    QObject *FWorker = nullptr; // lives on FThread (deleted with it): what a workflow is posted to
    bool FRunning = false;
    SessionView FView;
    mutable TregHandler FLanguage;
};
