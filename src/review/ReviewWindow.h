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
    // Runs the change on the selected rows' IDs through the session; false when nothing is selected.
    // A failure is shown in a message box (and is in the status line and the activity log); so are
    // the IDs it left as they were, with why.
    bool ChangeSelected(
        const std::function<Result<QStringList>(UpdateSession &session, const QList<qint64> &ids)> &change);

    UpdateSession *FSession = nullptr;

private:
    TztListView *FList = nullptr;
};
