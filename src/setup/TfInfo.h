// The information window, created only while it is shown. Its rows come with the setup work.
#pragma once

#include <QDialog>

class TfInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfInfo(QWidget *parent = nullptr);
};
