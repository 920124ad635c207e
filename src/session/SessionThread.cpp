#include "session/SessionThread.h"

#include "session/Startup.h"
#include "util/AppPaths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// The host the session speaks to: forwards everything to the front end's host on the front end's
// thread. Reports are queued (the workflow goes on at once); messages and questions wait for the
// front end. Called on the front end's thread itself (the session's destructor), it calls through
// directly.
class SessionThread::ForwardingHost : public EngineHost
{
public:
    ForwardingHost(EngineHost &target, QObject *front) : FTarget(target), FFront(front) {}

    // From now on nothing more is forwarded; a waiting question is answered as closing answers it.
    void close() { FClosing = true; }

    void SetStatus(const QString &text) override
    {
        post([text](EngineHost &host) { host.SetStatus(text); });
    }
    void AddLog(const QString &text) override
    {
        post([text](EngineHost &host) { host.AddLog(text); });
    }
    void MemoAdd(const QString &text) override
    {
        post([text](EngineHost &host) { host.MemoAdd(text); });
    }
    void progressShow(bool visible) override
    {
        post([visible](EngineHost &host) { host.progressShow(visible); });
    }
    void progressSetMaximum(qint64 maximum) override
    {
        post([maximum](EngineHost &host) { host.progressSetMaximum(maximum); });
    }
    void progressSetPosition(qint64 position) override
    {
        post([position](EngineHost &host) { host.progressSetPosition(position); });
    }
    void progressBytes(qint64 received) override
    {
        post([received](EngineHost &host) { host.progressBytes(received); });
    }
    void transferStarted() override
    {
        post([](EngineHost &host) { host.transferStarted(); });
    }
    void showMessage(Message kind, const QString &text) override
    {
        waitFor<bool>(
            [kind, text](EngineHost &host) {
                host.showMessage(kind, text);
                return true;
            },
            true);
    }
    Answer ask(Question kind, const QString &text) override
    {
        return waitFor<Answer>([kind, text](EngineHost &host) { return host.ask(kind, text); },
                               closingAnswer(kind));
    }
    Answer askUmlauts(const QString &text, const QString &sample) override
    {
        return waitFor<Answer>([text, sample](EngineHost &host) { return host.askUmlauts(text, sample); },
                               closingAnswer(Question::UmlautUpdate));
    }

private:
    // What a question gets once the front end is going away: the answer that ends the run.
    static Answer closingAnswer(Question kind)
    {
        switch (kind) {
        case Question::CancelRun:
            return Answer::Yes;
        case Question::StartStep:
            return Answer::Abort;
        case Question::UmlautUpdate:
        case Question::ClientUpdateWhilePending:
            return Answer::Cancel;
        case Question::Other:
            break;
        }
        return Answer::No;
    }

    bool onFrontThread() const { return QThread::currentThread() == FFront->thread(); }

    void post(std::function<void(EngineHost &)> call)
    {
        if (onFrontThread()) {
            call(FTarget);
            return;
        }
        if (FClosing)
            return;
        // Queued to the front object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            FFront, [this, call = std::move(call)] { call(FTarget); }, Qt::QueuedConnection);
    }

    // Runs the call on the front end's thread and waits for its value; while waiting, the front end
    // going away ends the wait with whenClosing (the queued call is then dropped with it).
    template <typename T> T waitFor(std::function<T(EngineHost &)> call, T whenClosing)
    {
        if (onFrontThread())
            return call(FTarget);
        struct Reply
        {
            std::mutex lock;
            std::condition_variable ready;
            std::optional<T> value;
        };
        const auto reply = std::make_shared<Reply>();
        if (FClosing)
            return whenClosing;
        QMetaObject::invokeMethod(
            FFront,
            [this, call = std::move(call), reply] {
                const T value = call(FTarget);
                const std::lock_guard<std::mutex> hold(reply->lock);
                reply->value = value;
                reply->ready.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> hold(reply->lock);
        while (!reply->value) {
            if (FClosing)
                return whenClosing;
            reply->ready.wait_for(hold, std::chrono::milliseconds(100));
        }
        return *reply->value;
    }

    EngineHost &FTarget;
    QObject *FFront;
    std::atomic<bool> FClosing{false};
};

SessionThread::SessionThread(EngineHost &frontHost, QObject *parent)
    : QObject(parent), FHost(std::make_unique<ForwardingHost>(frontHost, this)),
      FSession(std::make_unique<UpdateSession>(*FHost))
{
    FThread.setObjectName(QStringLiteral("Session"));
    FWorker = new QObject;
    FWorker->moveToThread(&FThread);
    FSession->setOwnerThread(&FThread);
    connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread.start();
}

SessionThread::~SessionThread()
{
    FHost->close();
    FSession->requestStop();
    FThread.quit();
    FThread.wait();
    // The thread has ended: what is left of the session is taken down here.
    FSession->setOwnerThread(QThread::currentThread());
}

TregHandler &SessionThread::language() const
{
    if (FLanguage.LanguageFile.isEmpty())
        InitLanguageFiles(FLanguage, AppPaths::programFolder());
    return FLanguage;
}

bool SessionThread::run(std::function<void(UpdateSession &)> work, std::function<void()> done)
{
    if (FRunning)
        return false;
    FRunning = true;
    Q_EMIT runningChanged(true);
    QMetaObject::invokeMethod(
        FWorker,
        [this, work = std::move(work), done = std::move(done)] {
            work(*FSession);
            SessionView view = FSession->view();
            QMetaObject::invokeMethod(
                this,
                [this, done, view = std::move(view)] {
                    FView = view;
                    const LanguageFiles &files = FView.language;
                    if (!files.file.isEmpty() && files.file != FLanguage.LanguageFile) {
                        FLanguage.LanguageShort = files.shortName;
                        FLanguage.SetLanguageFile(files.file);
                        FLanguage.LanguageCommonFile = files.commonFile;
                        FLanguage.SetUserLanguageFile(files.userFile);
                    }
                    Q_EMIT viewChanged();
                    FRunning = false;
                    // The front end is free again before it hears the result: done may start the next.
                    Q_EMIT runningChanged(false);
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}
