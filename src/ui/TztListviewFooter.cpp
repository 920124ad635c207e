/*
 * Draws a row of header-styled sections from texts, widths and alignments that its user writes
 * through section(). Painting just reads them, so update() must follow a change made through that
 * reference.
 */
#include "ui/TztListviewFooter.h"

#include <QPainter>
#include <QStyleOptionHeader>

TztListviewFooter::TztListviewFooter(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TztListviewFooter::setSectionCount(int count)
{
    // Sections that remain keep their contents; a negative count becomes 0.
    FSections.resize(qMax(0, count));
}

void TztListviewFooter::ResetPanels()
{
    for (Section &s : FSections) {
        s.text.clear();
        s.width = 0;
    }
    update();
}

QSize TztListviewFooter::sizeHint() const
{
    QStyleOptionHeader option;
    option.initFrom(this);
    option.text = QStringLiteral("0");
    // The style decides the height, but at least the font height plus 6 is kept. The width is left
    // to the owner.
    return style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(0, fontMetrics().height()), this)
        .expandedTo(QSize(0, fontMetrics().height() + 6));
}

void TztListviewFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    int x = 0;
    for (const Section &s : std::as_const(FSections)) {
        // Skipped without advancing x, so the visible sections close up.
        if (s.width <= 0)
            continue;
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = QRect(x, 0, s.width, height());
        option.text = s.text;
        option.textAlignment = s.alignment | Qt::AlignVCenter;
        option.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        x += s.width;
    }
    if (x < width()) {
        // The rest of the bar, like the empty part of a header.
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = QRect(x, 0, width() - x, height());
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
    }
}
