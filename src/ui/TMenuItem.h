// A menu entry. Linked to an action it shows the action's caption, hint and state and triggers it
// (the action's texts are the ones the language files translate); without one it is an entry of its
// own with its own caption.
#pragma once

#include <QAction>
#include <QPointer>

class TMenuItem : public QAction
{
    Q_OBJECT
public:
    TMenuItem(const QString &caption, QObject *parent);
    TMenuItem(QAction *action, QObject *parent);

    QAction *linkedAction() const { return FAction; }

private:
    void syncFromAction();
    QPointer<QAction> FAction;
};
