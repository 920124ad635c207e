// The pending-update review window. Its list and actions come with the review work; until then it opens
// empty.
#pragma once

#include <QDialog>

class TfUpdateInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfUpdateInfo(QWidget *parent = nullptr);
};
