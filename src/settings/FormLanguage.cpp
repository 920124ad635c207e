/*
 * Leaves the window untouched: all three arguments are accepted but unused.
 */
#include "FormLanguage.h"

#include "TregHandler.h"

#include <QWidget>

void SetFormLanguage(QWidget *form, const TregHandler &handler, const QFont &font)
{
    Q_UNUSED(form);
    Q_UNUSED(handler);
    Q_UNUSED(font);
}
