#include "TfInfo.h"

TfInfo::TfInfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fInfo"));
    setWindowTitle(QStringLiteral("Info"));
    resize(640, 420);
}
