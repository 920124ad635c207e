// The proxy setup window. Its fields come with the setup work; until then it opens empty.
#pragma once

#include <QDialog>

class TfSetup : public QDialog
{
    Q_OBJECT
public:
    explicit TfSetup(QWidget *parent = nullptr);
};
