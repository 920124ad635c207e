// The firm's workstations: every PC, user and NEB program folder that ran the updater on this
// database, with its client release, what it left pending or failed and its last run; the ones behind
// are marked. Sortable and exportable as the review lists are; read anew at every opening.
#pragma once

#include "review/ReviewWindow.h"

class TfWorkstations : public ReviewWindow
{
    Q_OBJECT
public:
    explicit TfWorkstations(SessionThread &session, QWidget *parent = nullptr);

    TztListView *lvWorkstations;
    QAction *actExportExcel;

    // Reads the rows on the session's thread and lists them.
    void LoadList();

protected:
    void showEvent(QShowEvent *event) override;
    void edSearchInvokeSearch() override;

private:
    QList<WorkstationRow> FRows;
    void ShowRows();
};
