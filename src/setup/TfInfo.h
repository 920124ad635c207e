// The information window: the configuration the update session works with, one row per setting,
// read when the window is shown. Made for one opening. The rows are read on the session's thread (they
// may need the structure list from the service): meanwhile the window answers, says that it reads,
// and closing it stops the reading.
#pragma once

#include <QDialog>

class TColorButton;
class TztHeader21Top;
class TztListView;
class SessionThread;
struct InfoReport;

class TfInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfInfo(SessionThread &session, QWidget *parent = nullptr);

    // Starts reading the rows in force now; they fill the list when read. A row that cannot be read
    // ends the list there, and the error is shown.
    void LoadValues();
    // Whether the rows are being read.
    bool loading() const { return FLoading; }

    TztHeader21Top *paHeader;
    TztListView *lvInfo;
    TColorButton *btnClose;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void ShowValues(InfoReport report);

    SessionThread &FSession;
    bool FLoading = false;
};
