// An engine host for tests: records everything the engine says and answers questions from a script.
#pragma once

#include "util/EngineHost.h"

#include <QList>
#include <QPair>
#include <QQueue>
#include <QStringList>

// Stands in for a user at the engine's side: texts, messages and questions are kept in order of
// arrival, while the progress members hold only the latest value. A test fills answers before it
// runs the engine.
class RecordingHost : public EngineHost
{
public:
    QStringList statuses;
    QStringList log;
    QStringList memo;
    QList<QPair<Message, QString>> messages;
    QList<QPair<Question, QString>> questions;
    QQueue<Answer> answers; // answered in order; No when empty
    bool progressVisible = false;
    qint64 progressMaximum = 0;
    qint64 progressPosition = 0;

    void SetStatus(const QString &text) override
    {
        statuses << text;
        // An empty status also hides the progress display, so a test sees progressVisible go false
        // without a progressShow(false).
        if (text.isEmpty())
            progressVisible = false;
    }
    void AddLog(const QString &text) override { log << text; }
    void MemoAdd(const QString &text) override { memo << text; }
    void progressShow(bool visible) override { progressVisible = visible; }
    void progressSetMaximum(qint64 maximum) override { progressMaximum = maximum; }
    void progressSetPosition(qint64 position) override { progressPosition = position; }
    void showMessage(Message kind, const QString &text) override { messages.append({kind, text}); }
    Answer ask(Question kind, const QString &text) override
    {
        // Recorded before the answer is chosen, so questions beyond the script show up too.
        questions.append({kind, text});
        return answers.isEmpty() ? Answer::No : answers.dequeue();
    }
};
