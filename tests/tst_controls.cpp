// The shared controls: the page container, the grid panel's rows, the colour button's hover colour,
// the contrast colour rule, the search strip and the look values at higher dots per inch.
#include "ui/Controls21.h"

#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class TstControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A hidden row keeps its height for when it is shown again; a row never sized gets 28.
    void gridPanelRows()
    {
        TztGridPanel grid;
        auto *a = new QLabel(QStringLiteral("a"));
        auto *b = new QLabel(QStringLiteral("b"));
        auto *c = new QLabel(QStringLiteral("c"));
        grid.addRow(40, {a});
        grid.addRow(0, {b});
        grid.addRow(30, {c});
        grid.show();
        QCOMPARE(grid.RowsVisible(), 2);
        QCOMPARE(grid.CalcHeight(), 20 + 40 + 30);

        QVERIFY(grid.ShowRow(0, false));
        QVERIFY(!a->isVisible());
        QCOMPARE(grid.rowValue(0), 0.0);
        QCOMPARE(grid.RowsVisible(), 1);
        QCOMPARE(grid.CalcHeight(), 20 + 30);
        QVERIFY(grid.ShowRow(0, false)); // hiding twice keeps the saved height
        QVERIFY(grid.ShowRow(0, true));
        QVERIFY(a->isVisible());
        QCOMPARE(grid.rowValue(0), 40.0);

        QVERIFY(grid.ShowRow(1, true));
        QCOMPARE(grid.rowValue(1), 28.0);
        QVERIFY(!grid.ShowRow(3, true));
        QVERIFY(!grid.ShowRow(-1, false));
        QVERIFY(grid.ShowColumn(7, false)); // outside the rows: no change

        QVERIFY(grid.ShowRow(2, false));
        grid.ProzentRecalc(); // two of three rows visible
        QCOMPARE(grid.rowValue(0), 50.0);
        QCOMPARE(grid.rowValue(1), 50.0);
        QCOMPARE(grid.rowValue(2), 0.0);
    }

    // A page of another container moves into the master; opening another tab page hides the one
    // before; opening it again only brings it to the front; simple panels are not made visible.
    void tabMasterPages()
    {
        QWidget window;
        auto *elsewhere = new QWidget(&window);
        auto *master = new Tzt21TabMaster(&window);
        master->setVisible(false);
        auto *first = new Tzt21TabPage(elsewhere);
        auto *second = new Tzt21TabPage(elsewhere);
        auto *panel = new QWidget(elsewhere);
        panel->setVisible(false);
        auto *simple = new TztSimplePanel21(elsewhere);
        simple->setVisible(false);
        window.show();

        master->OpenPage(first);
        QCOMPARE(first->parentWidget(), master);
        QVERIFY(first->isVisible());
        QVERIFY(master->isVisible());
        QCOMPARE(master->lastTabPage(), first);

        master->OpenPage(second);
        QCOMPARE(second->parentWidget(), master);
        QVERIFY(second->isVisible());
        QVERIFY(!first->isVisible());
        QCOMPARE(master->lastTabPage(), second);

        master->OpenPage(second);
        QVERIFY(second->isVisible());
        QCOMPARE(master->lastTabPage(), second);

        master->OpenPage(panel);
        QCOMPARE(panel->parentWidget(), master);
        QVERIFY(panel->isVisible());
        QVERIFY(second->isVisible()); // a plain panel does not close the tab page

        master->OpenPage(simple);
        QCOMPARE(simple->parentWidget(), master);
        QVERIFY(!simple->isVisible());
    }

    // The hover colour while the mouse is over the button; on leave the colour from before the
    // hover, even when the back colour was set meanwhile. The button is drawn in its back colour.
    void colourButtonHover()
    {
        TColorButton button(QStringLiteral("SQL prüfen"));
        button.resize(120, 25);
        button.setBackColor(QColor(200, 0, 0));
        button.setHoverColor(QColor(0, 0, 200));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave); // wherever the platform's pointer was
        QCOMPARE(button.grab().toImage().pixelColor(60, 3), QColor(200, 0, 0));

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(button.BackColor(), QColor(0, 0, 200));
        QCOMPARE(button.grab().toImage().pixelColor(60, 3), QColor(0, 0, 200));
        button.setBackColor(QColor(0, 200, 0)); // changed while the mouse is over it
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(button.BackColor(), QColor(200, 0, 0));

        // The orange frame of a button that is not pressed.
        QCOMPARE(button.grab().toImage().pixelColor(60, 0).rgb(), TColorButton::frameColour().rgb());
    }

    // Light window colours darken the panel by 30 of 240 luminance steps, dark ones lighten it.
    void contrastColour_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<bool>("light");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("light style") << QColor(255, 255, 255) << QColor(240, 240, 240) << true
                                     << QColor::fromHsl(0, 0,
                                                        qRound(qRound(240 * 240 / 255.0 - 30) * 255 / 240.0));
        QTest::newRow("dark style") << QColor(30, 30, 30) << QColor(45, 45, 45) << false
                                    << QColor::fromHsl(0, 0,
                                                       qRound(qRound(45 * 240 / 255.0 + 30) * 255 / 240.0));
        QTest::newRow("exactly at the line: light")
            << QColor(128, 128, 128) << QColor(128, 128, 128) << true
            << QColor::fromHsl(0, 0, qRound(qRound(128 * 240 / 255.0 - 30) * 255 / 240.0));
        QTest::newRow("just below: dark")
            << QColor(127, 128, 128) << QColor(128, 128, 128) << false
            << QColor::fromHsl(0, 0, qRound(qRound(128 * 240 / 255.0 + 30) * 255 / 240.0));
        QTest::newRow("white panel on dark stays white")
            << QColor(0, 0, 0) << QColor(255, 255, 255) << false << QColor(255, 255, 255);
    }
    void contrastColour()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, panel);
        QFETCH(QColor, expected);
        QTEST(IsLightWindowColour(window), "light");
        QCOMPARE(ContrastPanelColour(panel, window).rgb(), expected.rgb());
    }

    // The search box stays 8 pixels from the strip's right edge and vertically centred when the
    // window is resized, and keeps what was typed.
    void searchStripKeepsTheBoxRight()
    {
        QWidget window;
        auto *strip = new TztToolSearch21(&window);
        auto *box = new TztSearchBox21(strip);
        strip->resize(400, strip->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setText(QStringLiteral("tab"));
        strip->resize(600, strip->height());
        QCOMPARE(box->geometry().right() + 1, 600 - 8);
        QCOMPARE(box->y(), (strip->height() - box->height()) / 2);
        QCOMPARE(box->width(), 200);
        QCOMPARE(box->text(), QStringLiteral("tab"));
        QSignalSpy searches(box, &TztSearchBox21::invokeSearch);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(searches.count(), 1);
    }

    // The look values are for 96 dots per inch: at 144 the header is 57 pixels high, the strip 51.
    void lookValuesScale()
    {
        QCOMPARE(LookScaledAt(96, kHeaderHeight), 38);
        QCOMPARE(LookScaledAt(144, kHeaderHeight), 57);
        QCOMPARE(LookScaledAt(144, kStripHeight), 51);
        QCOMPARE(LookScaledAt(120, kStripHeight), 43);
    }
};

QTEST_MAIN(TstControls)
#include "tst_controls.moc"
