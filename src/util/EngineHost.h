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

    // The questions the update logic asks; the kind also says which buttons the question offers.
    // Hosts that cannot ask (tests, unattended runs) answer each by its kind.
    enum class Question
    {
        CancelRun,                // "Error occured: ... Cancel?" in an apply run: Yes, No, Ignore
        StartStep,                // "Start: ..." before each entry of a step-by-step run: Yes, No, Abort
        UmlautUpdate,             // the umlaut test's question: Ok, Cancel
        ClientUpdateWhilePending, // client update while structure updates are pending: Ok, Cancel
        Other                     // Yes, No
    };
    enum class Answer
    {
        Yes,
        No,
        Cancel,
        Ok,
        Ignore,
        Abort
    };

    virtual ~EngineHost() = default;

    // Status line; an empty text also hides the progress bar.
    virtual void SetStatus(const QString &text) = 0;
    // One time-stamped line of the activity log.
    virtual void AddLog(const QString &text) = 0;
    // One line of the progress memo (time-stamped unless blank).
    virtual void MemoAdd(const QString &text) = 0;

    virtual void progressShow(bool visible) = 0;
    virtual void progressSetMaximum(qint64 maximum) = 0;
    virtual void progressSetPosition(qint64 position) = 0;

    // Bytes of a download whose size is not known beforehand (a list). The window moves its bar.
    virtual void progressBytes(qint64 received) { progressSetPosition(received); }
    // A request to the update service has started.
    virtual void transferStarted() {}

    virtual void showMessage(Message kind, const QString &text) = 0;
    virtual Answer ask(Question kind, const QString &text) = 0;
    // The umlaut test's question; sample is the text the database gave back, which the question
    // shows. A host that cannot look at the text itself may judge the sample.
    virtual Answer askUmlauts(const QString &text, const QString &sample)
    {
        Q_UNUSED(sample);
        return ask(Question::UmlautUpdate, text);
    }
};
