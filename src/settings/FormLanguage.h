// Translation of a window through the language files of a settings handler.
#pragma once

#include <QFont>

class QWidget;
class TregHandler;

// Puts the language files' texts on the window's captions, hints, menus and columns. Until the
// language files are read this leaves the design texts in place.
void SetFormLanguage(QWidget *form, const TregHandler &handler, const QFont &font);
