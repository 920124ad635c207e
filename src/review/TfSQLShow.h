// The SQL viewer. Its text comes with the review work; until then it opens empty.
#pragma once

#include <QDialog>

class TfSQLShow : public QDialog
{
    Q_OBJECT
public:
    explicit TfSQLShow(QWidget *parent = nullptr);
};
