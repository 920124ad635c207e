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
// starts as a sentence; nothing for an empty cause.
void showFailure(QWidget *parent, const QString &cause);
// Asks with the buttons of the question's kind; closing the box gives the safe answer (Cancel, No or
// Abort).
EngineHost::Answer ask(QWidget *parent, EngineHost::Question kind, const QString &text);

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
