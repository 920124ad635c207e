// The engine's host on a terminal: messages the window shows in a box go to standard error, the
// questions are answered from the command line's options (and said on standard error), a progress
// line is drawn when standard error is a terminal, and with --verbose the progress memo and the
// activity log are written there too.
#pragma once

#include "CliOptions.h"
#include "util/EngineHost.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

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
    Answer askUmlauts(const QString &text, const QString &sample) override;
    void progressBytes(qint64 received) override;
    // Removes the progress line, so that what follows starts on a clean line.
    void clearProgress();
    // What was shown as an error or warning while the command ran, in order (the report's warnings).
    const QStringList &warnings() const { return FWarnings; }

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
    QString FUmlautSample; // what the database gave back to the umlaut test
    QStringList FWarnings;
};
