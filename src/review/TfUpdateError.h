// The update-error review window: the log rows that hold a recorded error in place of a hash, a
// search over every column, ignoring errors (the row takes the list's hash), deleting rows and the
// export to the spreadsheet. The rows are read when the window is filled after an opening and after
// a change; the search works on the rows read.
#pragma once

#include "model/UpdateTypes.h"
#include "review/ReviewWindow.h"

class TfUpdateError : public ReviewWindow
{
    Q_OBJECT
public:
    explicit TfUpdateError(QWidget *parent = nullptr);

    // Before every showing: fills the list from the session's log table.
    void Init(SessionThread &session);
    void LoadList();

    TztListView *lvErr;
    QAction *actFilter;
    QAction *actFilterReset;
    QAction *actIgnore;
    QAction *actDelete;
    QAction *actExportExcel;

    void actFilterExecute();
    void actFilterResetExecute();
    void actIgnoreExecute();
    void actDeleteExecute();

    void done(int result) override; // FormCloseQuery: the next showing reads the log table again

protected:
    void edSearchInvokeSearch() override;

private:
    // Whether a row passes the record filter (judged against the search text of this moment).
    bool qErrorFilterRecord(const ErrorLogRow &row) const;
    // Reads the log rows anew and lists them (after a change: what is, also where it failed).
    void ReadAgain();
    // The rows read, through the search when one is set.
    void ShowRows();

    QList<ErrorLogRow> FRows; // the rows read (qError)
    bool FRowsRead = false;   // qError is open
    bool FFiltered = false;   // the record filter is on
};
