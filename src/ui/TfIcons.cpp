#include "TfIcons.h"

#include "TztHeader21Top.h"
#include "settings/TregHandler.h"

#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QSvgRenderer>
#include <QTreeWidget>

namespace {

// The program's icon numbers and the SVG icons that stand for them.
struct IconName
{
    int index;
    const char *file;
};
const IconName kIcons[] = {
    {6, "arrow-repeat"}, // the main window's header: updating
    {59, "pc-display"},  // the client program
    {69, "info-circle"}, // information
    {75, "database"},    // the SQL server
};
const char *const kNeutralIcon = "record-circle";

} // namespace

// The icons are compiled into this static library; its resources are registered on first use.
static void registerIcons()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap TfIcons::Icon(int index, const QColor &colour, int size)
{
    const char *file = kNeutralIcon;
    for (const IconName &icon : kIcons)
        if (icon.index == index)
            file = icon.file;
    return NamedIcon(file, colour, size);
}

QPixmap TfIcons::NamedIcon(const char *file, const QColor &colour, int size)
{
    registerIcons();
    QFile svg(QStringLiteral(":/icons/") + QLatin1String(file) + QStringLiteral(".svg"));
    if (!svg.open(QIODevice::ReadOnly))
        return {};
    // The icons draw in "currentColor": recoloured here, for example white on a dark tree.
    QByteArray data = svg.readAll();
    data.replace("currentColor", colour.name().toLatin1());
    QSvgRenderer renderer(data);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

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
    header->setIcon(Icon(iconIndex, QColor(0x20, 0x20, 0x20), 20));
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
    item->setIcon(0, QIcon(Icon(iconIndex, tree->palette().color(QPalette::Text), 20)));
    return item;
}
