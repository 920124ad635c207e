// The list control of every list window: a report-style list that sorts by a click on a column
// header (text, integer, decimal, date-time or state-image comparison per column), selects rows by
// type-ahead, and offers the selection, navigation and value operations the windows use.
//
// Columns carry a tag, the column's data position: tag 0 is the item's caption, tag n its sub-item
// n - 1. Items may carry more sub-items than there are columns; those have no visible column and
// serve as hidden keys.
#pragma once

#include <QStringList>
#include <QTreeWidget>

class MemTable;
class QTimer;
class TregHandler;
class TztListviewFooter;

class TztListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TztListView(QWidget *parent = nullptr);
    // Stores the column settings when the list has a RegName.
    ~TztListView() override;

    // --- columns ---
    // Adds a column at the end; its tag is its index.
    int addColumn(const QString &caption, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int ztColumnCount() const { return int(FTags.size()); }
    int columnTag(int column) const { return FTags.value(column, 0); }
    void setColumnTag(int column, int tag);

    // --- items ---
    QTreeWidgetItem *addItem(const QString &caption, const QStringList &subItems = {});
    QTreeWidgetItem *item(int index) const { return topLevelItem(index); }
    int count() const { return topLevelItemCount(); }
    static QString caption(const QTreeWidgetItem *item) { return item->text(0); }
    static QString subItem(const QTreeWidgetItem *item, int index);
    static int subItemCount(const QTreeWidgetItem *item);
    static void setSubItem(QTreeWidgetItem *item, int index, const QString &text);
    static int stateIndex(const QTreeWidgetItem *item);
    static void setStateIndex(QTreeWidgetItem *item, int index);
    // The text of the column with the tag: the caption for 0, else sub-item tag - 1.
    static QString cellText(const QTreeWidgetItem *item, int tag);

    // --- stored settings ---
    bool CurrentSortAscending = false;
    int LastColumnClicked = -1;
    bool InUpdate = false;
    bool AutoResort = false;
    bool ShowSortArrows = true;
    // Comma lists of column tags compared as integers, decimal numbers, date-times; the tag of the
    // column sorted by state image.
    QString ztSortInteger;
    QString ztSortReal;
    QString ztSortDate;
    QString ztSortIcon;
    bool settingsChanged() const { return FSettingsChanged; }

    // --- update bracket ---
    void BeginUpdate();
    void EndUpdate();

    // --- sorting and columns ---
    void ztSort(int tag, bool ascending);
    void ztReSort() { ztSort(LastColumnClicked, CurrentSortAscending); }
    void Resort() {}
    void CopyTags();
    // Set once the language files have translated the column captions.
    bool translated() const { return FTranslated; }
    void setTranslated(bool on) { FTranslated = on; }
    void SetColumnTags() { CopyTags(); }
    int GetColIndexFromTag(int tag) const;
    int ComGetActualColumn(int tag) const; // -1: none
    void DragDropDisable();
    // The compare rule of the current sort column and direction: < 0, 0 or > 0. A decimal or
    // date-time text that does not convert sets *failed (when given).
    int CompareItems(const QTreeWidgetItem *item1, const QTreeWidgetItem *item2,
                     bool *failed = nullptr) const;
    // Sort type of the current sort column: 0 text, -1 integer, -2 decimal, -3 date-time, -4 state image.
    int sortIndex() const { return FSortIndex; }

    // --- selection and navigation ---
    void ztSelect(int index);
    void ztAllSelect();
    void ztAllDeSelect();
    void ztInvertSelection();
    int ztCountSelected() const;
    bool ztCheckMultiSelected() const;
    void ztDeleteSelected();
    void ztMoveFirst(bool makeVisible);
    void ztMoveLast();
    void ztNavNext();
    void ztNavPrev();
    void ztMakeItemVisible();
    void ztItemMoveUp();
    void ztItemMoveDown();
    void ztSetStateIndex(int index);
    // column -1: the caption; otherwise sub-item `column`.
    QTreeWidgetItem *ztLocate(int column, const QString &text, bool select, bool partial);
    QTreeWidgetItem *selectedItem() const; // the first selected item, or none

    // --- values ---
    QString ztGetID(int offset, int index) const;
    QString ztGetIDQuoted(int offset, int index) const;
    int ztGetColumnID(int offset) const { return offset + ztColumnCount() - 1; }
    void ztGetValsFromCol(QStringList &list, int subItemIndex) const;
    void ztGetSelectedValsFromCol(QStringList &list, int subItemIndex) const;
    bool AddMailToList(const QString &address);
    int GetScrollPos();
    void SetStatusMsg(const QString &) {}
    void ResetStatusMsg() {}

    // --- filling from data (an in-memory table or a query's result) ---
    // Fills the list from the table's records: the first shown field (FieldDef::tag above 0) is the
    // caption, the others sub-items in field order, a field with tag 2 the state image; with a key
    // field, its value follows as a hidden sub-item and the item of the table's current record is
    // selected. Columns are made from the fields when the list has none (captions through the
    // handler's list entries). A filter keeps the records whose shown texts, joined and lower-cased,
    // contain it.
    void DataToList(MemTable &dataset, const TregHandler *handler, const QString &keyField,
                    const QString &filter);
    void vtDataToList(MemTable &table, const TregHandler *handler, const QString &keyField,
                      const QString &filter);
    // Rewrites the selected item from the table's current record.
    void DataToListUpdate(MemTable &dataset, const TregHandler *handler, const QString &keyField,
                          const QString &filter);
    // The key of the selected item (sub-item offset + column count - 1); empty without a selection.
    QString DataToListGetID(const MemTable &dataset, int offset = 0) const;
    // The key of item index when it is selected, else empty.
    QString DataToListGetIDByIndex(const MemTable &dataset, int index) const;
    // A field's text as a list shows it: variables expanded through the handler, numbers and dates
    // in the field's display format, the zero date (1899) empty.
    static QString FieldDisplayText(const MemTable &table, int row, int field, const TregHandler *handler);

    // --- column settings, per user and screen width, in the registry ---
    // Key "ZANTRO\APPS\<program file>\Listviews\<RegName>"; setting a name reads the settings.
    QString RegName() const { return FRegName; }
    void setRegName(const QString &name);
    QString RegKey();
    // Display order (the column index at each position) and widths in tag order, as comma lists.
    QString ComStrColumnOrder() const;
    void setComStrColumnOrder(const QString &text);
    QString ComStrColumnSize();
    void setComStrColumnSize(const QString &text);
    // The older order setting: section "Columns", value "Order" of the registry key's file.
    void ComReadSettings(const QString &key, bool widthsOnly);
    // Reads (once) and stores (when changed) order, sort column, sort direction and widths under the
    // key (empty: RegKey) with the screen width as prefix. A stored value that does not fit the
    // list is ignored, not applied in part.
    void RegRead(const QString &key = QString());
    void RegSave(const QString &key = QString());
    bool SettingsLoaded() const { return FSettingsLoaded; }
    void SettingsLoadedReset() { FSettingsLoaded = false; }
    // Columns may be dragged into another order.
    bool FullDrag() const;
    void setFullDrag(bool on);

    // --- footer with column sums ---
    TztListviewFooter *ztListviewFooter() const { return FFooter; }
    // Attaches a footer below the rows: one section per column, sums under the integer and decimal
    // columns, refreshed at most once per burst of changes.
    TztListviewFooter *CreateListviewFooter();
    void SetFooter();
    void CalcFooterSum(int tag);

Q_SIGNALS:
    void navigate();
    void beginColumnResize(int column, int width);
    void endColumnResize(int column, int width);
    void columnResize(int column, int width);
    // The list was scrolled to within 50 items of its end.
    void scrolledNearEnd();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A cell whose text the column cuts shows the whole text as its tool tip; others show none.
    bool viewportEvent(QEvent *event) override;

private:
    bool FTranslated = false;
    void ColumnClickSort(int column);
    void DetermineSortType(int tag);
    // Whether the comma list of tags (ztSortInteger, ...) names the tag.
    static bool TagListed(const QString &commaList, int tag);
    void putArrow(int headerIndex);
    void sortAll();
    void moveItem(int from, int to);

    void fillFromTable(MemTable &table, const TregHandler *handler, const QString &keyField,
                       const QString &filter);
    void normaliseTagsOnce();
    QString screenPrefix() const;
    void placeFooter();
    // Whether a stored order / width list fits the columns: every entry an integer, one per column
    // (the order a permutation, each width 0 to 1000).
    bool orderFits(const QString &text) const;
    bool sizeFits(const QString &text) const;

    QString FRegName;
    QString FRegKey;
    QList<int> FAppliedOrder;
    QString FColumnSizeText;
    bool FSettingsLoaded = false;
    bool FTagsNormalised = false;
    bool FDataFromData = false;
    TztListviewFooter *FFooter = nullptr;
    QTimer *FFooterTimer = nullptr;
    QList<int> FTags;
    int FSortIndex = 0;
    QStringList FDateFormats; // how the date cells of the sorted column read
    bool FSettingsChanged = false;
    bool FDataFromList = false;
    int FUpdateDepth = 0;
    QChar FLastSearchKey;
    int FLastSearchIndex = -1;
    bool FHeaderPressed = false;
    bool FResizing = false;
};
