#include "TerminalHost.h"

#include "platform/Platform.h"
#include "session/UpdateSession.h"
#include "util/ActivityLog.h"
#include "util/Clock.h"
#include "util/TextUtils.h"

#include <QLocale>

#include <cstdio>

namespace {

QString answerName(EngineHost::Answer answer)
{
    switch (answer) {
    case EngineHost::Answer::Yes:
        return QStringLiteral("Yes");
    case EngineHost::Answer::No:
        return QStringLiteral("No");
    case EngineHost::Answer::Cancel:
        return QStringLiteral("Cancel");
    case EngineHost::Answer::Ok:
        return QStringLiteral("OK");
    case EngineHost::Answer::Ignore:
        return QStringLiteral("Ignore");
    case EngineHost::Answer::Abort:
        return QStringLiteral("Abort");
    }
    return QString();
}

QString byteText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

TerminalHost::TerminalHost(const CliOptions &options)
    : FOptions(options), FTerminal(platform::stderrIsTerminal())
{
    FSinceDraw.start();
}

TerminalHost::~TerminalHost()
{
    clearProgress();
}

void TerminalHost::writeLine(const QString &line)
{
    clearProgress();
    // What the server or a list sent never drives the terminal: control characters are replaced.
    platform::writeText(true, QString(PrintableText(line, true) + u'\n').toStdString());
    std::fflush(stderr);
}

void TerminalHost::clearProgress()
{
    if (!FDrawn)
        return;
    std::fprintf(stderr, "\r%*s\r", platform::terminalColumns() - 1, "");
    std::fflush(stderr);
    FDrawn = false;
}

// One line: the status text, then a bar with the percentage (or the bytes of a download of unknown
// size). Redrawn at most ten times a second.
void TerminalHost::draw(bool force)
{
    if (!FTerminal || !FShown)
        return;
    if (!force && FDrawn && FSinceDraw.elapsed() < 100)
        return;
    FSinceDraw.restart();
    const int columns = qMax(40, platform::terminalColumns() - 1);
    QString tail;
    if (FBytes >= 0) {
        tail = byteText(FBytes);
    } else if (FMaximum > 0) {
        constexpr int width = 24;
        const qint64 position = qBound<qint64>(0, FPosition, FMaximum);
        const int filled = int(position * width / FMaximum);
        tail = u'[' + QString(filled, u'#') + QString(width - filled, u'-') + QStringLiteral("] ") +
               QString::number(position * 100 / FMaximum).rightJustified(3) + u'%';
    }
    QString status = PrintableText(FStatus);
    const int room = columns - int(tail.size()) - 1;
    if (status.size() > room)
        status = status.left(qMax(0, room - 1)) + u'…';
    const QString line = status.leftJustified(room) + u' ' + tail;
    platform::writeText(true, QString(u'\r' + line).toStdString());
    std::fflush(stderr);
    FDrawn = true;
}

void TerminalHost::SetStatus(const QString &text)
{
    FStatus = text;
    if (text.isEmpty()) {
        // As the window's status line: an empty text also hides the bar.
        FShown = false;
        FBytes = -1;
        clearProgress();
        return;
    }
    FShown = true;
    draw(false);
}

void TerminalHost::AddLog(const QString &text)
{
    if (FOptions.verbose)
        writeLine(QStringLiteral("log: ") + activityLogLine(Clock::now(), text));
}

void TerminalHost::MemoAdd(const QString &text)
{
    if (FOptions.verbose)
        writeLine(memoLine(Clock::now(), text));
}

void TerminalHost::progressShow(bool visible)
{
    FShown = visible;
    if (!visible) {
        // The next status line comes without the finished bar.
        FBytes = -1;
        FMaximum = 0;
        FPosition = 0;
        clearProgress();
    }
}

void TerminalHost::progressSetMaximum(qint64 maximum)
{
    FMaximum = maximum;
    FBytes = -1;
    draw(true);
}

void TerminalHost::progressSetPosition(qint64 position)
{
    FPosition = position;
    FBytes = -1;
    draw(position >= FMaximum);
}

void TerminalHost::progressBytes(qint64 received)
{
    FShown = true;
    FBytes = received;
    draw(false);
}

// What the session shows while a command runs lets the command go on (unusable settings values, a
// start-up script that failed, a list without its copy): a warning, whatever its kind in the window.
// What stops the command is its report's problem, said once as its error.
void TerminalHost::showMessage(Message kind, const QString &text)
{
    if (kind == Message::Information) {
        writeLine(QStringLiteral("Note: ") + text);
        return;
    }
    FWarnings << text;
    writeLine(QStringLiteral("Warning: ") + text);
}

EngineHost::Answer TerminalHost::askUmlauts(const QString &text, const QString &sample)
{
    FUmlautSample = sample;
    return ask(Question::UmlautUpdate, text);
}

EngineHost::Answer TerminalHost::ask(Question kind, const QString &text)
{
    Answer answer = Answer::No;
    QString how;
    switch (kind) {
    case Question::CancelRun:
        // "Yes" cancels the run; "No" goes on with the next update.
        answer = FOptions.continueOnError ? Answer::No : Answer::Yes;
        how = FOptions.continueOnError ? QStringLiteral("--on-error continue")
                                       : QStringLiteral("the run stops; --on-error continue goes on");
        break;
    case Question::StartStep:
        // Step-by-step runs need someone to answer each step.
        answer = Answer::Abort;
        how = QStringLiteral("no step-by-step runs here");
        break;
    case Question::UmlautUpdate: {
        const bool ok =
            FOptions.umlauts == UmlautAnswer::Ok ||
            (FOptions.umlauts == UmlautAnswer::Auto && FUmlautSample == UpdateSession::umlautProbe());
        answer = ok ? Answer::Ok : Answer::Cancel;
        how = FOptions.umlauts == UmlautAnswer::Ok ? QStringLiteral("--umlauts ok")
              : FOptions.umlauts == UmlautAnswer::Auto
                  ? QStringLiteral("--umlauts auto, the database gave back ") +
                        (ok ? QStringLiteral("the test's umlauts") : QStringLiteral("other characters"))
                  : QStringLiteral("the check stops; --umlauts ok goes on");
        break;
    }
    case Question::ClientUpdateWhilePending:
        answer = FOptions.continueWhileSqlPending ? Answer::Ok : Answer::Cancel;
        how = FOptions.continueWhileSqlPending
                  ? QStringLiteral("--sql-pending continue")
                  : QStringLiteral("nothing is updated; --sql-pending continue goes on");
        break;
    case Question::Other:
        answer = Answer::No;
        how = QStringLiteral("the safe answer");
        break;
    }
    writeLine(QStringLiteral("Question: ") + text + QStringLiteral("\n  Answer: ") + answerName(answer) +
              QStringLiteral(" (") + how + u')');
    return answer;
}
