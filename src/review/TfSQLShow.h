// The SQL viewer: the SQL text of one pending entry. The memo can be edited; nothing typed there is kept.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class TColorButton;

class TfSQLShow : public QDialog
{
    Q_OBJECT
public:
    explicit TfSQLShow(QWidget *parent = nullptr);

    QPlainTextEdit *memoSQL;
    QWidget *Panel2;
    TColorButton *btnClose;
};

// Puts the SQL text into the viewer's memo and shows the viewer modally.
void ShowUpdateSQL(TfSQLShow &viewer, const QString &sqlText);
