// Small user-interface routines.
#pragma once

#include <QList>
#include <QMargins>
#include <QString>

class QAction;
class QObject;
class QWidget;

// Shows the text in a plain message box.
void ShowText(const QString &text);

// An action with its object name and design caption.
QAction *MakeAction(QObject *owner, const char *name, const QString &caption);

// Shift+F10 in the window opens the context menu of the control with the focus, as the Menu key does
// (Windows programs offer both).
void AddContextMenuKey(QWidget *window);

// A row of fixed height with the buttons from the left, the rest of it empty.
QWidget *ButtonRow(QWidget *parent, const QList<QWidget *> &buttons, int height,
                   const QMargins &margins = QMargins(4, 4, 4, 4));

// The value scaled from 96 pixels per inch to the screen's, rounded to the nearest integer.
int ScaleToDpi(int value);
// The same at the given dots per inch.
int ScaleToDpiAt(double dotsPerInch, int value);
