// The engine's host on a terminal: messages the window shows in a box go to standard error, the
// questions are answered from the command line's options (and said on standard error), a progress
// line is drawn when standard error is a terminal, and with --verbose the progress memo and the
// activity log are written there too.
#pragma once

#include "CliOptions.h"
#include "util/EngineHost.h"

#include <QElapsedTimer>
#include <QString>

class TerminalHost : public EngineHost
{
public:
    explicit TerminalHost(const CliOptions &options);
    ~TerminalHost() override;

    void SetStatus(const QString &text) override;
    void AddLog(const QString &text) override;
    void MemoAdd(const QString &text) override;
    void progressShow(bool visible) override;
    void progressSetMaximum(qint64 maximum) override;
    void progressSetPosition(qint64 position) override;
    void showMessage(Message kind, const QString &text) override;
    Answer ask(Question kind, const QString &text) override;
    void processEvents() override {}

    // Bytes of a download whose size is not known beforehand.
    void progressBytes(qint64 received);
    // Removes the progress line, so that what follows starts on a clean line.
    void clearProgress();

    int errorCount() const { return FErrors; }
    // The umlaut test's question was answered with Cancel; the text the database gave back.
    bool umlautsRefused() const { return FUmlautsRefused; }
    QString umlautSample() const { return FUmlautSample; }

private:
    void writeLine(const QString &line); // one line to standard error, below the progress line
    void draw(bool force);

    const CliOptions FOptions;
    const bool FTerminal;
    bool FShown = false;
    bool FDrawn = false;
    qint64 FMaximum = 0;
    qint64 FPosition = 0;
    qint64 FBytes = -1; // a download of unknown size is running
    QString FStatus;
    QElapsedTimer FSinceDraw;
    int FErrors = 0;
    bool FUmlautsRefused = false;
    QString FUmlautSample;
};
