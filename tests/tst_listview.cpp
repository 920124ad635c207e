// The list control: the typed compare rule, header clicks, type-ahead, deleting the selection and
// locating a row.
#include "ui/TztListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

class TstListView : public QObject
{
    Q_OBJECT

    // A list with a caption column and two value columns, filled with the rows.
    static void fill(TztListView &lv, const QList<QStringList> &rows)
    {
        lv.addColumn(QStringLiteral("Name"), 100);
        lv.addColumn(QStringLiteral("A"), 60);
        lv.addColumn(QStringLiteral("B"), 60);
        for (const QStringList &r : rows)
            lv.addItem(r.value(0), r.mid(1));
    }

    static QStringList captions(const TztListView &lv)
    {
        QStringList result;
        for (int i = 0; i < lv.count(); ++i)
            result << lv.item(i)->text(0);
        return result;
    }

    static QList<int> selectedRows(const TztListView &lv)
    {
        QList<int> rows;
        for (int i = 0; i < lv.count(); ++i)
            if (lv.item(i)->isSelected())
                rows << i;
        return rows;
    }

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void compareRule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<int>("sign");

        QTest::newRow("text folds ASCII") << "text" << true << "apple"
                                          << "APPLE" << 0;
        QTest::newRow("text ordinal") << "text" << true << "B"
                                      << "a" << 1;
        QTest::newRow("text umlauts are not folded") << "text" << true << "Ä"
                                                     << "ä" << -1;
        QTest::newRow("text descending") << "text" << false << "a"
                                         << "b" << 1;
        QTest::newRow("integer") << "integer" << true << "10"
                                 << "9" << 1;
        QTest::newRow("integer not a number counts 0") << "integer" << true << "x"
                                                       << "-1" << 1;
        QTest::newRow("integer descending") << "integer" << false << "10"
                                            << "9" << -1;
        QTest::newRow("decimal thousands") << "decimal" << true << "1.000,5"
                                           << "999,9" << 1;
        QTest::newRow("decimal equal") << "decimal" << true << "2,50"
                                       << "2,5" << 0;
        QTest::newRow("decimal small difference") << "decimal" << true << "2,1"
                                                  << "2,2" << -1;
        QTest::newRow("date") << "date" << true << "02.03.24 10:00"
                              << "01.03.24 23:00" << 1;
        QTest::newRow("date descending") << "date" << false << "02.03.24 10:00"
                                         << "01.03.24 23:00" << -1;
        QTest::newRow("state image") << "icon" << true << "2"
                                     << "1" << 1;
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
        fill(lv, {{text1, text1}, {text2, text2}});
        if (kind == QLatin1String("integer"))
            lv.ztSortInteger = QStringLiteral("1");
        else if (kind == QLatin1String("decimal"))
            lv.ztSortReal = QStringLiteral("1");
        else if (kind == QLatin1String("date"))
            lv.ztSortDate = QStringLiteral("1");
        else if (kind == QLatin1String("icon")) {
            lv.ztSortIcon = QStringLiteral("1");
            TztListView::setStateIndex(lv.item(0), text1.toInt());
            TztListView::setStateIndex(lv.item(1), text2.toInt());
        }
        lv.ztSort(1, ascending);
        bool failed = false;
        // The sort may have swapped the rows; compare the items by their texts.
        QTreeWidgetItem *first = lv.item(0)->text(0) == text1 ? lv.item(0) : lv.item(1);
        QTreeWidgetItem *second = first == lv.item(0) ? lv.item(1) : lv.item(0);
        const int result = lv.CompareItems(first, second, &failed);
        QVERIFY(!failed);
        QCOMPARE(result > 0 ? 1 : (result < 0 ? -1 : 0), sign);
    }

    void decimalThatDoesNotConvertStopsTheSort()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("abc")}});
        lv.ztSortReal = QStringLiteral("1");
        lv.ztSort(1, true);
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    }

    void headerClicks()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("z")},
                  {QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("x")},
                  {QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("y")}});
        QCOMPARE(lv.LastColumnClicked, -1);
        QVERIFY(!lv.CurrentSortAscending);

        // The first click sorts by the clicked column in the stored direction (descending).
        Q_EMIT lv.header()->sectionClicked(1);
        QCOMPARE(lv.LastColumnClicked, 1);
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
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(lv.header()->sortIndicatorSection(), 2);
        QCOMPARE(lv.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void allTagsZeroSortByCaption()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}});
        for (int c = 0; c < lv.ztColumnCount(); ++c)
            lv.setColumnTag(c, 0);
        lv.CurrentSortAscending = true;
        Q_EMIT lv.header()->sectionClicked(2);
        QCOMPARE(lv.LastColumnClicked, 0);
        // Column 0 counts as the current one, so the click reverses the stored direction.
        QVERIFY(!lv.CurrentSortAscending);
        QCOMPARE(captions(lv), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(lv.header()->sortIndicatorSection(), 0);
        lv.CopyTags();
        QCOMPARE(lv.columnTag(2), 2);
    }

    void typeAhead()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("Maier")},
                  {QStringLiteral("Neumann")},
                  {QStringLiteral("Übel")},
                  {QStringLiteral("Meyer")},
                  {QStringLiteral("")}});
        lv.show();
        QTest::keyClick(&lv, Qt::Key_M, Qt::NoModifier);
        QCOMPARE(selectedRows(lv), QList<int>{0});
        QTest::keyClicks(&lv, QStringLiteral("m"));
        QCOMPARE(selectedRows(lv), QList<int>{3});
        QTest::keyClicks(&lv, QStringLiteral("m"));
        QCOMPARE(selectedRows(lv), QList<int>{3}); // no wrap-around
        QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ü"));
        QApplication::sendEvent(&lv, &umlaut);
        QCOMPARE(selectedRows(lv), QList<int>{2});
        QTest::keyClicks(&lv, QStringLiteral("N"));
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
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("two in the middle") << QList<int>{2, 5} << 6 << 2;
        QTest::newRow("the last rows") << QList<int>{6, 7} << 6 << 5;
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
        TztListView lv;
        lv.setSelectionMode(QAbstractItemView::ExtendedSelection);
        fill(lv, {{QStringLiteral("Alpha"), QStringLiteral("K-1")},
                  {QStringLiteral("Beta"), QStringLiteral("k-2")},
                  {QStringLiteral("Gamma"), QStringLiteral("K-2")}});
        lv.item(0)->setSelected(true);
        QCOMPARE(lv.ztLocate(0, QString(), true, true), nullptr);
        QCOMPARE(selectedRows(lv), QList<int>{0}); // empty text changes nothing

        QCOMPARE(lv.ztLocate(0, QStringLiteral("K-2"), true, false), lv.item(2)); // exact: case counts
        QCOMPARE(selectedRows(lv), QList<int>{2});
        QCOMPARE(lv.ztLocate(0, QStringLiteral("k-"), false, true), lv.item(2)); // the selected one matches
        QCOMPARE(lv.ztLocate(-1, QStringLiteral("ALP"), false, true), lv.item(0));
        QCOMPARE(selectedRows(lv), QList<int>{}); // found but not selected
        QCOMPARE(lv.ztLocate(-1, QStringLiteral("Delta"), true, true), nullptr);
        QCOMPARE(selectedRows(lv), QList<int>{});
    }

    void hiddenSubItemsAndIds()
    {
        TztListView lv;
        fill(lv, {{QStringLiteral("a.dll"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("HASH"),
                   QStringLiteral("it's")}});
        QCOMPARE(lv.columnCount(), 5);
        QVERIFY(lv.isColumnHidden(3) && lv.isColumnHidden(4));
        QCOMPARE(lv.ztGetColumnID(0), 2);
        QCOMPARE(lv.ztGetID(0, 0), QStringLiteral("it's"));
        QCOMPARE(lv.ztGetIDQuoted(0, 0), QStringLiteral("'it''s'"));
        QCOMPARE(lv.ztGetID(-1, 0), QStringLiteral("HASH"));
        QCOMPARE(lv.ztGetID(0, -1), QString()); // nothing selected
    }
};

QTEST_MAIN(TstListView)
#include "tst_listview.moc"
