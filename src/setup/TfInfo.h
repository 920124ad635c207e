// The information window: the configuration the update session works with, one row per setting,
// read when the window is shown. Made for one opening.
#pragma once

#include <QDialog>

class TColorButton;
class TztHeader21Top;
class TztListView;
class UpdateSession;

class TfInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfInfo(UpdateSession &session, QWidget *parent = nullptr);

    // Fills the list with the rows in force now; a row that cannot be read ends the list there, and
    // the error is shown.
    void LoadValues();

    TztHeader21Top *paHeader;
    TztListView *lvInfo;
    TColorButton *btnClose;

protected:
    void showEvent(QShowEvent *event) override;

private:
    UpdateSession &FSession;
};
