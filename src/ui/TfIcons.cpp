/*
 * Turns icon numbers and action names into pixmaps drawn from compiled-in SVG files. A window
 * action's name leads through kNamedActions to a standard action and through kStandardActions to a
 * number; fileOf gives the number's file, and NamedIcon draws it in the asked colour and size.
 * SetForm does this for a window's actions and PopupIcons for a menu's, with the "imageIndex"
 * property carrying the number. TztFileIcons keeps its own growing list of icons by file
 * extension, and the tree and header helpers fetch theirs from Icon.
 */
#include "TfIcons.h"

#include "TztHeader21Top.h"
#include "settings/TregHandler.h"
#include "ui/Controls21.h"
#include "ui/UiUtils.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QToolBar>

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
#include "IconTable.inc"
};
// Negative numbers for icons outside the numbering; they are looked up in kIcons like the others,
// and kNeutral is what an unknown number falls back to.
constexpr int kNeutral = -1, kSearch = -2, kFolder = -3;

const char *fileOf(int index)
{
    for (const IconName &icon : kIcons)
        if (icon.index == index)
            return icon.file;
    // kIcons must have an entry for kNeutral, otherwise this call would repeat itself without end.
    return fileOf(kNeutral);
}

// The standard actions and their icon numbers.
struct StandardAction
{
    // standardIndex and standardAction compare it with regard to case, so the spelling has to
    // agree with kNamedActions.
    const char *name;
    int imageIndex;
};
const StandardAction kStandardActions[] = {
    {"aiCopyItem", 140},
    {"aiFolderProperties", 141},
    {"aiFolderAdd", 142},
    {"aiFolderDelete", 143},
    {"aiFolderSearch", 144},
    {"aiSetResultFields", 145},
    {"aiSetUserData1", 146},
    {"aiJobMain", 147},
    {"aiSetDone", 148},
    {"aiUser", 149},
    {"aiContact", 150},
    {"aiCopyMulti", 151},
    {"aiDelToTrash", 152},
    {"aiTrash", 35},
    {"aiTrashEmpty", 153},
    {"aiTrashRestore", 154},
    {"aiExportExcel", 10},
    {"aiFilter", 11},
    {"aiFilterReset", 12},
    {"aiRefresh", 13},
    {"aiSave", 14},
    {"aiNew", 15},
    {"aiDelete", 16},
    {"aiInsert", 17},
    {"aiCloseWindow", 18},
    {"aiHelp", 19},
    {"aiGoTo", 20},
    {"aiInfo", 69},
    {"aiExecute", 21},
    {"aiResetInput", 155},
    {"aiSelectAll", 22},
    {"aiEdit", 23},
    {"aiProperties", 24},
    {"aiTextInsert", 25},
    {"aiSaveSearch", 156},
    {"aiPrint", 26},
    {"aiDocView", 157},
    {"aiMailAdd", 158},
    {"aiMailDel", 159},
    {"aiToggle", 160},
    {"aiPaste", 27},
    {"aiCCUser", 28},
    {"aiCCGroup", 161},
    {"aiSetup", 29},
    {"aiMap", 30},
    {"aiDeny", 31},
    {"aiAllow", 32},
    {"aiDocSendQMInfo", 33},
    {"aiLinkOpen", 34},
    {"aiCopy", 36},
    {"ai20DocCheckout", 37},
    {"ai20DocCheckin", 38},
    {"aiImport", 39},
    {"aiExport", 163},
    {"aiLinks", 164},
    {"aiComments", 40},
    {"aiPDF", 165},
    {"aiHistory", 166},
    {"ai20DocReject", 89},
    {"aiDocApprove", 41},
    {"aiDocMarkApprove", 42},
    {"aiDocPublish", 43},
    {"aiDocWithdraw", 44},
    {"aiDocReactivate", 45},
    {"aiDocNewVersion", 46},
    {"aiDoc2UserTasks", 47},
    {"aiDocDemand4Rev", 48},
    {"aiMailOutlook", 167},
    {"aiCancel", 49},
};

// Window actions named after a standard action, and which; the ones marked take its shortcut too.
struct NamedAction
{
    const char *action;
    const char *standard;
    // Set for one action per shortcut: actNew and actAdd both stand for aiNew, but only actNew
    // takes Ctrl+N, since Qt triggers neither of two actions that share a shortcut in a window.
    bool shortcut;
};
const NamedAction kNamedActions[] = {
    {"actDelToTrash", "aiDelToTrash", false},
    {"actExportExcel", "aiExportExcel", false},
    {"actFilter", "aiFilter", true},
    {"actFilterReset", "aiFilterReset", true},
    {"actRefresh", "aiRefresh", false},
    {"actSave", "aiSave", true},
    {"actNew", "aiNew", true},
    {"actAdd", "aiNew", false},
    {"actDelete", "aiDelete", false},
    {"dbDelete", "aiDelete", false},
    {"actInsert", "aiInsert", false},
    {"dbInsert", "aiInsert", false},
    {"actCloseWindow", "aiCloseWindow", true},
    {"actHelp", "aiHelp", false},
    {"actHelpStart", "aiHelp", false},
    {"actGoTo", "aiGoTo", false},
    {"actInfo", "aiInfo", false},
    {"actExecute", "aiExecute", false},
    {"actResetInput", "aiResetInput", false},
    {"actReset", "aiResetInput", false},
    {"actSelectAll", "aiSelectAll", false},
    {"actJobDone", "aiSetDone", false},
    {"actSetDone", "aiSetDone", false},
    {"actEdit", "aiEdit", false},
    {"actProperties", "aiProperties", false},
    {"actTextInsert", "aiTextInsert", false},
    {"actSaveSearch", "aiSaveSearch", false},
    {"actPrint", "aiPrint", false},
    {"actDocView", "aiDocView", false},
    {"actDocCheckout", "ai20DocCheckout", false},
    {"actDocCheckin", "ai20DocCheckin", false},
    {"actMailAdd", "aiMailAdd", false},
    {"actMailDel", "aiMailDel", false},
    {"actToggle", "aiToggle", false},
    {"actPaste", "aiPaste", false},
    {"actCCUser", "aiCCUser", false},
    {"actCCUserAdd", "aiCCUser", false},
    {"actCCGroup", "aiCCGroup", false},
    {"actCCGroupAdd", "aiCCGroup", false},
    {"actSetup", "aiSetup", false},
    {"actMap", "aiMap", false},
    {"actAllow", "aiAllow", false},
    {"actDeny", "aiDeny", false},
    {"actLinkOpen", "aiLinkOpen", false},
    {"actCopy", "aiCopy", false},
    {"actLinks", "aiLinks", false},
    {"actComments", "aiComments", false},
    {"actTrashRestore", "aiTrashRestore", false},
    {"actTrashEmpty", "aiTrashEmpty", false},
    {"actContact", "aiContact", false},
    {"actPDF", "aiPDF", false},
    {"actCancel", "aiCancel", false},
    {"actDiscard", "aiCancel", false},
};

// The shortcuts of the standard actions that have one.
QKeySequence standardShortcut(const QString &standard)
{
    if (standard == QLatin1String("aiFilter"))
        return QKeySequence(Qt::CTRL | Qt::Key_F);
    if (standard == QLatin1String("aiFilterReset"))
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    if (standard == QLatin1String("aiSave"))
        return QKeySequence(Qt::CTRL | Qt::Key_S);
    if (standard == QLatin1String("aiNew"))
        return QKeySequence(Qt::CTRL | Qt::Key_N);
    if (standard == QLatin1String("aiCloseWindow"))
        return QKeySequence(Qt::Key_Escape);
    // Setting an empty sequence removes an action's shortcut, so an action marked in kNamedActions
    // needs its case above.
    return {};
}

const NamedAction *namedAction(const QString &actionName)
{
    for (const NamedAction &named : kNamedActions)
        if (actionName.compare(QLatin1String(named.action), Qt::CaseInsensitive) == 0)
            return &named;
    return nullptr;
}

int standardIndex(const char *standard)
{
    for (const StandardAction &a : kStandardActions)
        if (qstrcmp(a.name, standard) == 0)
            return a.imageIndex;
    // The same value as kNeutral: Icon draws the neutral icon for it, while giveIcon, which wants
    // 0 or more, sets none.
    return -1;
}

// The copies of icons of the set that follow the plain folder icons, in their order.
constexpr int kFolderCopies[] = {170, 171, 172, 67, 56, 145, 86, 118};

// Gives a menu's actions their icons, those added later too.
class PopupIcons : public QObject
{
public:
    explicit PopupIcons(QMenu *menu) : QObject(menu)
    {
        // The menu is also the parent, so the filter is destroyed together with the menu it
        // watches.
        menu->installEventFilter(this);
        for (QAction *action : menu->actions())
            giveIcon(menu, action);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The casts hold because the filter is installed on a QMenu only and both event types
        // arrive as QActionEvent. Setting an icon raises ActionChanged again; giveIcon then finds
        // the icon there and stops.
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged)
            giveIcon(static_cast<QMenu *>(watched), static_cast<QActionEvent *>(event)->action());
        return false;
    }

private:
    static void giveIcon(QMenu *menu, QAction *action)
    {
        if (!action || action->isSeparator() || !action->icon().isNull())
            return;
        const QVariant stored = action->property("imageIndex");
        // A stored number wins over the name, so an action with an unknown name can still get an
        // icon, and a stored negative number keeps an action without one.
        const int index =
            stored.isValid() ? stored.toInt() : TfIcons::StandardImageIndex(action->objectName());
        if (index >= 0)
            action->setIcon(
                QIcon(TfIcons::Icon(index, menu->palette().color(QPalette::Text), TfIcons::SmallIconSize())));
    }
};

} // namespace

// The icons are compiled into this static library; its resources are registered on first use.
static void registerIcons()
{
    // The local static runs the registration once. Q_INIT_RESOURCE must not be used inside a
    // namespace, which is why this function stands outside the unnamed one.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap TfIcons::Icon(int index, const QColor &colour, int size)
{
    return NamedIcon(fileOf(index), colour, size);
}

QPixmap TfIcons::FolderIcon(int folderIndex, const QColor &colour, int size)
{
    // Folder numbers from 0 to kFolderIconCount - 1 are plain folders; the eight after them index
    // kFolderCopies, so kFolderIconCount + 5 gives icon 145. Numbers below or beyond get the
    // neutral icon.
    if (folderIndex >= kFolderIconCount && folderIndex < kFolderIconCount + int(std::size(kFolderCopies)))
        return Icon(kFolderCopies[folderIndex - kFolderIconCount], colour, size);
    return Icon(folderIndex >= 0 && folderIndex < kFolderIconCount ? kFolder : kNeutral, colour, size);
}

int TfIcons::SmallIconSize()
{
    return ScaleToDpi(16);
}

int TfIcons::TreeItemHeight()
{
    return ScaleToDpi(22);
}

QString TfIcons::IconSuffix(const QColor &windowColour)
{
    // The suffix tells the icon's colour, not the window's: a light window takes the dark icons.
    return IsLightWindowColour(windowColour) ? QStringLiteral("_dark") : QStringLiteral("_white");
}

QAction *TfIcons::standardAction(const QString &name) const
{
    for (QAction *action : FStandardActions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

int TfIcons::StandardImageIndex(const QString &actionName)
{
    const NamedAction *named = namedAction(actionName);
    // For example "actSave" leads to "aiSave" and 14, and "actDiscard" to "aiCancel" and 49. A
    // standard name such as "aiSave" is not a window action's name and gives -1.
    return named ? standardIndex(named->standard) : -1;
}

void TfIcons::SetPopup(QMenu *menu)
{
    // Tag marks a menu as done, so a second call does not install a second filter; a missing
    // property reads as 0.
    if (!menu || menu->property("Tag").toInt() != 0)
        return;
    menu->setProperty("Tag", 1);
    new PopupIcons(menu);
}

void TfIcons::SetForm(const QList<QAction *> &actions, QToolBar *toolbar, QMenu *popup, QMenuBar *menu)
{
    const QColor text = palette().color(QPalette::Text);
    for (QAction *action : actions) {
        const NamedAction *named = namedAction(action->objectName());
        if (!named)
            continue;
        const int index = standardIndex(named->standard);
        action->setProperty("imageIndex", index);
        action->setIcon(QIcon(Icon(index, text, SmallIconSize())));
        if (named->shortcut)
            action->setShortcut(standardShortcut(QLatin1String(named->standard)));
    }
    if (toolbar)
        toolbar->setIconSize(QSize(SmallIconSize(), SmallIconSize()));
    // Comes after the loop, so entries shared with the popup already have their icon in this
    // window's text colour and giveIcon leaves them alone.
    SetPopup(popup);
    Q_UNUSED(menu); // its entries are the actions above
}

QPixmap TfIcons::NamedIcon(const char *file, const QColor &colour, int size)
{
    registerIcons();
    QFile svg(QStringLiteral(":/icons/") + QLatin1String(file) + QStringLiteral(".svg"));
    // A missing file gives a null pixmap, not the neutral icon.
    if (!svg.open(QIODevice::ReadOnly))
        return {};
    // The icons draw in "currentColor": recoloured here, for example white on a dark tree.
    QByteArray data = svg.readAll();
    // Has to happen before the renderer parses the data. name() gives "#rrggbb", for example
    // "#202020", so an alpha value in colour is lost.
    data.replace("currentColor", colour.name().toLatin1());
    QSvgRenderer renderer(data);
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; what the SVG leaves free has to be transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

TfIcons::TfIcons(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fIcons"));
    setWindowTitle(QStringLiteral("Icons"));
    // Everything is set up here, on the window's own thread, before any window can ask for it.
    for (const StandardAction &a : kStandardActions) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(a.name));
        action->setProperty("imageIndex", a.imageIndex);
        FStandardActions << action;
    }
    // One below the first copied icon, so the offsets 1 to 8 match positions 0 to 7 of
    // kFolderCopies: IconFolderPlannerBlue is kFolderIconCount and draws 170, IconFolderList is
    // kFolderIconCount + 5 and draws 145. The assignments and that table have to change together.
    const int start = kFolderIconCount - 1;
    FFolderIcons = kFolderIconCount + int(std::size(kFolderCopies));
    IconFolderPlannerBlue = start + 1;
    IconFolderPlannerRed = start + 2;
    IconFolderPlannerGreen = start + 3;
    IconFolderM47Jobs = start + 4;
    IconFolderPreset = start + 5;
    IconFolderList = start + 6;
    IconFolderReport = start + 7;
    IconFolderCalendar = start + 8;
}

// --- file-type icons --------------------------------------------------------------------------------

int TztFileIcons::CheckIcon(const QString &extension)
{
    // Lower case makes ".PDF" and ".pdf" one entry; ".url" then shares the entry of ".htm".
    QString ext = extension.toLower();
    if (ext == QLatin1String(".url"))
        ext = QStringLiteral(".htm");
    if (ext == FLastExtension && FLastIndex >= 0)
        return FLastIndex;
    for (qsizetype i = FKnown.size() - 1; i >= 0; --i)
        if (FKnown.at(i).first == ext) {
            FLastExtension = ext;
            FLastIndex = FKnown.at(i).second;
            return FLastIndex;
        }
    // Library icons for the kinds named without a dot; the desktop's icon for a file type.
    static const QList<std::pair<QString, int>> kKinds{{QStringLiteral("folder"), -3},
                                                       {QStringLiteral("mail"), 167},
                                                       {QStringLiteral("date"), 170},
                                                       {QStringLiteral("approve"), 41},
                                                       {QStringLiteral("taskuser"), 149}};
    QIcon icon;
    for (const auto &[name, index] : kKinds)
        if (ext == name)
            icon = QIcon(TfIcons::Icon(index, QColor(0x20, 0x20, 0x20), 32));
    // Not remembered, so such a name goes through the search again each time; GetIcon turns the -1
    // into an empty icon.
    if (icon.isNull() && ext.contains(QLatin1String("event")))
        return -1;
    if (icon.isNull()) {
        // Matched by name alone, so a file "icon.pdf" need not exist.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("icon") + ext, QMimeDatabase::MatchExtension);
        // The theme may have the type's own icon, only its generic one, or neither; the neutral
        // icon covers the last case.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = QIcon(TfIcons::Icon(-1, QColor(0x20, 0x20, 0x20), 32));
    }
    // The icon goes in first, so size - 1 is its index: 0 for the first. FKnown and FLastIndex
    // hold such indexes, so icons must not be removed or reordered.
    FIcons << icon;
    FKnown.append({ext, int(FIcons.size() - 1)});
    FLastExtension = ext;
    FLastIndex = int(FIcons.size() - 1);
    return FLastIndex;
}

QIcon TztFileIcons::GetIcon(const QString &extension)
{
    const int index = CheckIcon(extension);
    return index >= 0 ? FIcons.at(index) : QIcon();
}

void TfIcons::Icon20InitTreeViewMenu(QTreeWidget *tree)
{
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Together with the next setting this leaves the user no way to fold a branch; code can still
    // expand one.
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
    // A fixed dark grey, not the palette's text colour as in the tree.
    header->setIcon(Icon(iconIndex, QColor(0x20, 0x20, 0x20), 20));
    // An empty title keeps the one the header has.
    if (!title.isEmpty())
        header->setTitle(title);
}

QTreeWidgetItem *TfIcons::AddMenuItem20(QTreeWidget *tree, const QString &caption, int iconIndex, int pageKey,
                                        const TregHandler &handler)
{
    const QString translated = handler.LngMenuEntry(caption);
    // Appended to the tree and owned by it, so the menu's order is the order of the calls.
    auto *item = new QTreeWidgetItem(tree, QStringList{translated});
    item->setData(0, CaptionRole, translated);
    item->setData(0, PageKeyRole, pageKey);
    item->setData(0, IconIndexRole, iconIndex);
    // Coloured once with the tree's text colour of this moment; a palette changed later does not
    // recolour it.
    item->setIcon(0, QIcon(Icon(iconIndex, tree->palette().color(QPalette::Text), 20)));
    if (auto *ex = qobject_cast<TTreeViewEx *>(tree)) {
        // Here the height belongs to the whole tree and is set when it differs; another kind of
        // tree gets it item by item as a size hint.
        if (ex->ItemHeight() != TreeItemHeight())
            ex->setItemHeight(TreeItemHeight());
    } else {
        item->setSizeHint(0, QSize(-1, TreeItemHeight()));
    }
    return item;
}
