/*
 * Builds the header bar as one row of an icon label and a bold, enlarged title label, then passes
 * texts and pictures straight on to them; the title is stored nowhere but in its label.
 */
#include "TztHeader21Top.h"
#include "ui/UiUtils.h"

#include <QHBoxLayout>
#include <QLabel>

TztHeader21Top::TztHeader21Top(QWidget *parent)
    : QFrame(parent), FIcon(new QLabel(this)), FTitle(new QLabel(this))
{
    setObjectName(QStringLiteral("paHeaderMain"));
    setFixedHeight(ScaleToDpi(38)); // the header height at 96 dots per inch, scaled
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TztHeader21Top { background: white; } QLabel { color: #202020; }"));
    QFont titleFont = FTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    FTitle->setFont(titleFont);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(FIcon);
    layout->addWidget(FTitle, 1);
}

void TztHeader21Top::setTitle(const QString &title)
{
    FTitle->setText(title);
}

QString TztHeader21Top::title() const
{
    return FTitle->text();
}

// Only remembers the number for iconIndex(); the picture does not change until setIcon is called
// as well.
void TztHeader21Top::setIconIndex(int index)
{
    FIconIndex = index;
}

void TztHeader21Top::setIcon(const QPixmap &icon)
{
    FIcon->setPixmap(icon);
}
