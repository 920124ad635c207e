// The program's dark look.
#pragma once

#include <QString>

class QApplication;

// Fusion with a dark palette. Returns false with a reason when the style is not available.
bool applyDarkStyle(QApplication &app, QString *error);
