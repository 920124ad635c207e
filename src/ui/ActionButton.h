// A colour button that shows and triggers one action, following its caption, hint and enabled state.
#pragma once

#include "ui/Controls21.h"

class QAction;

class ActionButton : public TColorButton
{
    Q_OBJECT
public:
    explicit ActionButton(QAction *action, QWidget *parent = nullptr);
    QAction *action() const { return FAction; }

private:
    void syncFromAction();
    QAction *FAction;
};
