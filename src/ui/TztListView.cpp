/*
 * Turns a tree widget into a flat table of captions and sub-items, with its own sorting,
 * type-ahead, column resize signals and selection helpers. Cells are addressed by tag, where 0 is
 * the caption and n is sub-item n - 1, so a tag says what to read and not where its column stands.
 * A sort runs in a fixed order: LastColumnClicked and CurrentSortAscending are set,
 * DetermineSortType chooses the compare rule, putArrow marks the header and sortAll rearranges the
 * rows. Type-ahead then searches the column that was sorted last. Larger changes run between
 * BeginUpdate and EndUpdate, which also restarts the footer timer.
 */
#include "ui/TztListView.h"

#include "util/ActivityLog.h"
#include "util/TextUtils.h"

#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

// Both roles are kept on column 0 of a row. The count tells a sub-item that is empty from one the
// row never had.
constexpr int kSubItemCountRole = Qt::UserRole + 100;
constexpr int kStateIndexRole = Qt::UserRole + 101;
// Lower case only, because keyPressEvent lowers the key before it looks here; digits and
// punctuation start no search.
const QString kTypeAheadLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzöäü");

// Turns a difference into a sort result that is 0 only for equal values: 0.25 becomes 0 + 1 = 1
// and -0.25 becomes -1, where a plain cast would call both equal. The limit of 1e9 keeps the cast
// and the added 1 within int.
int truncatedOrder(double difference)
{
    if (difference > 0)
        return int(qMin(difference, 1e9)) + 1;
    if (difference < 0)
        return int(qMax(difference, -1e9)) - 1;
    return 0;
}

} // namespace

TztListView::TztListView(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // sorting is ours: the typed compare rule
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    // Has to come after setSortingEnabled(false), which also turns section clicks off; without
    // them sectionClicked never reaches ColumnClickSort.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    // sectionResized also comes when code sets a width. Watching the header's mouse events lets
    // eventFilter tell a user's drag from that.
    header()->viewport()->installEventFilter(this);
    connect(header(), &QHeaderView::sectionClicked, this, &TztListView::ColumnClickSort);
    connect(header(), &QHeaderView::sectionMoved, this, [this] { FSettingsChanged = true; });
    // Columns past the declared ones only carry sub-items without a heading, so their sizes are
    // not reported. The first resize with the button down opens the bracket that eventFilter
    // closes on release; by then the width passed is already the new one.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (column >= ztColumnCount())
            return;
        if (FHeaderPressed && !FResizing) {
            FResizing = true;
            Q_EMIT beginColumnResize(column, width);
        }
        FSettingsChanged = true;
        Q_EMIT columnResize(column, width);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { GetScrollPos(); });
}

// Saves only when a registry name was given. The header still exists at this point, as the base
// class destroys it later.
TztListView::~TztListView()
{
    if (!FRegName.isEmpty())
        RegSave();
}

// A new column's tag is its own number. The widget may already have that column, hidden, because
// addItem needed room for its sub-items; then it is reused and shown instead of being added.
int TztListView::addColumn(const QString &caption, int width, Qt::Alignment alignment)
{
    const int column = int(FTags.size());
    FTags << column;
    if (columnCount() <= column)
        setColumnCount(column + 1);
    QTreeWidgetItem *head = headerItem();
    head->setText(column, caption);
    head->setTextAlignment(column, alignment | Qt::AlignVCenter);
    setColumnWidth(column, width);
    setColumnHidden(column, false);
    return column;
}

void TztListView::setColumnTag(int column, int tag)
{
    if (column >= 0 && column < FTags.size())
        FTags[column] = tag;
}

// Sub-items beyond the declared columns are stored in hidden columns, so a row can carry values
// the user does not see. With two columns declared, a row with three sub-items needs 1 + 3 = 4
// columns, and columns 2 and 3 are hidden. The number of sub-items is fixed here: setSubItem
// ignores an index past it.
QTreeWidgetItem *TztListView::addItem(const QString &caption, const QStringList &subItems)
{
    const int needed = 1 + int(subItems.size());
    if (columnCount() < needed) {
        const int was = columnCount();
        setColumnCount(needed);
        for (int c = qMax(was, ztColumnCount()); c < needed; ++c)
            setColumnHidden(c, true); // sub-items without a column
    }
    auto *item = new QTreeWidgetItem(this);
    item->setText(0, caption);
    item->setData(0, kSubItemCountRole, int(subItems.size()));
    for (int i = 0; i < subItems.size(); ++i) {
        item->setText(i + 1, subItems.at(i));
        if (i + 1 < ztColumnCount())
            item->setTextAlignment(i + 1, Qt::Alignment(headerItem()->textAlignment(i + 1)));
    }
    // Lets ColumnClickSort put a sort column that is unset or out of range back to the caption.
    FDataFromList = true;
    return item;
}

QString TztListView::subItem(const QTreeWidgetItem *item, int index)
{
    return index >= 0 && index < subItemCount(item) ? item->text(index + 1) : QString();
}

int TztListView::subItemCount(const QTreeWidgetItem *item)
{
    return item->data(0, kSubItemCountRole).toInt();
}

void TztListView::setSubItem(QTreeWidgetItem *item, int index, const QString &text)
{
    if (index >= 0 && index < subItemCount(item))
        item->setText(index + 1, text);
}

// Without the validity check a missing state would read as 0, the same as a row whose state index
// really is 0.
int TztListView::stateIndex(const QTreeWidgetItem *item)
{
    // An item without a state image has -1.
    const QVariant index = item->data(0, kStateIndexRole);
    return index.isValid() ? index.toInt() : -1;
}

void TztListView::setStateIndex(QTreeWidgetItem *item, int index)
{
    item->setData(0, kStateIndexRole, index);
}

QString TztListView::cellText(const QTreeWidgetItem *item, int tag)
{
    return tag == 0 ? item->text(0) : subItem(item, tag - 1);
}

// --- update bracket -----------------------------------------------------------------------------

void TztListView::BeginUpdate()
{
    if (FUpdateDepth++ == 0)
        setUpdatesEnabled(false);
}

// Brackets may be nested; only the outermost one turns painting on again. A call without a
// matching BeginUpdate does nothing, so the depth cannot go below 0.
void TztListView::EndUpdate()
{
    if (FUpdateDepth > 0 && --FUpdateDepth == 0) {
        setUpdatesEnabled(true);
        if (FFooterTimer)
            FFooterTimer->start(); // the sums follow once the burst of changes is over
    }
}

// --- sorting -------------------------------------------------------------------------------------

void TztListView::CopyTags()
{
    for (int c = 0; c < FTags.size(); ++c)
        FTags[c] = c;
}

// Returns the last column with the tag, and 0 when there is none, so the result alone does not
// tell a missing tag from column 0. ComGetActualColumn returns -1 in that case.
int TztListView::GetColIndexFromTag(int tag) const
{
    int found = 0;
    for (int c = 0; c < FTags.size(); ++c)
        if (FTags.at(c) == tag)
            found = c;
    return found;
}

int TztListView::ComGetActualColumn(int tag) const
{
    if (tag >= ztColumnCount())
        return -1;
    return int(FTags.indexOf(tag));
}

void TztListView::DragDropDisable()
{
    setDragDropMode(QAbstractItemView::NoDragDrop);
    header()->setSectionsMovable(false);
}

bool TztListView::TagListed(const QString &commaList, int tag)
{
    // An empty text converts to 0, so without this check an empty list would match tag 0, the
    // caption.
    if (commaList.trimmed().isEmpty())
        return false;
    for (const QString &entry : commaList.split(u','))
        if (entry.trimmed().toInt() == tag)
            return true;
    return false;
}

namespace {

// The forms of a date cell as the lists show it: the short date with its four-digit year, then the
// long or the short time, or no time at all.
QStringList shownDateFormats(const QLocale &locale)
{
    const QString date = shortDateFormat(locale);
    return {date + u' ' + longTimeFormat(locale), shortDateTimeFormat(locale), date};
}

// Tries the formats in turn and returns the first valid reading; an invalid date means that none
// fitted, which CompareItems reports as a failure.
QDateTime shownDateTime(const QLocale &locale, const QStringList &formats, const QString &text)
{
    for (const QString &format : formats) {
        const QDateTime when = locale.toDateTime(text.trimmed(), format);
        if (when.isValid())
            return when;
    }
    return {};
}

} // namespace

// Sets the rule CompareItems follows: -1 integer, -2 real, -3 date, -4 state image, 0 text. A tag
// in several lists takes the first in that order. It has to run before sortAll whenever the sort
// column changes, or the cells are compared by the previous column's rule.
void TztListView::DetermineSortType(int tag)
{
    FSortIndex = 0;
    if (TagListed(ztSortInteger, tag))
        FSortIndex = -1;
    else if (TagListed(ztSortReal, tag))
        FSortIndex = -2;
    else if (TagListed(ztSortDate, tag))
        FSortIndex = -3;
    else if (TagListed(ztSortIcon, tag))
        FSortIndex = -4;
    // Worked out once per sort, not for every pair it compares.
    FDateFormats = FSortIndex == -3 ? shownDateFormats(QLocale()) : QStringList();
}

// As the widget's own sorting is off, setting the indicator only draws the arrow and moves no
// rows.
void TztListView::putArrow(int headerIndex)
{
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(headerIndex, CurrentSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// A negative result puts item1 first. Descending order comes from swapping the two texts
// beforehand, so the rules below only need to know the ascending case. A value that cannot be read
// sets failed, if given, and compares as equal.
int TztListView::CompareItems(const QTreeWidgetItem *item1, const QTreeWidgetItem *item2, bool *failed) const
{
    if (LastColumnClicked < 0)
        return 0;
    // Equal indices do not give 0: 3 against 3 is -1 when ascending, whichever row comes first. No
    // sort algorithm can work with that, so sortAll compares the state indices itself.
    if (FSortIndex == -4) {
        const bool greater = stateIndex(item1) > stateIndex(item2);
        if (CurrentSortAscending)
            return greater ? 1 : -1;
        return greater ? -1 : 1;
    }
    QString text1 = cellText(item1, LastColumnClicked);
    QString text2 = cellText(item2, LastColumnClicked);
    if (!CurrentSortAscending)
        std::swap(text1, text2);
    const QLocale locale;
    switch (FSortIndex) {
    case -1:
        // The difference is taken in 64 bits and limited before the cast, so a large gap cannot
        // wrap round and change its sign. Text that is no integer counts as 0 here and does not
        // set failed, unlike in the real and date rules.
        return int(qBound(qint64(-1000000000), text1.trimmed().toLongLong() - text2.trimmed().toLongLong(),
                          qint64(1000000000)));
    case -2: {
        bool ok1 = false, ok2 = false;
        // Points are dropped as thousands separators before the conversion: in a locale with a
        // decimal comma "1.234,5" becomes "1234,5" and reads as 1234.5.
        const double a = locale.toDouble(QString(text1).remove(u'.'), &ok1);
        const double b = locale.toDouble(QString(text2).remove(u'.'), &ok2);
        if (!ok1 || !ok2) {
            if (failed)
                *failed = true;
            return 0;
        }
        return truncatedOrder(a - b);
    }
    case -3: {
        const QDateTime a = shownDateTime(locale, FDateFormats, text1);
        const QDateTime b = shownDateTime(locale, FDateFormats, text2);
        if (!a.isValid() || !b.isValid()) {
            if (failed)
                *failed = true;
            return 0;
        }
        // The difference is in days, and truncatedOrder keeps parts of a day: 12 hours are 0.5 and
        // give 1, so times on the same date are still ordered.
        return truncatedOrder(double(a.toMSecsSinceEpoch() - b.toMSecsSinceEpoch()) / 86400000.0);
    }
    default:
        return CompareTextAscii(text1, text2);
    }
}

// Sorts a copy of the row list and touches the widget only when the order really changes. The sort
// is stable, so rows with equal values keep the order an earlier sort gave them.
void TztListView::sortAll()
{
    const int n = topLevelItemCount();
    if (n < 2)
        return;
    QList<QTreeWidgetItem *> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i)
        items << topLevelItem(i);
    bool failed = false;
    QList<QTreeWidgetItem *> sorted = items;
    if (FSortIndex == -4) {
        // By state image alone; the rule's "never equal" is kept out of the sort's order.
        std::stable_sort(sorted.begin(), sorted.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
            return CurrentSortAscending ? stateIndex(a) < stateIndex(b) : stateIndex(a) > stateIndex(b);
        });
    } else {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [this, &failed](QTreeWidgetItem *a, QTreeWidgetItem *b) {
                             return CompareItems(a, b, &failed) < 0;
                         });
    }
    if (failed || sorted == items)
        return; // a value that does not convert ends the sort; the order stays
    BeginUpdate();
    // Taken before the rows leave the widget, because removing a row also drops its selection and
    // may move the current item.
    const QList<QTreeWidgetItem *> selected = selectedItems();
    QTreeWidgetItem *current = currentItem();
    // takeTopLevelItem hands the row over without deleting it, so the pointers in sorted, selected
    // and current stay valid until the rows are added again.
    while (topLevelItemCount() > 0)
        takeTopLevelItem(topLevelItemCount() - 1);
    addTopLevelItems(sorted);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
    // NoUpdate moves only the current item; the default would change the selection just restored.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    EndUpdate();
}

void TztListView::ColumnClickSort(int column)
{
    FSettingsChanged = true;
    const int t = columnTag(column);
    // With an icon sort column set, a click on the caption sorts by that column instead and turns
    // the direction round every time. The arrow goes on column 0, the one clicked, and
    // LastColumnClicked ends at 0 so that type-ahead searches the captions.
    if (t == 0 && !ztSortIcon.trimmed().isEmpty()) {
        CurrentSortAscending = !CurrentSortAscending;
        LastColumnClicked = ztSortIcon.trimmed().toInt();
        DetermineSortType(LastColumnClicked);
        putArrow(0);
        sortAll();
        LastColumnClicked = 0;
        return;
    }
    if (FDataFromList && (LastColumnClicked < 0 || LastColumnClicked > ztColumnCount()))
        LastColumnClicked = 0;
    // Only a second click on the same column reverses the order; another column takes over the
    // current direction. After column 2 was sorted descending, a click on column 3 sorts that
    // descending too.
    if (t == LastColumnClicked)
        CurrentSortAscending = !CurrentSortAscending;
    else
        LastColumnClicked = t;
    DetermineSortType(LastColumnClicked);
    putArrow(LastColumnClicked);
    sortAll();
}

// A negative tag repeats the sort on the last column with the direction given, or uses the caption
// if nothing was sorted yet.
void TztListView::ztSort(int tag, bool ascending)
{
    CurrentSortAscending = ascending;
    if (tag >= 0)
        LastColumnClicked = tag;
    if (LastColumnClicked == -1)
        LastColumnClicked = 0;
    DetermineSortType(LastColumnClicked);
    putArrow(LastColumnClicked);
    sortAll();
}

// --- type-ahead ---------------------------------------------------------------------------------

void TztListView::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() != 1 || !text.at(0).isPrint() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QTreeWidget::keyPressEvent(event); // navigation and shortcuts
        return;
    }
    // Accepted even when no search follows, and not passed to the base class, whose own keyboard
    // search would otherwise move the current row as well.
    event->accept(); // every character ends here
    const QChar key = QLocale().toLower(text).at(0);
    // Another key starts again from the top, while the same letter goes on below the last hit. If
    // rows 2 and 5 begin with "b", the first press finds 2 and the second 5; a third finds nothing
    // and leaves row 5 selected.
    if (key != FLastSearchKey)
        FLastSearchIndex = -1;
    if (!kTypeAheadLetters.contains(key))
        return;
    FLastSearchKey = key;
    // Before any sort LastColumnClicked can be -1, and it may also lie past the last column; the
    // limits keep the search on a column that exists.
    const int column = qBound(0, LastColumnClicked, qMax(0, ztColumnCount() - 1));
    for (int i = FLastSearchIndex + 1; i < topLevelItemCount(); ++i) {
        const QString cell = QLocale().toLower(cellText(topLevelItem(i), column));
        if (!cell.isEmpty() && cell.at(0) == key) {
            clearSelection();
            topLevelItem(i)->setSelected(true);
            setCurrentItem(topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
            scrollToItem(topLevelItem(i));
            FLastSearchIndex = i;
            return;
        }
    }
}

// Only watches the header's mouse events and passes them on, so clicks and drags there work as
// usual. A release ends a resize only if sectionResized came while the button was down; a plain
// click emits nothing. Released beyond the last column, the signal carries -1 for both column and
// width.
bool TztListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            FHeaderPressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            FHeaderPressed = false;
            if (FResizing) {
                FResizing = false;
                const int column =
                    header()->logicalIndexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
                Q_EMIT endColumnResize(column, column >= 0 ? columnWidth(column) : -1);
            }
        }
    }
    return QTreeWidget::eventFilter(watched, event);
}

bool TztListView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QRect cell = visualRect(index);
    // What the cell needs beside its text: the icon, and the style's margins on both sides.
    const int icon = index.data(Qt::DecorationRole).isNull() ? 0 : iconSize().width() + 4;
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // The tip appears only for text that is cut off. With 90 pixels of text, 16 + 4 for the icon
    // and margins of 6, the cell needs 116: at a width of 110 the tip shows, at 120 it does not.
    if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) + icon + margins > cell.width())
        QToolTip::showText(help->globalPos(), text, viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}

// --- selection and navigation --------------------------------------------------------------------

QTreeWidgetItem *TztListView::selectedItem() const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            return topLevelItem(i);
    return nullptr;
}

// An index past the end selects the last row. Rows already selected are not cleared.
void TztListView::ztSelect(int index)
{
    if (topLevelItemCount() == 0)
        return;
    topLevelItem(qMin(index, topLevelItemCount() - 1))->setSelected(true);
}

void TztListView::ztAllSelect()
{
    // Keeps listeners from being called once for every row. The view is not told either, hence the
    // explicit repaint at the end.
    const QSignalBlocker quiet(selectionModel());
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setSelected(true);
    viewport()->update();
}

void TztListView::ztAllDeSelect()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setSelected(false);
}

void TztListView::ztInvertSelection()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setSelected(!topLevelItem(i)->isSelected());
}

int TztListView::ztCountSelected() const
{
    int n = 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
        n += topLevelItem(i)->isSelected() ? 1 : 0;
    return n;
}

bool TztListView::ztCheckMultiSelected() const
{
    int n = 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected() && ++n > 1)
            return true;
    return false;
}

// Goes from the bottom up, so that removing a row does not shift those still to be checked, and
// smallest ends as the topmost row deleted. The row that moved into its place is selected: of rows
// 0 to 4 with 1 and 3 deleted, that is the former row 2. If nothing was selected, row 0 becomes
// selected.
void TztListView::ztDeleteSelected()
{
    BeginUpdate();
    int smallest = -1;
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        if (topLevelItem(i)->isSelected()) {
            delete takeTopLevelItem(i);
            smallest = i;
        }
    }
    if (smallest < 0)
        smallest = 0;
    if (topLevelItemCount() > 0)
        topLevelItem(qMin(smallest, topLevelItemCount() - 1))->setSelected(true);
    EndUpdate();
}

void TztListView::ztMoveFirst(bool makeVisible)
{
    if (topLevelItemCount() == 0)
        return;
    if (makeVisible && isVisible())
        setFocus();
    ztAllDeSelect();
    topLevelItem(0)->setSelected(true);
    if (makeVisible)
        scrollToItem(topLevelItem(0));
}

void TztListView::ztMoveLast()
{
    if (topLevelItemCount() == 0)
        return;
    if (isVisible())
        setFocus();
    ztAllDeSelect();
    QTreeWidgetItem *last = topLevelItem(topLevelItemCount() - 1);
    last->setSelected(true);
    scrollToItem(last);
}

// At the last row, or without a selection, nothing happens and navigate is not emitted. Otherwise
// the signal comes after the selection has moved, so a listener can read the new row through
// selectedItem().
void TztListView::ztNavNext()
{
    QTreeWidgetItem *selected = selectedItem();
    if (!selected)
        return;
    const int i = indexOfTopLevelItem(selected);
    if (i + 1 >= topLevelItemCount())
        return;
    selected->setSelected(false);
    topLevelItem(i + 1)->setSelected(true);
    scrollToItem(topLevelItem(i + 1));
    Q_EMIT navigate();
}

void TztListView::ztNavPrev()
{
    QTreeWidgetItem *selected = selectedItem();
    if (!selected)
        return;
    const int i = indexOfTopLevelItem(selected);
    if (i <= 0)
        return;
    selected->setSelected(false);
    topLevelItem(i - 1)->setSelected(true);
    scrollToItem(topLevelItem(i - 1));
    Q_EMIT navigate();
}

void TztListView::ztMakeItemVisible()
{
    if (QTreeWidgetItem *selected = selectedItem())
        scrollToItem(selected);
}

// The target is the row's position after it has been taken out. With rows A, B, C, moving 0 to 1
// leaves B, C and inserts A at 1, giving B, A, C. Taking the row out loses its selection and
// current state, so both are set again.
void TztListView::moveItem(int from, int to)
{
    QTreeWidgetItem *moved = takeTopLevelItem(from);
    insertTopLevelItem(to, moved);
    ztAllDeSelect();
    moved->setSelected(true);
    setCurrentItem(moved, 0, QItemSelectionModel::NoUpdate);
}

// Does nothing unless the list itself has the keyboard focus.
void TztListView::ztItemMoveUp()
{
    QTreeWidgetItem *selected = selectedItem();
    if (!hasFocus() || !selected)
        return;
    const int i = indexOfTopLevelItem(selected);
    if (i > 0)
        moveItem(i, i - 1);
}

void TztListView::ztItemMoveDown()
{
    QTreeWidgetItem *selected = selectedItem();
    if (!hasFocus() || !selected)
        return;
    const int i = indexOfTopLevelItem(selected);
    if (i + 1 < topLevelItemCount())
        moveItem(i, i + 1);
}

void TztListView::ztSetStateIndex(int index)
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        setStateIndex(topLevelItem(i), index);
}

// A negative column searches the captions, any other is a sub-item index and not a tag. A partial
// search compares folded texts; a full one needs the exact text, case included. A selected row
// that matches is returned first. Otherwise the selection is cleared, even if select is false or
// nothing is found.
QTreeWidgetItem *TztListView::ztLocate(int column, const QString &text, bool select, bool partial)
{
    if (text.isEmpty())
        return nullptr;
    const QString folded = FoldAsciiLower(text);
    const auto matches = [&](const QTreeWidgetItem *item) {
        const QString cell = column < 0 ? item->text(0) : subItem(item, column);
        return partial ? FoldAsciiLower(cell).contains(folded) : cell == text;
    };
    if (QTreeWidgetItem *selected = selectedItem(); selected && matches(selected))
        return selected;
    ztAllDeSelect();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (matches(topLevelItem(i))) {
            if (select)
                topLevelItem(i)->setSelected(true);
            return topLevelItem(i);
        }
    }
    return nullptr;
}

// --- values ---------------------------------------------------------------------------------------

QString TztListView::ztGetID(int offset, int index) const
{
    const QTreeWidgetItem *item = index >= 0 ? topLevelItem(index) : selectedItem();
    if (!item || subItemCount(item) == 0)
        return QString();
    // Counts from the end of the row's own sub-items: with four of them, offset 0 reads index 3
    // and offset -1 reads index 2. An offset outside the row gives an empty string.
    return subItem(item, subItemCount(item) + offset - 1);
}

// Quotes inside the value are doubled, so a'b becomes 'a''b'. Without a row the result is a pair
// of quotes with nothing between them, not an empty string.
QString TztListView::ztGetIDQuoted(int offset, int index) const
{
    QString value = ztGetID(offset, index);
    value.replace(u'\'', QLatin1String("''"));
    return u'\'' + value + u'\'';
}

// A row without that sub-item adds an empty string, so positions in the list match the row
// numbers.
void TztListView::ztGetValsFromCol(QStringList &list, int subItemIndex) const
{
    list.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        list << subItem(topLevelItem(i), subItemIndex);
}

void TztListView::ztGetSelectedValsFromCol(QStringList &list, int subItemIndex) const
{
    list.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            list << subItem(topLevelItem(i), subItemIndex);
}

bool TztListView::AddMailToList(const QString &address)
{
    const QString lower = address.toLower();
    if (!ztLocate(-1, lower, true, true))
        addItem(lower);
    return true;
}

int TztListView::GetScrollPos()
{
    const int position = verticalScrollBar()->value();
    // With 200 rows the signal starts at position 151; with fewer than 50 it comes even at
    // position 0. It is emitted again at each further change of the scroll bar, so a listener has
    // to cope with repeated calls.
    if (position > topLevelItemCount() - 50)
        Q_EMIT scrolledNearEnd();
    return position;
}
