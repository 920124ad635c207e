// The pending-update review window: the entries of the working table as the latest check left them
// (those of one type code when the window is opened for one), a search over ID and description,
// ignoring entries, their SQL text and the export to the spreadsheet.
#pragma once

#include "model/UpdateTypes.h"
#include "review/ReviewWindow.h"

#include <optional>

class TfSQLShow;

class TfUpdateInfo : public ReviewWindow
{
    Q_OBJECT
public:
    explicit TfUpdateInfo(QWidget *parent = nullptr);

    // Before every showing: the session whose entries are listed, the viewer for their SQL, and which
    // entries (an empty filter: all); fills the list (the search text stays in the box, unapplied).
    void Init(SessionThread &session, TfSQLShow &sqlViewer, const ReviewFilter &filter = {});
    void LoadList();

    TztListView *lvInfo;
    QAction *actIgnore;
    QAction *actFilter;
    QAction *actFilterReset;
    QAction *actExportExcel;
    QAction *actShowSQL;

    void actFilterExecute();
    void actFilterResetExecute();
    void actIgnoreExecute();
    void actShowSQLExecute();

protected:
    void edSearchInvokeSearch() override;

private:
    void Init();
    void AddEntry(const ReviewEntry &entry, bool withLogDate);
    // Every entry with its log date; or, with a search, the entries whose description and ID joined
    // hold it (letters in any case), without log dates; an empty search shows nothing.
    void FillList(const std::optional<QString> &search);

    TfSQLShow *FSqlViewer = nullptr;
    ReviewFilter FFilter;
};
