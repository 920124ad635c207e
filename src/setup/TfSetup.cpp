#include "TfSetup.h"

TfSetup::TfSetup(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    resize(480, 260);
}
