// The shared controls: the page container, the grid panel's rows, the colour button's hover colour,
// the contrast colour rule, the search strip, the look values at higher dots per inch, and the icon
// library's numbers, standard actions, folder icons and popup menus.
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TfIcons.h"
#include "ui/UiUtils.h"

#include <QAction>
#include <QMenu>

#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QAbstractButton>
#include <QMessageBox>

#include <algorithm>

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
        QCOMPARE(ScaleToDpiAt(96, kHeaderHeight), 38);
        QCOMPARE(ScaleToDpiAt(144, kHeaderHeight), 57);
        QCOMPARE(ScaleToDpiAt(144, kStripHeight), 51);
        QCOMPARE(ScaleToDpiAt(120, kStripHeight), 43);
    }

    // Every icon number and folder index draws something (the neutral icon where the set has no
    // counterpart), never an empty square; the numbers the windows use stay where they are.
    void iconNumbersNeverEmpty()
    {
        const auto drawn = [](const QPixmap &pixmap) {
            const QImage image = pixmap.toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0)
                        return true;
            return false;
        };
        for (int index = -1; index < 205; ++index)
            QVERIFY2(drawn(TfIcons::Icon(index, Qt::black, 16)), qPrintable(QString::number(index)));
        TfIcons icons;
        for (int folder = 0; folder < icons.folderIconTotal(); ++folder)
            QVERIFY2(drawn(TfIcons::FolderIcon(folder, Qt::black, 16)), qPrintable(QString::number(folder)));
        QVERIFY(TfIcons::Icon(69, Qt::black, 16).toImage() != TfIcons::Icon(75, Qt::black, 16).toImage());
        QCOMPARE(TfIcons::Icon(999, Qt::black, 16).toImage(), TfIcons::Icon(-1, Qt::black, 16).toImage());
        // White for dark backgrounds: the same shape in another colour.
        QCOMPARE(TfIcons::Icon(6, Qt::white, 16).toImage().pixelColor(8, 1).alpha() > 0,
                 TfIcons::Icon(6, Qt::black, 16).toImage().pixelColor(8, 1).alpha() > 0);
        QCOMPARE(TfIcons::IconSuffix(QColor(30, 30, 30)), QStringLiteral("_white"));
        QCOMPARE(TfIcons::IconSuffix(Qt::white), QStringLiteral("_dark"));
    }

    // The standard actions carry their numbers from the start; the eight folder copies follow the
    // plain folder icons and show the icons they copy.
    void standardActionsAndFolders()
    {
        TfIcons icons;
        QCOMPARE(icons.alIcons().size(), 69);
        QCOMPARE(icons.standardAction(QStringLiteral("aiTrash"))->property("imageIndex").toInt(), 35);
        QCOMPARE(icons.standardAction(QStringLiteral("ai20DocReject"))->property("imageIndex").toInt(), 89);
        QCOMPARE(icons.standardAction(QStringLiteral("aiMailOutlook"))->property("imageIndex").toInt(), 167);
        QCOMPARE(TfIcons::StandardImageIndex(QStringLiteral("ACTFILTER")), 11);
        QCOMPARE(TfIcons::StandardImageIndex(QStringLiteral("actIgnore")), -1);
        QCOMPARE(icons.IconFolderPlannerBlue, 52);
        QCOMPARE(icons.IconFolderCalendar, 59);
        QCOMPARE(icons.folderIconTotal(), 60);
        QCOMPARE(TfIcons::FolderIcon(icons.IconFolderPlannerRed, Qt::black, 16).toImage(),
                 TfIcons::Icon(TfIcons::icon20PlannerRed, Qt::black, 16).toImage());

        QAction filter;
        filter.setObjectName(QStringLiteral("actFilter"));
        QAction unrelated;
        unrelated.setObjectName(QStringLiteral("actSomething"));
        icons.SetForm({&filter, &unrelated}, nullptr, nullptr, nullptr);
        QVERIFY(!filter.icon().isNull());
        QCOMPARE(filter.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(unrelated.icon().isNull());
    }

    // A popup's actions get their icons, also those added later; a second call changes nothing and
    // a menu whose Tag was set already gets none.
    void popupIcons()
    {
        QMenu menu;
        QAction *filter = menu.addAction(QStringLiteral("Filter"));
        filter->setObjectName(QStringLiteral("actFilter"));
        QAction *plain = menu.addAction(QStringLiteral("Plain"));
        TfIcons::SetPopup(&menu);
        QVERIFY(!filter->icon().isNull());
        QVERIFY(plain->icon().isNull());
        QCOMPARE(menu.property("Tag").toInt(), 1);
        QAction *later = new QAction(QStringLiteral("Ignore"), &menu);
        later->setProperty("imageIndex", 50);
        menu.addAction(later);
        QVERIFY(!later->icon().isNull());
        const qsizetype children = menu.children().size();
        TfIcons::SetPopup(&menu); // nothing more is attached the second time
        QCOMPARE(menu.children().size(), children);
        QCOMPARE(menu.property("Tag").toInt(), 1);

        QMenu tagged;
        tagged.setProperty("Tag", 5);
        QAction *taggedFilter = tagged.addAction(QStringLiteral("Filter"));
        taggedFilter->setObjectName(QStringLiteral("actFilter"));
        TfIcons::SetPopup(&tagged);
        QVERIFY(taggedFilter->icon().isNull());
        TfIcons::SetPopup(nullptr);
    }

    // File-type icons are made once per extension, whatever its case.
    void fileIcons()
    {
        TztFileIcons files;
        const int pdf = files.CheckIcon(QStringLiteral(".PDF"));
        QVERIFY(pdf >= 0);
        QCOMPARE(files.CheckIcon(QStringLiteral(".txt")), pdf + 1);
        QCOMPARE(files.CheckIcon(QStringLiteral(".pdf")), pdf);
        QCOMPARE(files.icons().size(), 2);
        QVERIFY(!files.GetIcon(QStringLiteral("folder")).isNull());
        QCOMPARE(files.CheckIcon(QStringLiteral("event1")), -1);
        QCOMPARE(files.CheckIcon(QStringLiteral(".url")), files.CheckIcon(QStringLiteral(".htm")));
    }

    // The menu tree's rows take the item height; a label too narrow for its text ends in an
    // ellipsis; the navigator shows seven buttons with icons at the panel's top right; an inline
    // header keeps its strip height.
    void smallControls()
    {
        TTreeViewEx tree;
        new QTreeWidgetItem(&tree, QStringList{QStringLiteral("SQL-Server")});
        tree.setItemHeight(31);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCOMPARE(tree.visualItemRect(tree.topLevelItem(0)).height(), 31);

        TztLabel label(QStringLiteral("Update service time-out and more text than fits"));
        label.resize(80, 20);
        QCOMPARE(label.minimumSizeHint().width(), 0);
        label.setAutoSize(true);
        QVERIFY(label.minimumSizeHint().width() > 80);

        QFrame panel;
        panel.resize(400, 40);
        TztNavigator navigator(&panel);
        for (int b = 0; b < 7; ++b)
            QVERIFY(!navigator.button(TztNavigator::Button(b))->icon().isNull());
        navigator.SetOutline(&panel);
        QCOMPARE(navigator.geometry().right() + 1, 400 - panel.frameWidth() - 4);
        // An image list gives the glyphs by kind and 24 pixels per button; one too short is refused.
        QList<QIcon> images;
        for (int i = 0; i < 8; ++i) {
            QPixmap p(16, 16);
            p.fill(QColor::fromHsv(i * 40, 200, 200));
            images << QIcon(p);
        }
        navigator.setImageList(images);
        QVERIFY(navigator.hasImageList());
        QCOMPARE(navigator.width(), 7 * ScaleToDpi(24));
        QCOMPARE(navigator.button(TztNavigator::Button::Prior)->icon().cacheKey(), images.at(5).cacheKey());
        QCOMPARE(navigator.button(TztNavigator::Button::Refresh)->icon().cacheKey(), images.at(3).cacheKey());
        MessageBoxes::setTestMode(true);
        navigator.setObjectName(QStringLiteral("navRecords"));
        navigator.setImageList(images.mid(0, 6));
        QCOMPARE(MessageBoxes::recorded(),
                 QStringList{QStringLiteral("navRecords error: the image list has no image 6")});
        QCOMPARE(navigator.button(TztNavigator::Button::Delete)->icon().cacheKey(), images.at(7).cacheKey());
        MessageBoxes::setTestMode(false);

        QSignalSpy clicks(&navigator, &TztNavigator::clicked);
        navigator.button(TztNavigator::Button::Post)->click();
        QCOMPARE(clicks.count(), 1);

        TztHeader21Inline header;
        header.setTitle(QStringLiteral("Einstellungen"));
        QCOMPARE(header.Title(), QStringLiteral("Einstellungen"));
        QCOMPARE(header.height(), LookScaled(&header, kStripHeight));
    }

    // Each kind of question has its buttons; Enter gives the safe answer where one is safer, and
    // Escape the one that stops or keeps things as they are.
    void questionButtons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("enter");
        QTest::addColumn<int>("enterAnswer");
        QTest::addColumn<int>("escapeAnswer");
        using Q = EngineHost::Question;
        using A = EngineHost::Answer;
        QTest::newRow("a plain question") << int(Q::Other) << QStringList{QStringLiteral("Yes"), QStringLiteral("No")}
                                          << QStringLiteral("No") << int(A::No) << int(A::No);
        QTest::newRow("client update on an outdated database")
            << int(Q::ClientUpdateWhilePending) << QStringList{QStringLiteral("Yes"), QStringLiteral("No")}
            << QStringLiteral("No") << int(A::Cancel) << int(A::Cancel);
        QTest::newRow("umlauts") << int(Q::UmlautUpdate) << QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}
                                 << QStringLiteral("OK") << int(A::Ok) << int(A::Cancel);
    }
    void questionButtons()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, buttons);
        QFETCH(QString, enter);
        QFETCH(int, enterAnswer);
        QFETCH(int, escapeAnswer);
        MessageBoxes::setTestMode(false);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QStringList shown;
            QString byDefault;
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                for (QAbstractButton *button : box->buttons())
                    shown << button->text().remove(u'&');
                if (box->defaultButton())
                    byDefault = box->defaultButton()->text().remove(u'&');
                QTest::keyClick(box, key);
            });
            const EngineHost::Answer answer =
                MessageBoxes::ask(nullptr, EngineHost::Question(kind), QStringLiteral("Go on?"));
            std::sort(shown.begin(), shown.end());
            QStringList expected = buttons;
            std::sort(expected.begin(), expected.end());
            QCOMPARE(shown, expected);
            QCOMPARE(byDefault, enter);
            QCOMPARE(int(answer), key == Qt::Key_Return ? enterAnswer : escapeAnswer);
        }
    }
};

QTEST_MAIN(TstControls)
#include "tst_controls.moc"
