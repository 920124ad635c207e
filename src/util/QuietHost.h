// A host for runs nobody watches (benchmarks, tools): it shows nothing, writes messages to standard
// error and answers every question with Ok.
#pragma once

#include "util/EngineHost.h"

#include <cstdio>

class QuietHost : public EngineHost
{
public:
    void SetStatus(const QString &) override {}
    void AddLog(const QString &) override {}
    void MemoAdd(const QString &) override {}
    void progressShow(bool) override {}
    void progressSetMaximum(qint64) override {}
    void progressSetPosition(qint64) override {}
    void showMessage(Message, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    Answer ask(Question, const QString &) override { return Answer::Ok; }
};
