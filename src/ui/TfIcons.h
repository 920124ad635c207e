// The icon library window: the shared image lists and the helpers that put icons on menu trees and
// headers. It is never shown.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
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

    // --- numbers of icons beyond the program's own (6, 59, 69, 75) ---
    static constexpr int icon20ArrowBlueLeft = 168, icon20ArrowBlueRight = 169, icon20PlannerBlue = 170,
                         icon20PlannerRed = 171, icon20PlannerGreen = 172, icon20Wizard = 173,
                         icon20Category = 174, Icon20Change = 176, Icon20Expand = 177, Icon20Collaps = 178,
                         Icon20CCGroupAdd = 179, Icon20CCUserAdd = 180, Icon20Processes = 181,
                         Icon20LockBlue = 182, Icon20Text = 183, Icon20Symlink = 184;
    // Folder icons (vILSFolders): kFolderIconCount plain ones, then eight copies of icons of the set.
    static constexpr int kFolderIconCount = 52;
    int IconFolderPlannerBlue = 0, IconFolderPlannerRed = 0, IconFolderPlannerGreen = 0,
        IconFolderM47Jobs = 0, IconFolderPreset = 0, IconFolderList = 0, IconFolderReport = 0,
        IconFolderCalendar = 0;
    int folderIconTotal() const { return FFolderIcons; }
    static QPixmap FolderIcon(int folderIndex, const QColor &colour, int size);
    // The size of the small icons (16 at 96 dots per inch) and of a menu tree's rows (22), scaled.
    static int SmallIconSize();
    static int TreeItemHeight();
    // "_white" on a dark window colour, "_dark" on a light one.
    static QString IconSuffix(const QColor &windowColour);

    // --- the standard actions (alIcons), named "aiExportExcel", "aiFilter", ... ---
    const QList<QAction *> &alIcons() const { return FStandardActions; }
    QAction *standardAction(const QString &name) const;
    // The icon number a window action of that name takes from the standard actions ("actFilter" ->
    // aiFilter's), any case; -1 when none.
    static int StandardImageIndex(const QString &actionName);

    // A menu's actions show their icon numbers (property "imageIndex", or the standard action's
    // by name), also those added later. Once per menu (property "Tag" 0 -> 1); none: nothing.
    static void SetPopup(QMenu *menu);
    // Gives the window's actions, tool bar, popup and main menu the images of the standard actions
    // they are named after, and for filter, filter reset, save, new and close window their shortcuts.
    void SetForm(const QList<QAction *> &actions, QToolBar *toolbar, QMenu *popup, QMenuBar *menu);

    // Gives a menu tree its look: read-only, whole-row selection, no expand buttons or lines.
    void Icon20InitTreeViewMenu(QTreeWidget *tree);
    void SetHeader21Top(TztHeader21Top *header, int iconIndex, const QString &title = QString());
    // Adds a top-level node with its caption (translated through the handler), icon and page key.
    QTreeWidgetItem *AddMenuItem20(QTreeWidget *tree, const QString &caption, int iconIndex, int pageKey,
                                   const TregHandler &handler);

private:
    QList<QAction *> FStandardActions;
    int FFolderIcons = kFolderIconCount;
};

// Icons for file types, by extension, cached: a folder or a known kind by name, else the icon the
// desktop gives files of that extension.
class TztFileIcons
{
public:
    // The index of the extension's icon in icons(), made on first use.
    int CheckIcon(const QString &extension);
    QIcon GetIcon(const QString &extension);
    const QList<QIcon> &icons() const { return FIcons; }

private:
    QString FLastExtension;
    int FLastIndex = -1;
    QList<std::pair<QString, int>> FKnown; // searched from the end
    QList<QIcon> FIcons;
};
