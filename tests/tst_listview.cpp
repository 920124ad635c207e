// The list control: the typed compare rule, header clicks, type-ahead, deleting the selection,
// locating a row; filling from a table, column settings kept per screen width in the registry, and
// the footer's sums.
#include "ui/TztListView.h"

#include "platform/Platform.h"
#include "table/MemTable.h"
#include "ui/TztListviewFooter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// Qt Test runs initTestCase once, then init before each test function and each data row, and a
// slot ending in _data supplies the rows for the slot it is named after. Each test builds its own
// lists, so what carries over between tests is process-wide: the environment variable, the default
// locale and the registry file in FRegistry.
class TstListView : public QObject
{
    Q_OBJECT

    // A list with a caption column and two value columns, filled with the rows.
    static void fill(TztListView &lv, const QList<QStringList> &rows)
    {
        // The first text of a row becomes the caption and the rest its sub-items, so the text at
        // index k of a row lands in tree column k. Rows may be shorter than the three columns, or
        // longer, as hiddenSubItemsAndIds uses.
        lv.addColumn(QStringLiteral("Name"), 100);
        lv.addColumn(QStringLiteral("A"), 60);
        lv.addColumn(QStringLiteral("B"), 60);
        for (const QStringList &r : rows)
            lv.addItem(r.value(0), r.mid(1));
    }

    static QStringList captions(const TztListView &lv)
    {
        // Reads the captions in the current row order, which is how the tests see the effect of a
        // sort.
        QStringList result;
        for (int i = 0; i < lv.count(); ++i)
            result << lv.item(i)->text(0);
        return result;
    }

    static QList<int> selectedRows(const TztListView &lv)
    {
        // The indexes come out ascending whatever order the rows were selected in, so a test can
        // compare them with a fixed list.
        QList<int> rows;
        for (int i = 0; i < lv.count(); ++i)
            if (lv.item(i)->isSelected())
                rows << i;
        return rows;
    }

    // The directory is deleted together with the test object, and the registry file in it with it.
    QTemporaryDir FRegistry;

    // The registry key of a list with that RegName, and a value name at this screen's width.
    static std::string listKey(const QString &regName)
    {
        // Must spell the same key that the list builds from its RegName. If the two differ, the
        // stored values the tests prepare are not found by the list, and the round trip test reads
        // nothing back.
        return QString(QStringLiteral("ZANTRO\\APPS\\") +
                       QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                       QStringLiteral("\\Listviews\\") + regName)
            .toStdString();
    }
    static std::string atWidth(const TztListView &lv, const char *name)
    {
        // The width of the whole screen goes in front of the name, not that of the list: on a
        // screen 1920 pixels wide "_Size" becomes "1920_Size".
        return QString::number(lv.screen()->geometry().width()).toStdString() + name;
    }
    // Three columns (Name, A, B) of 100, 60, 60 pixels, columns movable.
    static void threeColumns(TztListView &lv)
    {
        // An empty row list still adds the three columns.
        fill(lv, {});
        lv.setFullDrag(true);
    }
    static QList<int> widths(const TztListView &lv)
    {
        // Indexed by logical column, so the result stays in the order Name, A, B even after a
        // column has been moved.
        return {lv.columnWidth(0), lv.columnWidth(1), lv.columnWidth(2)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // place for its registry file.
        QVERIFY(FRegistry.isValid());
        // Set before any test creates a list, so that settings are read from and written to the
        // temporary file.
        qputenv("NEB_REGISTRY_FILE", FRegistry.filePath(QStringLiteral("registry.ini")).toUtf8());
    }
    void init()
    {
        // The number texts in the tests are German: a dot groups thousands and a comma starts the
        // decimals.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Drops what an earlier test or data row stored; a list that takes a RegName would
        // otherwise start with those settings. If there is no file yet, remove just returns false.
        QFile::remove(FRegistry.filePath(QStringLiteral("registry.ini")));
    }

    // A text its column cuts shows whole as a tool tip; one that fits shows none.
    void cutTextsShowAToolTip()
    {
        TztListView lv;
        lv.addColumn(QStringLiteral("ID"), 60);
        lv.addColumn(QStringLiteral("Description"), 90);
        // Far wider than the 90 pixels of its column, while "21" fits in its 60.
        const QString longText = QStringLiteral("SQLERROR: Timeout expired while the statement was running");
        lv.addItem(QStringLiteral("21"), {longText});
        lv.resize(300, 200);
        lv.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lv));
        // Sends the tool tip request straight to the viewport, at the centre of the cell in row 0,
        // so the test needs neither a mouse pointer nor the hover delay.
        const auto askTipAt = [&](int column) {
            const QRect cell = lv.visualRect(lv.model()->index(0, column));
            QHelpEvent help(QEvent::ToolTip, cell.center(), lv.viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(lv.viewport(), &help);
        };
        askTipAt(1);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longText);
        askTipAt(0);
        // A tool tip goes away with a delay, so its absence is polled for and not checked once.
        QTRY_VERIFY(!QToolTip::isVisible());
        // The same text now fits its column, so the same request must no longer bring a tip.
        lv.setColumnWidth(1, 2000);
        askTipAt(1);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void compareRule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        // The expected sign of CompareItems for text1 against text2 with the direction already
        // applied, so a descending row expects the reverse of the plain order.
        QTest::addColumn<int>("sign");

        QTest::newRow("text folds ASCII") << "text" << true << "apple"
                                          << "APPLE" << 0;
        // Shows that folding comes before the ordinal compare: the raw codes 66 for B and 97 for a
        // would give -1, but folded b comes after a.
        QTest::newRow("text ordinal") << "text" << true << "B"
                                      << "a" << 1;
        // The code of Ä (U+00C4) is below that of ä (U+00E4), hence -1; folding them would give 0.
        QTest::newRow("text umlauts are not folded") << "text" << true << "Ä"
                                                     << "ä" << -1;
        QTest::newRow("text descending") << "text" << false << "a"
                                         << "b" << 1;
        // Compared as text, "10" would come before "9".
        QTest::newRow("integer") << "integer" << true << "10"
                                 << "9" << 1;
        // "x" becomes 0, and 0 is greater than -1.
        QTest::newRow("integer not a number counts 0") << "integer" << true << "x"
                                                       << "-1" << 1;
        QTest::newRow("integer descending") << "integer" << false << "10"
                                            << "9" << -1;
        // 1000.5 against 999.9; as text the leading 1 would sort before the 9.
        QTest::newRow("decimal thousands") << "decimal" << true << "1.000,5"
                                           << "999,9" << 1;
        QTest::newRow("decimal equal") << "decimal" << true << "2,50"
                                       << "2,5" << 0;
        // The difference is just -0.1, so a result cut to a whole number would wrongly say equal.
        QTest::newRow("decimal small difference") << "decimal" << true << "2,1"
                                                  << "2,2" << -1;
        // The day decides before the time of day: 10:00 on the 2nd is later than 23:00 on the 1st.
        QTest::newRow("date") << "date" << true << "02.03.2024 10:00"
                              << "01.03.2024 23:00" << 1;
        QTest::newRow("date descending") << "date" << false << "02.03.2024 10:00"
                                         << "01.03.2024 23:00" << -1;
        // Four-digit years: a date of the last century sorts before one of this.
        QTest::newRow("date across centuries") << "date" << true << "31.12.1999 10:00:00"
                                               << "01.01.2000 09:00:00" << -1;
        QTest::newRow("date without time") << "date" << true << "02.03.2024"
                                           << "01.03.2024" << 1;
        QTest::newRow("state image") << "icon" << true << "2"
                                     << "1" << 1;
        // Both items get state image 1, and the expected result is still -1.
        QTest::newRow("state image equal never 0") << "icon" << true << "1"
                                                   << "1" << -1;
        QTest::newRow("state image descending") << "icon" << false << "2"
                                                << "1" << -1;
    }

    void compareRule()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ascending);
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(int, sign);
        TztListView lv;
        // The text serves as caption and as first value: the compare runs on column 1, and the
        // caption lets the test recognise the item after sorting.
        fill(lv, {{text1, text1}, {text2, text2}});
        if (kind == QLatin1String("integer"))
            lv.ztSortInteger = QStringLiteral("1");
        else if (kind == QLatin1String("decimal"))
            lv.ztSortReal = QStringLiteral("1");
        else if (kind == QLatin1String("date"))
            lv.ztSortDate = QStringLiteral("1");
        else if (kind == QLatin1String("icon")) {
            // The sort fields hold a column number as text, here column 1. For the kind "text"
            // none of them is set, which leaves the plain text rule.
            lv.ztSortIcon = QStringLiteral("1");
            TztListView::setStateIndex(lv.item(0), text1.toInt());
            TztListView::setStateIndex(lv.item(1), text2.toInt());
        }
        // CompareItems is given neither column nor direction, so this call has to set both before
        // the direct compare below.
        lv.ztSort(1, ascending);
        bool failed = false;
        // The sort may have swapped the rows; compare the items by their texts.
        QTreeWidgetItem *first = lv.item(0)->text(0) == text1 ? lv.item(0) : lv.item(1);
        // With equal texts the lookup above takes row 0 as the first item, and this one then takes
        // row 1, so the two are never the same item.
        QTreeWidgetItem *second = first == lv.item(0) ? lv.item(1) : lv.item(0);
        const int result = lv.CompareItems(first, second, &failed);
        QVERIFY(!failed);
        // Just the sign is specified, so the result is reduced to -1, 0 or 1 before comparing.
        QCOMPARE(result > 0 ? 1 : (result < 0 ? -1 : 0), sign);
    }

    void decimalThatDoesNotConvertStopsTheSort()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("abc")}});
        lv.ztSortReal = QStringLiteral("1");
        lv.ztSort(1, true);
        // The rows keep the order they were added in. Had "abc" counted as 0 or -1, it would have
        // sorted before 2 and put "a" first.
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    }

    void headerClicks()
    {
        TztListView lv;
        // The values of A and B order the rows differently from the order they are added in, so a
        // click that does not sort is noticed.
        fill(lv, {{QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("z")},
                  {QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("x")},
                  {QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("y")}});
        // -1 means no column has been clicked yet, so the first click on any column is not taken
        // as a repeat and leaves the direction alone.
        QCOMPARE(lv.LastColumnClicked, -1);
        QVERIFY(!lv.CurrentSortAscending);

        // The first click sorts by the clicked column in the stored direction (descending).
        Q_EMIT lv.header()->sectionClicked(1);
        QCOMPARE(lv.LastColumnClicked, 1);
        // Column A descending is 3, 2, 1, which belongs to c, a, b.
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(lv.header()->sortIndicatorSection(), 1);
        QCOMPARE(lv.header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(lv.settingsChanged());

        // The same column again reverses.
        Q_EMIT lv.header()->sectionClicked(1);
        QVERIFY(lv.CurrentSortAscending);
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));

        // Another column keeps the direction; the arrow moves.
        Q_EMIT lv.header()->sectionClicked(2);
        QVERIFY(lv.CurrentSortAscending);
        // Column B ascending is x, y, z. The captions happen to match those after the first click,
        // so the checks of the direction and the arrow tell the two states apart.
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(lv.header()->sortIndicatorSection(), 2);
        QCOMPARE(lv.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void allTagsZeroSortByCaption()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}});
        // A click is translated through the tag of the clicked column; with all tags 0 a click on
        // any column sorts by the caption.
        for (int c = 0; c < lv.ztColumnCount(); ++c)
            lv.setColumnTag(c, 0);
        // Starts from ascending, the opposite of the default, so that the reversal by the click
        // shows.
        lv.CurrentSortAscending = true;
        Q_EMIT lv.header()->sectionClicked(2);
        QCOMPARE(lv.LastColumnClicked, 0);
        // Column 0 counts as the current one, so the click reverses the stored direction.
        QVERIFY(!lv.CurrentSortAscending);
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(lv.header()->sortIndicatorSection(), 0);
        // Gives the columns their own index as tag again, which ends the redirection to the
        // caption.
        lv.CopyTags();
        QCOMPARE(lv.columnTag(2), 2);
    }

    void typeAhead()
    {
        TztListView lv;
        // Rows 0 and 3 share a first letter, so repeated presses have somewhere to go; the last
        // row has an empty caption, which the search must pass over.
        fill(lv, {{QStringLiteral("Maier")},
                  {QStringLiteral("Neumann")},
                  {QStringLiteral("Übel")},
                  {QStringLiteral("Meyer")},
                  {QStringLiteral("")}});
        lv.show();
        QTest::keyClick(&lv, Qt::Key_M, Qt::NoModifier);
        QCOMPARE(selectedRows(lv), QList<int>{0});
        // Quick presses are not collected into a prefix: no caption begins with "mm", yet the
        // second press moves on from row 0 to the next M in row 3.
        QTest::keyClicks(&lv, QStringLiteral("m"));
        QCOMPARE(selectedRows(lv), QList<int>{3});
        QTest::keyClicks(&lv, QStringLiteral("m"));
        QCOMPARE(selectedRows(lv), QList<int>{3}); // no wrap-around
        // The event has no usable key code, just the text "ü", so the row must be found through
        // the text. It matches the capital of "Übel": unlike the compare rule, type-ahead does
        // fold umlauts.
        QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ü"));
        QApplication::sendEvent(&lv, &umlaut);
        QCOMPARE(selectedRows(lv), QList<int>{2});
        QTest::keyClicks(&lv, QStringLiteral("N"));
        // Row 1 lies above the selected row 2, so a new letter searches from the top and not from
        // the selection.
        QCOMPARE(selectedRows(lv), QList<int>{1});
        QTest::keyClicks(&lv, QStringLiteral("7,"));
        QCOMPARE(selectedRows(lv), QList<int>{1}); // swallowed
        QTest::keyClicks(&lv, QStringLiteral("m"));
        QCOMPARE(selectedRows(lv), QList<int>{0}); // another key restarted the search
    }

    void deleteSelected_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("remaining");
        // Row index after the deletion, with -1 standing for no selection.
        QTest::addColumn<int>("selectedAfter");
        // Row 2 was the first one removed; the item that moves up into its place, caption "3",
        // becomes selected.
        QTest::newRow("two in the middle") << QList<int>{2, 5} << 6 << 2;
        // Index 6 no longer exists among six rows, so the selection falls back to the last one, 5.
        QTest::newRow("the last rows") << QList<int>{6, 7} << 6 << 5;
        // Nothing is deleted, but the call still leaves row 0 selected.
        QTest::newRow("nothing selected") << QList<int>{} << 8 << 0;
        QTest::newRow("everything") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 0 << -1;
    }

    void deleteSelected()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, remaining);
        QFETCH(int, selectedAfter);
        TztListView lv;
        lv.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Captions equal the original row indexes, so the captions that remain tell which rows
        // were deleted.
        QList<QStringList> rows;
        for (int i = 0; i < 8; ++i)
            rows << QStringList{QString::number(i)};
        fill(lv, rows);
        for (int i : selected)
            lv.item(i)->setSelected(true);
        lv.ztDeleteSelected();
        QCOMPARE(lv.count(), remaining);
        QCOMPARE(selectedRows(lv), selectedAfter < 0 ? QList<int>{} : QList<int>{selectedAfter});
        if (selected == QList<int>{2, 5})
            QCOMPARE(captions(lv).join(u','), QStringLiteral("0,1,3,4,6,7"));
    }

    void locate()
    {
        // In ztLocate column 0 is the first sub-item and -1 the caption. The third argument true
        // asks for the whole text, false for a beginning without regard to case; the fourth true
        // finds the row without selecting it.
        TztListView lv;
        lv.setSelectionMode(QAbstractItemView::ExtendedSelection);
        fill(lv, {{QStringLiteral("Alpha"), QStringLiteral("K-1")},
                  {QStringLiteral("Beta"), QStringLiteral("k-2")},
                  {QStringLiteral("Gamma"), QStringLiteral("K-2")}});
        lv.item(0)->setSelected(true);
        QCOMPARE(lv.ztLocate(0, QString(), true, true), nullptr);
        QCOMPARE(selectedRows(lv), QList<int>{0}); // empty text changes nothing

        QCOMPARE(lv.ztLocate(0, QStringLiteral("K-2"), true, false), lv.item(2)); // exact: case counts
        // The row found replaces the earlier selection of row 0.
        QCOMPARE(selectedRows(lv), QList<int>{2});
        // All three rows match "k-" when case is ignored. A search from the top would return row
        // 0, so the result shows that the selected row is tried first.
        QCOMPARE(lv.ztLocate(0, QStringLiteral("k-"), false, true), lv.item(2)); // the selected one matches
        QCOMPARE(lv.ztLocate(-1, QStringLiteral("ALP"), false, true), lv.item(0));
        // The earlier selection of row 2 is gone too, although the row found was not selected.
        QCOMPARE(selectedRows(lv), QList<int>{}); // found but not selected
        QCOMPARE(lv.ztLocate(-1, QStringLiteral("Delta"), true, true), nullptr);
        QCOMPARE(selectedRows(lv), QList<int>{});
    }

    void hiddenSubItemsAndIds()
    {
        TztListView lv;
        // Five texts for three columns: the two extra ones get hidden columns of their own.
        // Counted as sub-items, x is 0, y is 1, HASH is 2 and it's is 3.
        fill(lv, {{QStringLiteral("a.dll"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("HASH"),
                   QStringLiteral("it's")}});
        QCOMPARE(lv.columnCount(), 5);
        QVERIFY(lv.isColumnHidden(3) && lv.isColumnHidden(4));
        QCOMPARE(lv.ztGetColumnID(0), 2);
        QCOMPARE(lv.ztGetID(0, 0), QStringLiteral("it's"));
        // The quote inside the text is doubled and the whole put in quotes, the form of an SQL
        // string literal.
        QCOMPARE(lv.ztGetIDQuoted(0, 0), QStringLiteral("'it''s'"));
        // The first argument is an offset among the hidden sub-items: 0 gives the last one here,
        // -1 the one before it.
        QCOMPARE(lv.ztGetID(-1, 0), QStringLiteral("HASH"));
        // Row -1 stands for the selected row, and without one the result is empty.
        QCOMPARE(lv.ztGetID(0, -1), QString()); // nothing selected
    }

    // --- filled from a table ----------------------------------------------------------------------

    // The shown fields become the columns; a filter keeps the records whose shown texts, joined
    // without separator, contain it; the key follows as a hidden sub-item and the current record's
    // item is selected; the zero date shows empty.
    void dataToListWithFilterAndKey()
    {
        MemTable table;
        QList<FieldDef> fields{{QStringLiteral("Name")},
                               {QStringLiteral("Ort")},
                               {QStringLiteral("Betrag"), FieldType::Float},
                               {QStringLiteral("Datum"), FieldType::DateTime},
                               {QStringLiteral("ID"), FieldType::Integer}};
        // The comma and dot in the mask are placeholders for the locale's signs, so 1234.5 shows
        // as "1.234,50".
        fields[2].displayFormat = QStringLiteral("#,##0.00");
        fields[3].displayFormat = QStringLiteral("dd.mm.yyyy");
        fields[4].tag = 0; // the key, not shown
        table.setFields(fields);
        // 30 December 1899 is the zero date that the list must show as empty.
        const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
        table.appendRow(
            {QStringLiteral("xa"), QStringLiteral("by"), 1234.5, QDateTime(QDate(2024, 3, 1), QTime()), 7});
        table.appendRow({QStringLiteral("ab"), QStringLiteral("zz"), 2.0, zero, 8});
        table.appendRow({QStringLiteral("q"), QStringLiteral("r"), 3.0, zero, 9});
        table.open();
        table.next(); // the current record: ID 8

        TztListView lv;
        // The filter "AB" ignores case. It keeps "xa" because "xa" and "by" join to "xaby", and
        // "ab" directly; "q" and "r" do not contain it.
        lv.vtDataToList(table, nullptr, QStringLiteral("ID"), QStringLiteral("AB"));
        // The hidden key is not counted among the columns.
        QCOMPARE(lv.ztColumnCount(), 4);
        QCOMPARE(lv.headerItem()->text(2), QStringLiteral("Betrag"));
        QCOMPARE(Qt::Alignment(lv.headerItem()->textAlignment(2)) & Qt::AlignHorizontal_Mask,
                 Qt::Alignment(Qt::AlignRight));
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("xa"), QStringLiteral("ab")}));
        QCOMPARE(TztListView::subItem(lv.item(0), 1), QStringLiteral("1.234,50"));
        QCOMPARE(TztListView::subItem(lv.item(0), 2), QStringLiteral("01.03.2024"));
        QCOMPARE(TztListView::subItem(lv.item(1), 2), QString()); // the zero date
        // The current record has ID 8 and is the second of the two rows kept.
        QCOMPARE(selectedRows(lv), QList<int>{1});
        QCOMPARE(lv.DataToListGetID(table), QStringLiteral("8"));
        QCOMPARE(lv.DataToListGetIDByIndex(table, 1), QStringLiteral("8"));
        QCOMPARE(lv.DataToListGetIDByIndex(table, 0), QString()); // not selected

        // Without a filter every record; the columns stay as they are.
        lv.vtDataToList(table, nullptr, QStringLiteral("ID"), QString());
        // Three and not five: the rows of the first fill are replaced, not added to.
        QCOMPARE(lv.count(), 3);
        QCOMPARE(lv.ztColumnCount(), 4);

        // The selected item follows its record.
        table.first();
        table.next();
        // Changes just the table; the list shows the new name after DataToListUpdate. The record
        // is the one with ID 8, whose item is still selected from the fill.
        table.setValue(QStringLiteral("Name"), QStringLiteral("neu"));
        lv.DataToListUpdate(table, nullptr, QStringLiteral("ID"), QString());
        QCOMPARE(lv.selectedItem()->text(0), QStringLiteral("neu"));
    }

    // --- column settings --------------------------------------------------------------------------

    // Order, widths (over 1000 stored as 1000), sort column and direction come back in a new list
    // of the same name, at the same screen width.
    void columnSettingsRoundTrip()
    {
        {
            TztListView lv;
            threeColumns(lv);
            // The name is set before the layout is changed, so the changes below are stored under
            // it when the list is destroyed.
            lv.setRegName(QStringLiteral("roundtrip"));
            lv.header()->moveSection(2, 0); // B, Name, A
            lv.setColumnWidth(0, 1500);
            lv.setColumnWidth(1, 80);
            lv.ztSort(1, false);
            QVERIFY(lv.settingsChanged());
        } // stored when the list goes
        TztListView lv;
        threeColumns(lv);
        // Widths are stored by logical column, not as displayed: Name comes first with 1500 cut to
        // 1000, then A and B, although B is shown leftmost.
        QCOMPARE(platform::registryReadString(listKey(QStringLiteral("roundtrip")), atWidth(lv, "_Size")),
                 std::optional<std::string>("1000,80,60"));
        // Creating the columns loads nothing; the stored layout comes in with setRegName.
        QCOMPARE(lv.ComStrColumnOrder(), QStringLiteral("0,1,2"));
        lv.setRegName(QStringLiteral("roundtrip"));
        // Names the logical columns from left to right: B (2), Name (0), A (1).
        QCOMPARE(lv.ComStrColumnOrder(), QStringLiteral("2,0,1"));
        QCOMPARE(widths(lv), (QList<int>{1000, 80, 60}));
        QCOMPARE(lv.LastColumnClicked, 1);
        QCOMPARE(lv.CurrentSortAscending, false);
        QCOMPARE(lv.ComStrColumnSize(), QStringLiteral("1000,80,60"));
    }

    // A layout kept for another screen width is not applied.
    void otherScreenWidthIgnored()
    {
        // This list is needed just to learn the screen width before any values are stored.
        TztListView probe;
        const int width = probe.screen()->geometry().width();
        // Picks a width that is sure to differ from this screen's, whichever it is.
        const std::string other = std::to_string(width == 1920 ? 1280 : 1920);
        platform::registryWriteString(listKey(QStringLiteral("screens")), other + "_Size", "10,20,30");
        platform::registryWriteString(listKey(QStringLiteral("screens")), other + "_Order", "2,1,0");
        TztListView lv;
        threeColumns(lv);
        lv.setRegName(QStringLiteral("screens"));
        QCOMPARE(widths(lv), (QList<int>{100, 60, 60}));
        QCOMPARE(lv.ComStrColumnOrder(), QStringLiteral("0,1,2"));
    }

    // A stored value that does not fit the list is ignored, not applied in part; the others apply.
    void badStoredSettingIgnored_data()
    {
        // An empty order or size means that no such value is written, so the list keeps its
        // initial one.
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("expectOrder");
        QTest::addColumn<QList<int>>("expectWidths");
        const QList<int> initial{100, 60, 60};
        // Order and widths are judged separately: two entries cannot order three columns, but the
        // three widths still apply.
        QTest::newRow("order too short") << "1,0"
                                         << "70,71,72"
                                         << "0,1,2" << QList<int>{70, 71, 72};
        QTest::newRow("order too long") << "0,1,2,3"
                                        << ""
                                        << "0,1,2" << initial;
        // Three entries are not enough; they must name each column once, and here column 2 is
        // missing.
        QTest::newRow("order repeats a column") << "1,1,0"
                                                << ""
                                                << "0,1,2" << initial;
        QTest::newRow("order not numbers") << "a,b,c"
                                           << ""
                                           << "0,1,2" << initial;
        QTest::newRow("widths one too many") << "2,1,0"
                                             << "70,71,72,73"
                                             << "2,1,0" << initial;
        // Storing cuts a width to 1000, but loading does not: 1500 makes the whole value invalid,
        // so 70 and 72 are not applied either.
        QTest::newRow("width over 1000") << ""
                                         << "70,1500,72"
                                         << "0,1,2" << initial;
        QTest::newRow("widths garbage") << ""
                                        << "70,x,72"
                                        << "0,1,2" << initial;
        QTest::newRow("negative width") << ""
                                        << "70,-5,72"
                                        << "0,1,2" << initial;
    }
    void badStoredSettingIgnored()
    {
        QFETCH(QString, order);
        QFETCH(QString, size);
        TztListView lv;
        // The columns must exist before the name is set, because the stored values are checked
        // against them.
        threeColumns(lv);
        const std::string key = listKey(QStringLiteral("bad"));
        if (!order.isEmpty())
            platform::registryWriteString(key, atWidth(lv, "_Order"), order.toStdString());
        if (!size.isEmpty())
            platform::registryWriteString(key, atWidth(lv, "_Size"), size.toStdString());
        // Written for each data row; the list has columns 0 to 2, so LastColumnClicked must stay
        // at -1.
        platform::registryWriteDword(key, atWidth(lv, "_LastColumn"), 7); // no such column
        // This call reads the registry, so the values have to be written before it.
        lv.setRegName(QStringLiteral("bad"));
        QTEST(lv.ComStrColumnOrder(), "expectOrder");
        QTEST(widths(lv), "expectWidths");
        QCOMPARE(lv.LastColumnClicked, -1);
        // Loading counts as done even when stored values were refused.
        QVERIFY(lv.SettingsLoaded());
    }

    // --- footer -----------------------------------------------------------------------------------

    // Sums under the integer and decimal columns (German number signs), a cell that does not convert
    // counting as -1; the sums follow the rows once a burst of changes is over.
    void footerSums()
    {
        TztListView lv;
        lv.addColumn(QStringLiteral("Datei"), 100);
        lv.addColumn(QStringLiteral("Anzahl"), 60, Qt::AlignRight);
        lv.addColumn(QStringLiteral("Betrag"), 80, Qt::AlignRight);
        // The fields that choose the compare rule also choose the columns the footer adds up, here
        // 1 and 2.
        lv.ztSortInteger = QStringLiteral("1");
        lv.ztSortReal = QStringLiteral("2");
        lv.addItem(QStringLiteral("a"), {QStringLiteral("3"), QStringLiteral("1.234,50")});
        lv.addItem(QStringLiteral("b"), {QStringLiteral("4"), QStringLiteral("0,25")});
        // Supplies one unconvertible cell for each sum: an empty integer and a text that is no
        // decimal.
        lv.addItem(QStringLiteral("c"), {QString(), QStringLiteral("n/a")});
        TztListviewFooter *footer = lv.CreateListviewFooter();
        lv.resize(400, 200);
        lv.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lv));
        QCOMPARE(footer->sectionCount(), 3);
        QCOMPARE(footer->section(0).text, QString());
        // The default mask shows two decimals even for the integer column.
        QCOMPARE(footer->section(1).text, QStringLiteral("6,00"));     // 3 + 4 - 1
        QCOMPARE(footer->section(2).text, QStringLiteral("1.233,75")); // 1234.5 + 0.25 - 1
        QCOMPARE(footer->section(1).width, 60);
        QCOMPARE(footer->section(2).alignment, Qt::Alignment(Qt::AlignRight));
        // The footer must sit below the rows and not cover them.
        QVERIFY(footer->geometry().top() > lv.viewport()->geometry().bottom());

        // Whole numbers from now on, but the texts already shown stay until the sums are next
        // worked out.
        footer->DefaultMaskNumbers = QStringLiteral("0");
        lv.BeginUpdate();
        lv.addItem(QStringLiteral("d"), {QStringLiteral("10"), QStringLiteral("1")});
        lv.EndUpdate();
        QCOMPARE(footer->section(1).text, QStringLiteral("6,00")); // not yet: the burst may go on
        // Polls until the delayed update has run: 6 + 10 = 16, now without decimals.
        QTRY_COMPARE(footer->section(1).text, QStringLiteral("16"));
        // 1233.75 + 1 = 1234.75, which the mask rounds to 1235.
        QCOMPARE(footer->section(2).text, QStringLiteral("1235"));
    }
};

// Supplies main with a QApplication, which widgets need. The moc file comes last because the class
// with Q_OBJECT is defined in this source file and must be known before the generated code.
QTEST_MAIN(TstListView)
#include "tst_listview.moc"
