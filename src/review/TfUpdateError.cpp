#include "TfUpdateError.h"

TfUpdateError::TfUpdateError(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fUpdateError"));
    setWindowTitle(QStringLiteral("SQL Update Error"));
    resize(900, 560);
}
