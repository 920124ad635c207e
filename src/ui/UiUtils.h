// Small user-interface routines.
#pragma once

#include <QString>

// Shows the text in a plain message box.
void ShowText(const QString &text);

// The value scaled from 96 pixels per inch to the screen's, rounded to the nearest integer.
int ScaleToDpi(int value);
