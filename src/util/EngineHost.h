// How the update logic speaks to whoever runs it: the main window, a test recorder or a terminal.
// The core never opens a window itself; everything a user sees or answers goes through here.
#pragma once

#include <QString>
#include <QtGlobal>

class EngineHost
{
public:
    enum class Message
    {
        Information,
        Warning,
        Error
    };

    // The questions the update logic asks. Hosts that cannot ask (tests, unattended runs) answer
    // each by its kind.
    enum class Question
    {
        CancelRun,                // "Cancel?" after a raised error in an apply run
        StartStep,                // "Start: ..." before each entry of a step-by-step run
        UmlautUpdate,             // whether to apply the umlaut test entry
        ClientUpdateWhilePending, // client update while structure updates are pending
        Other
    };
    enum class Answer
    {
        Yes,
        No,
        Cancel
    };

    virtual ~EngineHost() = default;

    // Status line; an empty text also hides the progress bar. Lets pending events run.
    virtual void SetStatus(const QString &text) = 0;
    // One time-stamped line of the activity log. Does not let events run.
    virtual void AddLog(const QString &text) = 0;
    // One line of the progress memo (time-stamped unless blank). Lets pending events run.
    virtual void MemoAdd(const QString &text) = 0;

    virtual void progressShow(bool visible) = 0;
    virtual void progressSetMaximum(qint64 maximum) = 0;
    virtual void progressSetPosition(qint64 position) = 0;

    virtual void showMessage(Message kind, const QString &text) = 0;
    virtual Answer ask(Question kind, const QString &text, bool withCancel = false) = 0;

    // Lets pending window events run once (no-op where there is no window).
    virtual void processEvents() = 0;
};
