// Every message box and question of the program goes through here, so that tests can pre-answer
// them and see what was said instead of a modal dialog waiting for a click.
#pragma once

#include "util/EngineHost.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace MessageBoxes {

void show(QWidget *parent, EngineHost::Message kind, const QString &text);
// A failure the session returned ("the database is being updated by ..."), as an error box that
// starts as a sentence and ends with what the user can do (adviceFor); nothing for an empty cause.
void showFailure(QWidget *parent, const QString &cause);
// Asks with the buttons of the question's kind; closing the box gives the safe answer (Cancel, No or
// Abort).
EngineHost::Answer ask(QWidget *parent, EngineHost::Question kind, const QString &text);

// A text as a box shows it: a web address is named by its host and port ("127.0.0.1:8443"), not
// by its path and query, which the activity log keeps.
QString shownAddresses(const QString &text);
// What the user can do about a failure, as a sentence that follows it: the settings to check, to try
// again later, or to ask the administrator with the log.
QString adviceFor(const QString &cause);

// Captions of the boxes' buttons ("OK", "&Yes", ...) go through this (the language files' buttons).
void setButtonCaptions(std::function<QString(const QString &caption)> translate);

// Every text of a box goes through this first (the language files' messages); recorded texts too.
void setTextTranslation(std::function<QString(const QString &text)> translate);

// In test mode no dialog opens: texts are recorded and questions take the queued answers
// (No when the queue is empty).
void setTestMode(bool on);
void queueAnswer(EngineHost::Answer answer);
QStringList recorded();
void clearRecorded();

} // namespace MessageBoxes
