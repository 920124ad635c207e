/*
 * Mirrors a linked action one way: its changed signal refreshes text, hint and enabled state here,
 * and triggering this entry triggers the action.
 */
#include "TMenuItem.h"

TMenuItem::TMenuItem(const QString &caption, QObject *parent) : QAction(caption, parent) {}

TMenuItem::TMenuItem(QAction *action, QObject *parent) : QAction(action->text(), parent), FAction(action)
{
    connect(action, &QAction::changed, this, &TMenuItem::syncFromAction);
    connect(this, &QAction::triggered, action, &QAction::trigger);
    syncFromAction();
}

void TMenuItem::syncFromAction()
{
    // Null for a plain entry and after the linked action is destroyed.
    if (!FAction)
        return;
    setText(FAction->text());
    setToolTip(FAction->toolTip());
    setEnabled(FAction->isEnabled());
}
