#include "TfUpdateInfo.h"

TfUpdateInfo::TfUpdateInfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fUpdateInfo"));
    setWindowTitle(QStringLiteral("SQL Update Info"));
    resize(900, 560);
}
