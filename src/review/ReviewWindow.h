// What the two review windows share: the search tool bar at the top with its search box on the right,
// a list that fills the middle, the bottom bar with the close button, one pop-up menu for the whole
// window, and the export of the list to the spreadsheet.
#pragma once

#include "review/ListViewToExcel.h"

#include "session/SessionThread.h"
#include "ui/Controls21.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class TztListView;

class ReviewWindow : public QDialog
{
    Q_OBJECT
public:
    TztToolSearch21 *ztToolSearch211;
    TztSearchBox21 *edSearch;
    QWidget *Panel2;
    QPushButton *btnClose;
    QMenu *pop;

    // Opens an exported workbook; tests put a recorder here.
    FileOpener openExport = OpenWithShell;

    // Whether a read or a change of the window runs on the session's thread (RunWorking).
    bool changing() const { return FWorking; }

protected:
    ReviewWindow(const char *name, const QString &caption, QWidget *parent);
    // Makes the window's list, between the search bar and the bottom bar, with the settings both
    // windows' lists share.
    TztListView *createList(const char *name);
    // An action of the window's action list: reachable by its shortcut wherever the focus is.
    QAction *addWindowAction(const char *name, const QString &caption, const std::function<void()> &handler);
    // Ran when the user starts the search from the search box (Enter or its search button).
    virtual void edSearchInvokeSearch() = 0;
    // Exports every row of the list; a workbook that could not be written or opened is said.
    void ExportList();
    // The IDs of the selected rows, in list order (the captions that are whole numbers).
    QList<qint64> SelectedIds() const;
    // Runs work on the session's thread (it may wait for the database or the service) and gives done
    // its result on this window's thread. Meanwhile the window says that it works: the list and the
    // actions are disabled and the close button reads "Cancel"; closing the window (its button,
    // Escape) stops the work, and done is not called then. False, said in a message box, when another
    // workflow runs.
    template <typename R>
    bool RunWorking(std::function<R(UpdateSession &)> work, std::function<void(const R &)> done)
    {
        if (!FThread || FWorking)
            return false;
        const QPointer<ReviewWindow> self(this);
        const bool started = FThread->run<R>(std::move(work), [self, done = std::move(done)](const R &result) {
            if (!self)
                return;
            const bool stopped = self->FStopAsked;
            self->ShowWorking(false);
            if (!stopped && done)
                done(result);
        });
        if (!started) {
            SayBusy();
            return false;
        }
        ShowWorking(true);
        return true;
    }
    // The same for a read that fills the list: meanwhile the list holds one row that says it is read.
    template <typename R>
    bool ReadIntoList(std::function<R(UpdateSession &)> work, std::function<void(const R &)> done)
    {
        ShowReading();
        return RunWorking<R>(std::move(work), std::move(done));
    }
    // Runs the change on the selected rows' IDs on the session's thread (it may need the structure
    // list from the service), as RunWorking runs it; then, on this window's thread, shows a failure
    // in a message box (it is in the status line and the activity log too), and so the IDs it left as
    // they were, with why, and calls after. False when nothing is selected or another workflow runs.
    bool ChangeSelected(
        const std::function<Result<QStringList>(UpdateSession &session, const QList<qint64> &ids)> &change,
        const std::function<void()> &after);
    void done(int result) override;
    // The session the window reads and changes through; before every showing.
    void setSession(SessionThread &session);

    SessionThread *FThread = nullptr;

private:
    void ShowWorking(bool working);
    void ShowReading();
    void SayBusy();

    TztListView *FList = nullptr;
    bool FWorking = false;
    bool FStopAsked = false;
    QString FCloseText; // the close button's caption while no change runs
};
