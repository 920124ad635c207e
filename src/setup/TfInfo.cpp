#include "TfInfo.h"

#include "session/SessionThread.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "ui/UiUtils.h"

#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

TfInfo::TfInfo(SessionThread &session, QWidget *parent)
    : QDialog(parent), paHeader(new TztHeader21Top(this)), lvInfo(new TztListView(this)),
      btnClose(new TColorButton(QStringLiteral("actClose"), this)), FSession(session)
{
    setObjectName(QStringLiteral("fInfo"));
    setWindowTitle(QStringLiteral("Info"));
    resize(524, 396);
    paHeader->setObjectName(QStringLiteral("paHeader"));
    lvInfo->setObjectName(QStringLiteral("lvInfo"));
    lvInfo->addColumn(QStringLiteral("Field"), 150);
    lvInfo->addColumn(QStringLiteral("Value"), 340);
    lvInfo->setHeaderHidden(true);
    lvInfo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInfo->header()->setStretchLastSection(true);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(ScaleToDpi(120), ScaleToDpi(25));
    connect(btnClose, &TColorButton::clicked, this, &QDialog::close);

    QWidget *bottom = ButtonRow(this, {btnClose}, 41, QMargins(5, 5, 5, 5));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(paHeader);
    layout->addWidget(lvInfo, 1);
    layout->addWidget(bottom);
}

void TfInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    LoadValues();
}

void TfInfo::LoadValues()
{
    if (FLoading)
        return;
    lvInfo->clear();
    const TregHandler &language = FSession.language();
    lvInfo->addItem(language.LngText(QStringLiteral("Reading the values...")), {});
    const QPointer<TfInfo> self(this);
    FLoading = FSession.run<InfoReport>([](UpdateSession &session) { return session.infoRows(); },
                                        [self](const InfoReport &report) {
                                            if (self) {
                                                self->FLoading = false;
                                                self->ShowValues(report);
                                            }
                                        });
    if (!FLoading)
        lvInfo->item(0)->setText(0, language.LngText(SessionThread::busyText()));
}

void TfInfo::done(int result)
{
    // Closed while the rows are read: the reading stops (a request that waits ends at once).
    if (FLoading)
        FSession.requestStop();
    QDialog::done(result);
}

void TfInfo::ShowValues(InfoReport report)
{
    lvInfo->BeginUpdate();
    lvInfo->clear();
    // Captions and the lists' states in the language of the language files; paths and dates as read.
    const TregHandler &language = FSession.language();
    for (InfoRow &row : report.rows) {
        row.field = language.LngText(row.field);
        // A row without a value says so rather than showing nothing.
        row.value = language.LngText(row.value.isEmpty() ? QStringLiteral("(none)") : row.value);
        lvInfo->addItem(row.field, {row.value})->setToolTip(1, row.value);
    }
    lvInfo->EndUpdate();
    // At least 150 pixels, and no caption cut off.
    lvInfo->resizeColumnToContents(0);
    lvInfo->setColumnWidth(0, qMax(150, lvInfo->columnWidth(0) + 8));
    // Wide enough for the longest value where the screen allows it (long paths, the lists' state);
    // what still does not fit shows in full as the row's tool tip.
    int longest = 0;
    for (const InfoRow &row : report.rows)
        longest = qMax(longest, lvInfo->fontMetrics().horizontalAdvance(row.value));
    const int wanted = lvInfo->columnWidth(0) + longest + 2 * lvInfo->frameWidth() +
                       lvInfo->verticalScrollBar()->sizeHint().width() + 16;
    const QRect available = screen() ? screen()->availableGeometry() : QRect();
    const int most = available.isValid() ? available.width() * 9 / 10 : wanted;
    if (width() < wanted && !isMaximized()) {
        resize(qMin(wanted, most), height());
        // Grown to the right, it stays on the screen.
        if (available.isValid() && frameGeometry().right() > available.right())
            move(qMax(available.left(), x() - (frameGeometry().right() - available.right())), y());
    }
    if (!report.rowsError.isEmpty())
        MessageBoxes::show(this, EngineHost::Message::Error, report.rowsError);
}
