// The icon library window: the shared image lists and the helpers that put icons on menu trees and
// headers. It is never shown.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class TregHandler;
class TztHeader21Top;

class TfIcons : public QWidget
{
    Q_OBJECT
public:
    explicit TfIcons(QWidget *parent = nullptr);

    // Node data roles: the page key and the icon number.
    static constexpr int PageKeyRole = Qt::UserRole;
    static constexpr int IconIndexRole = Qt::UserRole + 1;
    static constexpr int CaptionRole = Qt::UserRole + 2; // the translated caption without a count

    // The icon of an icon number, drawn in the colour given (the white variant for dark backgrounds);
    // a number without an icon of its own gets the neutral one.
    static QPixmap Icon(int index, const QColor &colour, int size);
    // An icon of the set by its file name ("search"), drawn in the colour given.
    static QPixmap NamedIcon(const char *file, const QColor &colour, int size);

    // Gives a menu tree its look: read-only, whole-row selection, no expand buttons or lines.
    void Icon20InitTreeViewMenu(QTreeWidget *tree);
    void SetHeader21Top(TztHeader21Top *header, int iconIndex, const QString &title = QString());
    // Adds a top-level node with its caption (translated through the handler), icon and page key.
    QTreeWidgetItem *AddMenuItem20(QTreeWidget *tree, const QString &caption, int iconIndex, int pageKey,
                                   const TregHandler &handler);
};
