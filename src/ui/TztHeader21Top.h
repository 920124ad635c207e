// The white header bar at the top of a window: an icon and a title.
#pragma once

#include <QFrame>

class QLabel;

class TztHeader21Top : public QFrame
{
    Q_OBJECT
public:
    explicit TztHeader21Top(QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    void setIconIndex(int index);
    void setIcon(const QPixmap &icon);
    int iconIndex() const { return FIconIndex; }

private:
    QLabel *FIcon;
    QLabel *FTitle;
    int FIconIndex = -1;
};
