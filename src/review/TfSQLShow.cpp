/*
 * A modal dialog built in code: an unwrapped, fixed-pitch text area over a row with the close
 * button, reusable for one script after another.
 */
#include "TfSQLShow.h"

#include "ui/Controls21.h"
#include "ui/UiUtils.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TfSQLShow::TfSQLShow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSQLShow"));
    setWindowTitle(QStringLiteral("SQL"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(741, 394);

    memoSQL = new QPlainTextEdit(this);
    memoSQL->setObjectName(QStringLiteral("memoSQL"));
    memoSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoSQL->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    btnClose = new TColorButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(ScaleToDpi(120), ScaleToDpi(25));
    // A push button in a dialog is auto-default otherwise, and Enter could press it and close the
    // viewer.
    btnClose->setAutoDefault(false);
    // The cancel button: Escape presses it (QDialog's reject).
    connect(btnClose, &TColorButton::clicked, this, &QDialog::reject);
    Panel2 = ButtonRow(this, {btnClose}, 41, QMargins(5, 5, 5, 5));
    Panel2->setObjectName(QStringLiteral("Panel2"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(memoSQL, 1);
    layout->addWidget(Panel2);
}

void ShowUpdateSQL(TfSQLShow &viewer, const QString &sqlText)
{
    // Replaces what the last showing left, typed changes included; exec() then returns only once
    // the viewer is closed.
    viewer.memoSQL->setPlainText(sqlText);
    viewer.exec();
}
