// What the two review windows share: the search tool bar at the top with its search box on the right,
// a list that fills the middle, the bottom bar with the close button, one pop-up menu for the whole
// window, and the export of the list to the spreadsheet.
#pragma once

#include "review/ListViewToExcel.h"

#include "ui/Controls21.h"

#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class TztListView;
class SessionThread;
class UpdateSession;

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

    // Whether a change of the selected rows runs (ChangeSelected).
    bool changing() const { return FChanging; }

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
    // Runs the change on the selected rows' IDs on the session's thread (it may need the structure
    // list from the service); then, on this window's thread, shows a failure in a message box (it is
    // in the status line and the activity log too), and so the IDs it left as they were, with why, and
    // calls after. Meanwhile the window says that it works, and closing it (its button, Escape) stops
    // the change; nothing is shown then. False when nothing is selected or another workflow runs.
    bool ChangeSelected(
        const std::function<Result<QStringList>(UpdateSession &session, const QList<qint64> &ids)> &change,
        const std::function<void()> &after);
    void done(int result) override;
    // The session the window reads and changes through; before every showing.
    void setSession(SessionThread &session);

    SessionThread *FThread = nullptr;
    UpdateSession *FSession = nullptr; // the reads, between workflows

private:
    void ShowChanging(bool changing);

    TztListView *FList = nullptr;
    bool FChanging = false;
    bool FStopAsked = false;
    QString FCloseText; // the close button's caption while no change runs
};
