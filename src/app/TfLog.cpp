#include "TfLog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfLog::TfLog(QWidget *parent)
    : QDialog(parent), edLog(new QPlainTextEdit(this)),
      btnClose(new QPushButton(QStringLiteral("actClose"), this))
{
    setObjectName(QStringLiteral("fLog"));
    setWindowTitle(QStringLiteral("Log"));
    resize(910, 301);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    edLog->setObjectName(QStringLiteral("edLog"));
    edLog->setReadOnly(true);
    edLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    edLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedWidth(120);
    connect(btnClose, &QPushButton::clicked, this, &TfLog::btnCloseClick);

    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(41);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(5, 0, 5, 0);
    bottomLayout->addWidget(btnClose);
    bottomLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 0);
    layout->addWidget(edLog, 1);
    layout->addWidget(bottom);
}

void TfLog::btnCloseClick()
{
    close();
}
