// A push button that shows and triggers one action, following its caption, hint and enabled state.
#pragma once

#include <QPushButton>

class QAction;

class ActionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ActionButton(QAction *action, QWidget *parent = nullptr);
    QAction *action() const { return FAction; }

private:
    void syncFromAction();
    QAction *FAction;
};
