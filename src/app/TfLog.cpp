/*
 * Builds a dialog with a read-only text field above a close button; TfMain::miLogClick fills the
 * field each time before it shows the dialog.
 */
#include "TfLog.h"

#include "ui/Controls21.h"
#include "ui/UiUtils.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TfLog::TfLog(QWidget *parent)
    : QDialog(parent), edLog(new QPlainTextEdit(this)),
      btnClose(new TColorButton(QStringLiteral("actClose"), this))
{
    setObjectName(QStringLiteral("fLog"));
    setWindowTitle(QStringLiteral("Log"));
    resize(ScaleToDpi(910), ScaleToDpi(301));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    edLog->setObjectName(QStringLiteral("edLog"));
    edLog->setReadOnly(true);
    edLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    edLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedWidth(ScaleToDpi(120));
    connect(btnClose, &TColorButton::clicked, this, &TfLog::btnCloseClick);

    QWidget *bottom = ButtonRow(this, {btnClose}, 41, QMargins(5, 0, 5, 0));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 0);
    // The stretch of 1 gives the text field the height that resizing adds; the button row keeps
    // its own.
    layout->addWidget(edLog, 1);
    layout->addWidget(bottom);
}

void TfLog::btnCloseClick()
{
    // Closing hides the dialog and keeps the object, which the next opening uses again.
    close();
}
