#include "TfIcons.h"

#include "TztHeader21Top.h"
#include "settings/TregHandler.h"

#include <QHeaderView>
#include <QTreeWidget>

TfIcons::TfIcons(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fIcons"));
    setWindowTitle(QStringLiteral("Icons"));
}

void TfIcons::Icon20InitTreeViewMenu(QTreeWidget *tree)
{
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setIndentation(25);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAllColumnsShowFocus(true);
    tree->setIconSize(QSize(20, 20));
    // The selected page stays marked while another control has the focus.
    QPalette palette = tree->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight,
                     palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    tree->setPalette(palette);
}

void TfIcons::SetHeader21Top(TztHeader21Top *header, int iconIndex, const QString &title)
{
    header->setIconIndex(iconIndex);
    if (!title.isEmpty())
        header->setTitle(title);
}

QTreeWidgetItem *TfIcons::AddMenuItem20(QTreeWidget *tree, const QString &caption, int iconIndex, int pageKey,
                                        const TregHandler &handler)
{
    const QString translated = handler.LngMenuEntry(caption);
    auto *item = new QTreeWidgetItem(tree, QStringList{translated});
    item->setData(0, CaptionRole, translated);
    item->setData(0, PageKeyRole, pageKey);
    item->setData(0, IconIndexRole, iconIndex);
    return item;
}
