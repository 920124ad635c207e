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
    if (!FAction)
        return;
    QString caption = FAction->text();
    if (FWithoutAccessKey) {
        // "&&" is a shown "&"; a single "&" marks the access key.
        for (qsizetype i = 0; i < caption.size(); ++i)
            if (caption.at(i) == u'&')
                caption.remove(i, 1); // the character after it is kept, also a second "&"
    }
    setText(caption);
    setToolTip(FAction->toolTip());
    setEnabled(FAction->isEnabled());
}

void TMenuItem::leaveAccessKeyToButton()
{
    FWithoutAccessKey = true;
    syncFromAction();
}
