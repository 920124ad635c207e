#include "TfSQLShow.h"

TfSQLShow::TfSQLShow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSQLShow"));
    setWindowTitle(QStringLiteral("SQL"));
    resize(800, 560);
}
