/*
 * Wires a button to its action both ways: a click triggers the action, and the action's changed
 * signal copies its texts and states back, visibility included.
 */
#include "ActionButton.h"

#include <QAction>

ActionButton::ActionButton(QAction *action, QWidget *parent) : TColorButton(parent), FAction(action)
{
    connect(action, &QAction::changed, this, &ActionButton::syncFromAction);
    connect(this, &QAbstractButton::clicked, action, &QAction::trigger);
    // The signal reports only later changes, so the first copy is made here.
    syncFromAction();
}

void ActionButton::syncFromAction()
{
    setText(FAction->text());
    setToolTip(FAction->toolTip());
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
}
