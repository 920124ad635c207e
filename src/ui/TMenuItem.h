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
    // Shows the action's caption without its access key: a button of the window has it (one key,
    // one control: Alt and the letter then needs pressing once).
    void leaveAccessKeyToButton();

private:
    void syncFromAction();
    QPointer<QAction> FAction;
    bool FWithoutAccessKey = false;
};
