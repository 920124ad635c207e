#include "MessageBoxes.h"

#include <QMessageBox>
#include <QQueue>

namespace {

struct TestState
{
    bool on = false;
    QQueue<EngineHost::Answer> answers;
    QStringList texts;
};

TestState &state()
{
    static TestState s;
    return s;
}

const QString &boxTitle()
{
    static const QString title = QStringLiteral("NEB - Updater");
    return title;
}

} // namespace

void MessageBoxes::show(QWidget *parent, EngineHost::Message kind, const QString &text)
{
    if (state().on) {
        state().texts << text;
        return;
    }
    switch (kind) {
    case EngineHost::Message::Information:
        QMessageBox::information(parent, boxTitle(), text);
        break;
    case EngineHost::Message::Warning:
        QMessageBox::warning(parent, boxTitle(), text);
        break;
    case EngineHost::Message::Error:
        QMessageBox::critical(parent, boxTitle(), text);
        break;
    }
}

EngineHost::Answer MessageBoxes::ask(QWidget *parent, const QString &text, bool withCancel)
{
    if (state().on) {
        state().texts << text;
        return state().answers.isEmpty() ? EngineHost::Answer::No : state().answers.dequeue();
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    switch (QMessageBox::question(parent, boxTitle(), text, buttons)) {
    case QMessageBox::Yes:
        return EngineHost::Answer::Yes;
    case QMessageBox::Cancel:
        return EngineHost::Answer::Cancel;
    default:
        return EngineHost::Answer::No;
    }
}

void MessageBoxes::setTestMode(bool on)
{
    state().on = on;
    state().answers.clear();
}

void MessageBoxes::queueAnswer(EngineHost::Answer answer)
{
    state().answers.enqueue(answer);
}

QStringList MessageBoxes::recorded()
{
    return state().texts;
}

void MessageBoxes::clearRecorded()
{
    state().texts.clear();
}
