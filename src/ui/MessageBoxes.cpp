#include "MessageBoxes.h"

#include "util/TextUtils.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QQueue>

namespace {

struct TestState
{
    bool on = false;
    QQueue<EngineHost::Answer> answers;
    QStringList texts;
    std::function<QString(const QString &)> buttonCaption;
    std::function<QString(const QString &)> translate;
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

// Runs the box with its buttons' captions translated.
int execBox(QMessageBox &box)
{
    if (state().buttonCaption)
        for (QAbstractButton *button : box.buttons())
            button->setText(state().buttonCaption(button->text()));
    return box.exec();
}

// The text as a box shows it: translated, and with no control character (texts may carry what a
// server sent).
QString shownText(const QString &text)
{
    return PrintableText(state().translate ? state().translate(text) : text, true);
}

} // namespace

void MessageBoxes::setTextTranslation(std::function<QString(const QString &)> translate)
{
    state().translate = std::move(translate);
}

void MessageBoxes::setButtonCaptions(std::function<QString(const QString &)> translate)
{
    state().buttonCaption = std::move(translate);
}

void MessageBoxes::show(QWidget *parent, EngineHost::Message kind, const QString &englishText)
{
    const QString text = shownText(englishText);
    if (state().on) {
        state().texts << text;
        return;
    }
    const QMessageBox::Icon icon = kind == EngineHost::Message::Information ? QMessageBox::Information
                                   : kind == EngineHost::Message::Warning   ? QMessageBox::Warning
                                                                            : QMessageBox::Critical;
    QMessageBox box(icon, boxTitle(), text, QMessageBox::Ok, parent);
    execBox(box);
}

void MessageBoxes::showFailure(QWidget *parent, const QString &cause)
{
    if (!cause.isEmpty())
        show(parent, EngineHost::Message::Error, UpperFirst(cause));
}

EngineHost::Answer MessageBoxes::ask(QWidget *parent, EngineHost::Question kind, const QString &askedText)
{
    const QString text = shownText(askedText);
    if (state().on) {
        state().texts << text;
        return state().answers.isEmpty() ? EngineHost::Answer::No : state().answers.dequeue();
    }
    using Q = EngineHost::Question;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape;
    // What Enter gives: the safe answer where one is safer (nothing is deleted or marked, no client
    // update starts on an outdated database); the umlauts are most often right.
    QMessageBox::StandardButton enter = QMessageBox::NoButton;
    switch (kind) {
    case Q::CancelRun:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Ignore;
        escape = QMessageBox::No;
        break;
    case Q::StartStep:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort;
        escape = QMessageBox::Abort;
        break;
    case Q::UmlautUpdate:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        enter = QMessageBox::Ok;
        break;
    case Q::ClientUpdateWhilePending:
        // "... Wollen Sie dennoch fortfahren?" asks: Yes goes on (the engine's Ok), No stops.
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        enter = QMessageBox::No;
        break;
    default:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        enter = QMessageBox::No;
        break;
    }
    QMessageBox box(QMessageBox::Question, boxTitle(), text, buttons, parent);
    box.setEscapeButton(escape);
    if (enter != QMessageBox::NoButton)
        box.setDefaultButton(enter);
    execBox(box);
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    if (kind == Q::ClientUpdateWhilePending)
        return clicked == QMessageBox::Yes ? EngineHost::Answer::Ok : EngineHost::Answer::Cancel;
    switch (clicked) {
    case QMessageBox::Yes:
        return EngineHost::Answer::Yes;
    case QMessageBox::Ok:
        return EngineHost::Answer::Ok;
    case QMessageBox::Ignore:
        return EngineHost::Answer::Ignore;
    case QMessageBox::Abort:
        return EngineHost::Answer::Abort;
    case QMessageBox::Cancel:
        return EngineHost::Answer::Cancel;
    default:
        return escape == QMessageBox::Abort    ? EngineHost::Answer::Abort
               : escape == QMessageBox::Cancel ? EngineHost::Answer::Cancel
                                               : EngineHost::Answer::No;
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
