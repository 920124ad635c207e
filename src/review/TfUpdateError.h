// The update-error review window. Its list and actions come with the review work; until then it opens empty.
#pragma once

#include <QDialog>

class TfUpdateError : public QDialog
{
    Q_OBJECT
public:
    explicit TfUpdateError(QWidget *parent = nullptr);
};
