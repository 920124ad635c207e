// The footer bar below a list: a row of header-like sections, one per column and as wide as it, that
// show the sums of the list's integer and decimal columns. The list owns and places it.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class TztListviewFooter : public QWidget
{
    Q_OBJECT
public:
    explicit TztListviewFooter(QWidget *parent = nullptr);

    struct Section
    {
        QString text;
        int width = 0;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    int sectionCount() const { return int(FSections.size()); }
    const Section &section(int index) const { return FSections.at(index); }
    Section &section(int index) { return FSections[index]; }
    void setSectionCount(int count);

    // The number format of the sums.
    QString DefaultMaskNumbers = QStringLiteral("#,##0.00");
    // Empties the text and the width of every section.
    void ResetPanels();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Section> FSections;
};
