/*
 * Shows messages and questions as modal boxes, or in test mode records their texts and answers
 * from a queue. Both show and ask first pass the text through shownText, which translates it,
 * cleans it and shortens web addresses, so tests see what a user would read. The translation
 * callbacks, the test switch, the queue and the record share one state for the whole process.
 * Callbacks have to be set before the first box that should use them; showFailure adds advice to a
 * cause and then goes through show.
 */
#include "MessageBoxes.h"

#include "util/TextUtils.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QQueue>

namespace {

// Besides the test data this holds the two translation callbacks, which work in both modes and are
// not reset by setTestMode.
struct TestState
{
    bool on = false;
    // Taken first in, first out, whatever kind of question is asked.
    QQueue<EngineHost::Answer> answers;
    QStringList texts;
    // An empty function, the initial state of both callbacks, means that texts stay as they are.
    std::function<QString(const QString &)> buttonCaption;
    std::function<QString(const QString &)> translate;
};

TestState &state()
{
    // Created on first use, so callers need not care about the order in which static objects are
    // initialised. Access is not locked.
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
    // Has to happen before exec, which blocks until the box closes. New captions do not change
    // which standard button a button is, so ask can still identify the clicked one.
    if (state().buttonCaption)
        for (QAbstractButton *button : box.buttons())
            button->setText(state().buttonCaption(button->text()));
    return box.exec();
}

// The text as a box shows it: translated, and with no control character (texts may carry what a
// server sent).
QString shownText(const QString &text)
{
    // The translation comes first because its lookup needs the text as the program wrote it;
    // cleaning and shortening then also cover what the translation brought in.
    return MessageBoxes::shownAddresses(PrintableText(state().translate ? state().translate(text) : text, true));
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
    // Returns before a widget is created, so no box can block a test.
    if (state().on) {
        state().texts << text;
        return;
    }
    // Any kind other than Information and Warning gets the critical icon.
    const QMessageBox::Icon icon = kind == EngineHost::Message::Information ? QMessageBox::Information
                                   : kind == EngineHost::Message::Warning   ? QMessageBox::Warning
                                                                            : QMessageBox::Critical;
    QMessageBox box(icon, boxTitle(), text, QMessageBox::Ok, parent);
    execBox(box);
}

QString MessageBoxes::shownAddresses(const QString &text)
{
    // Group 1 is the host, group 2 the port if one is given. The rest of the match, path and
    // query, runs to the next space or closing bracket and is dropped from the shown text.
    static const QRegularExpression address(QStringLiteral("\\bhttps?://([^/\\s:?#)]+)(?::(\\d+))?[^\\s)]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString shown;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &m : address.globalMatch(text)) {
        // A sentence's punctuation after the address is the sentence's.
        QString matched = m.captured(0);
        // Moves back together with matched: for a path ending in "/list." one character is cut,
        // and the full stop is copied with the text that follows.
        qsizetype end = m.capturedEnd(0);
        while (!matched.isEmpty() && QStringLiteral(".,;:").contains(matched.back())) {
            matched.chop(1);
            --end;
        }
        const bool tls = m.captured(0).startsWith(QLatin1String("https"), Qt::CaseInsensitive);
        // An address without a port gets the default of its scheme, 443 for https and 80 for http,
        // so the box names a port either way.
        const QString port = m.captured(2).isEmpty() ? QString::number(tls ? 443 : 80) : m.captured(2);
        shown += text.mid(from, m.capturedStart(0) - from) + m.captured(1) + u':' + port;
        from = end;
    }
    // Adds what follows the last address; a text without an address comes back unchanged.
    return shown + text.mid(from);
}

QString MessageBoxes::adviceFor(const QString &cause)
{
    // Tests for a part of the English wording, ignoring case, so rewording a failure elsewhere can
    // change the advice given here. The tests run from top to bottom and the first hit decides.
    const auto has = [&cause](const char *part) { return cause.contains(QLatin1String(part), Qt::CaseInsensitive); };
    if (has("is being updated by"))
        return QStringLiteral("Try again when the other run has finished.");
    if (has("proxy"))
        return QStringLiteral("Check the proxy in Setup (\"ProxyServer\", \"ProxyPort\"), or ask the administrator "
                              "with the log.");
    if (has("no connection to the NEB database") || has("no INI file") || has("SQLite database file"))
        return QStringLiteral("Check the connection in the INI file named, or ask the administrator with the log.");
    if (has("signature") || has("signed statement") || has("certificate") || has("TLS") ||
        has("older than the release"))
        return QStringLiteral("Ask the administrator with the log: the update service's lists or its certificate "
                              "are not the ones this PC trusts.");
    // Stands after the certificate test on purpose: a cause that names both the update service and
    // its certificate gets the advice about the certificate.
    if (has("update service") || has("could not be loaded") || has("Connection refused") || has("Host not found"))
        return QStringLiteral("Check \"UpdateServiceUrl\" in the INI file and the network, or try again later.");
    return QStringLiteral("If it happens again, ask the administrator and give them the log (menu Log).");
}

void MessageBoxes::showFailure(QWidget *parent, const QString &cause)
{
    // The advice is chosen from the cause before translation, because adviceFor looks for English
    // words. Cause and advice then reach the translation as one text, with a blank line between
    // them.
    if (!cause.isEmpty())
        show(parent, EngineHost::Message::Error, UpperFirst(cause) + QStringLiteral("\n\n") + adviceFor(cause));
}

EngineHost::Answer MessageBoxes::ask(QWidget *parent, EngineHost::Question kind, const QString &askedText)
{
    const QString text = shownText(askedText);
    // The queued answer is returned as it is, without the mapping at the end. For
    // ClientUpdateWhilePending a test therefore queues Ok or Cancel, the two values the real box
    // gives.
    if (state().on) {
        state().texts << text;
        return state().answers.isEmpty() ? EngineHost::Answer::No : state().answers.dequeue();
    }
    using Q = EngineHost::Question;
    QMessageBox::StandardButtons buttons;
    // Has no initial value, so each branch of the switch must set it, to one of the buttons it
    // offers.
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
    // Esc and the window's close button then count as a click on this button, and clickedButton
    // returns it.
    box.setEscapeButton(escape);
    // Where enter is still NoButton, Qt chooses the default button itself.
    if (enter != QMessageBox::NoButton)
        box.setDefaultButton(enter);
    execBox(box);
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    // Must come before the general switch, which would turn the same click into Answer::Yes
    // instead of Ok.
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
    // Switching in either direction empties the queue, so answers are queued after this call.
    // Recorded texts stay until clearRecorded.
    state().on = on;
    state().answers.clear();
}

void MessageBoxes::queueAnswer(EngineHost::Answer answer)
{
    state().answers.enqueue(answer);
}

QStringList MessageBoxes::recorded()
{
    // Returns the texts of show and ask in the order of the calls, as a copy that a later
    // clearRecorded does not touch.
    return state().texts;
}

void MessageBoxes::clearRecorded()
{
    state().texts.clear();
}
