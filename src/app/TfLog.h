// The log window: a snapshot of the activity log.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class TColorButton;

class TfLog : public QDialog
{
    Q_OBJECT
public:
    explicit TfLog(QWidget *parent = nullptr);

    QPlainTextEdit *edLog;
    TColorButton *btnClose;
    int Tag = 0; // 1 once the window has been translated

private:
    void btnCloseClick();
};
