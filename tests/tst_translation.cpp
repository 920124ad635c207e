// Windows translated through the language files on the offscreen platform: the main and log windows
// with a small German file, checked by object name; every window of the program with the demo's
// language file, which must translate every text a window shows; a missing language file; controls
// bound to the settings file.
#include "TestFiles.h"
#include "WindowTestFolder.h"

#include "app/AppWindows.h"
#include "app/TfLog.h"
#include "app/TfMain.h"
#include "platform/Platform.h"
#include "review/TfSQLShow.h"
#include "review/TfUpdateError.h"
#include "review/TfUpdateInfo.h"
#include "review/TfWorkstations.h"
#include "settings/TregHandler.h"
#include "setup/TfInfo.h"
#include "setup/TfSetup.h"
#include "ui/ActionButton.h"
#include "ui/FormLanguage.h"
#include "ui/MessageBoxes.h"
#include "ui/RegControls.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "ui/WindowSettings.h"
#include "util/AppPaths.h"
#include "util/IniFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// Every text a window shows of its own design (no data: no memo, no list rows, no status line, no
// note of what a check found).
QStringList shownTexts(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    for (QObject *o : window->findChildren<QObject *>()) {
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isHidden() && w != window)
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(o))
            texts << b->text();
        else if (auto *l = qobject_cast<QLabel *>(o);
                 l && !QStringList{QStringLiteral("sb_simple"), QStringLiteral("lbServerState"),
                                   QStringLiteral("lbClientState")}
                           .contains(l->objectName()))
            texts << l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(o))
            texts << g->title();
        else if (auto *t = qobject_cast<QTabWidget *>(o))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
        if (auto *list = qobject_cast<QTreeWidget *>(o)) {
            if (!list->isHeaderHidden())
                for (int c = 0; c < list->columnCount(); ++c)
                    texts << list->headerItem()->text(c);
            // A tree caption and what a check found ("SQL-Server - nicht geprüft"), each translated.
            if (list->objectName() == QLatin1String("tvMen"))
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    texts << list->topLevelItem(i)->text(0).split(QStringLiteral(" - "));
        }
        if (auto *bar = qobject_cast<QMenuBar *>(o))
            for (const QAction *a : bar->actions())
                texts << a->text();
        if (auto *action = qobject_cast<QAction *>(o); action && !action->associatedObjects().isEmpty())
            texts << action->text();
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TstTranslation : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowTestFolder> FDir;
    QString neb(const QString &name = QString()) const { return FDir->neb(name); }

    TfMain *start(const QStringList &params = {})
    {
        CreateAppWindows(params);
        fMain->show();
        if (!QTest::qWaitFor([] { return fMain->startedUp(); }, 60000))
            qWarning("the window's start-up did not end");
        fMain->tmrStart.stop(); // no start check: no service here
        // The folder has no INI file: the window says so once, last of what it says at start.
        const QStringList said = MessageBoxes::recorded();
        if (said.isEmpty() || !said.last().startsWith(QStringLiteral("No INI file in ")))
            qWarning("the missing INI file was not said: %s", qPrintable(said.join(u'|')));
        FSaidBeforeIni = said.mid(0, said.size() - 1);
        MessageBoxes::clearRecorded();
        return fMain;
    }
    QStringList FSaidBeforeIni; // what the window said at start before the missing INI file

    // Opens a modal window of the main window and closes it at once.
    static void openAndClose(QDialog *dialog, const std::function<void()> &open)
    {
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
        open();
    }

private Q_SLOTS:
    void init() { FDir = std::make_unique<WindowTestFolder>(); }
    void cleanup()
    {
        DestroyAppWindows();
        FDir.reset();
    }

    void mainAndLogWindows()
    {
        writeFile(neb(QStringLiteral("ger.lng")),
                  "[Title]\r\nNEB - Updater=NEB - Aktualisierer\r\nLog=Protokoll\r\n"
                  "[Menu]\r\nactClose=Schlie\xC3\x9F"
                  "en\r\nCheck SQL=SQL pr\xC3\xBC"
                  "fen\r\nInfo=Information\r\n"
                  "SQL-Server=Datenbank\r\n"
                  "[Hints]\r\nRestarts the check=Startet die Pr\xC3\xBC"
                  "fung neu\r\n"
                  "[Buttons]\r\nactClose=Zumachen\r\n"
                  "[Captions]\r\nNEB=NEB-Datenbank\r\nUpdate=Aktualisierung\r\n"
                  "[Lists]\r\nFile=Datei\r\nCount=Anzahl\r\n");
        TfMain *w = start();
        QCOMPARE(w->windowTitle(), QStringLiteral("NEB - Aktualisierer"));
        // Actions take the menu texts; buttons and menu entries that show an action follow it.
        QCOMPARE(w->actClose->text(), QStringLiteral("Schließen"));
        QCOMPARE(w->btnClose->text(), QStringLiteral("Schließen"));
        QCOMPARE(w->Close1->text(), QStringLiteral("Schließen"));
        QCOMPARE(w->actNEBUpdateStruc->text(), QStringLiteral("SQL prüfen"));
        QCOMPARE(w->Button2->text(), QStringLiteral("SQL prüfen"));
        // No hint: the caption; while there is no database the tool tip says why the action cannot run.
        QCOMPARE(w->actNEBUpdateStruc->property("toolTipWithoutReason").toString(),
                 QStringLiteral("SQL prüfen"));
        QCOMPARE(w->actNEBUpdateStruc->toolTip(),
                 QStringLiteral("Not possible without a connection to the NEB database"));
        QCOMPARE(w->Info1->text(), QStringLiteral("Information"));
        QCOMPARE(w->miLog->text(), QStringLiteral("Log")); // not in the file: the design text
        QCOMPARE(w->cbDBO->text(), QStringLiteral("NEB-Datenbank"));
        QCOMPARE(w->paHeaderMain->title(), QStringLiteral("Aktualisierung"));
        QCOMPARE(w->lv1->headerItem()->text(0), QStringLiteral("Datei"));
        QCOMPARE(w->lv1->headerItem()->text(1), QStringLiteral("Local"));
        QCOMPARE(w->lv2->headerItem()->text(1), QStringLiteral("Anzahl"));
        QVERIFY(w->lv1->translated());
        // Without an INI file nothing was checked, and the caption says so (this file has no text for it).
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("Datenbank - not checked"));

        // An action with a hint of its own gets the hint's translation.
        w->actRefresh->setToolTip(QStringLiteral("Restarts the check"));
        TranslateComponents(w, w->language(), nullptr);
        QCOMPARE(w->actRefresh->toolTip(), QStringLiteral("Startet die Prüfung neu"));

        // The log window is translated when first shown, once.
        QCOMPARE(fLog->Tag, 0);
        openAndClose(fLog, [w] { w->miLog->trigger(); });
        QCOMPARE(fLog->Tag, 1);
        QCOMPARE(fLog->windowTitle(), QStringLiteral("Protokoll"));
        QCOMPARE(fLog->btnClose->text(), QStringLiteral("Zumachen"));
        QCOMPARE(MessageBoxes::recorded(), QStringList());
    }

    // The demo's language file translates every text of every window: no design text and no
    // language key is ever shown.
    void demoLanguageFileTranslatesEveryWindow()
    {
        QVERIFY(QFile::copy(QStringLiteral(NEB_SOURCE_DIR "/demo/ger.lng"), neb(QStringLiteral("ger.lng"))));
        const QStringList values = IniDocument::load(neb(QStringLiteral("ger.lng"))).values();
        QSet<QString> translations(values.cbegin(), values.cend());
        // A menu entry that leaves its access key to a button shows its translation without the "&".
        for (const QString &value : values)
            translations.insert(QString(value).remove(u'&'));

        TfMain *w = start();
        openAndClose(fLog, [w] { w->miLog->trigger(); });
        openAndClose(fSetup, [w] { w->actSetup->trigger(); });
        QList<QWidget *> windows{w, fLog, fSetup};
        for (QWidget *other : QList<QWidget *>{fUpdateInfo, fUpdateError, fSQLShow}) {
            SetFormLanguage(other, w->language(), w->font());
            windows << other;
        }
        TfInfo info(w->FSessionThread);
        SetFormLanguage(&info, w->language(), w->font());
        windows << &info;
        TfWorkstations workstations(w->FSessionThread);
        SetFormLanguage(&workstations, w->language(), w->font());
        windows << &workstations;

        for (QWidget *window : windows) {
            const QStringList texts = shownTexts(window);
            QVERIFY2(!texts.isEmpty(), qPrintable(window->objectName()));
            for (const QString &text : texts) {
                QVERIFY2(translations.contains(text),
                         qPrintable(window->objectName() + QStringLiteral(": \"") + text +
                                    QStringLiteral("\" is not a translation of the language file")));
                QVERIFY2(!text.startsWith(QLatin1String("act")), qPrintable(text));
            }
        }
        QCOMPARE(MessageBoxes::recorded(), QStringList());
    }

    // The keyboard with the demo's language file: each field's label has an access key to it, Del on
    // the error list deletes after asking (with the count in words), Shift+F10 opens a list's menu as
    // the Menu key does, and Alt+S closes the main window at the first press.
    void keyboard()
    {
        QVERIFY(QFile::copy(QStringLiteral(NEB_SOURCE_DIR "/demo/ger.lng"), neb(QStringLiteral("ger.lng"))));
        TfMain *w = start();

        QStringList focused;
        QTimer::singleShot(0, fSetup, [&focused] {
            QApplication::setActiveWindow(fSetup);
            if (QTest::qWaitForWindowActive(fSetup)) {
                QTest::keyClick(fSetup, Qt::Key_P, Qt::AltModifier);
                focused << QApplication::focusWidget()->objectName();
                QTest::keyClick(fSetup, Qt::Key_R, Qt::AltModifier);
                focused << QApplication::focusWidget()->objectName();
            }
            fSetup->close();
        });
        w->actSetup->trigger();
        QCOMPARE(focused, (QStringList{QStringLiteral("edProxyPort"), QStringLiteral("edProxyServer")}));

        TfUpdateError *errors = fUpdateError;
        SetFormLanguage(errors, w->language(), w->font());
        errors->Init(w->sessionThread());
        errors->show();
        QTRY_VERIFY(!errors->changing()); // no database here: the read fails and says so
        MessageBoxes::clearRecorded();
        errors->lvErr->addItem(QStringLiteral("21"), {QStringLiteral("2023.05.04"), QStringLiteral("SQLERROR: x")});
        errors->lvErr->setCurrentItem(errors->lvErr->item(0));
        errors->lvErr->item(0)->setSelected(true);
        QApplication::setActiveWindow(errors);
        QVERIFY(QTest::qWaitForWindowActive(errors));
        errors->lvErr->setFocus();
        QTest::keyClick(errors->lvErr, Qt::Key_Delete);
        QCOMPARE(MessageBoxes::recorded(), QStringList{QStringLiteral("1 Zeile aus dem Update-Protokoll löschen?")});
        errors->edSearch->setFocus();
        errors->edSearch->setText(QStringLiteral("ab"));
        errors->edSearch->setCursorPosition(0);
        QTest::keyClick(errors->edSearch, Qt::Key_Delete);
        QCOMPARE(errors->edSearch->text(), QStringLiteral("b")); // a character, not the rows
        QCOMPARE(MessageBoxes::recorded().size(), 1);
        errors->lvErr->setFocus();
        QTest::keyClick(errors->lvErr, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(errors->pop->isVisible());
        errors->pop->close();
        errors->close();

        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->lv2->setFocus();
        QTest::keyClick(w->lv2, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(w->pop2->isVisible());
        w->pop2->close();
        QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(!w->isVisible());
    }

    // Settings-bound controls: loaded from and saved to the settings file by section and key, editing
    // one enables the save button, saving disables it; database-backed edits are left to their own call.
    void boundControls()
    {
        TregHandler handler;
        handler.FileName = neb(QStringLiteral("settings.ini"));
        writeFile(handler.FileName, "[Common]\r\ncbShow=1\r\n[Export]\r\nFolder=/data/out\r\n");
        QWidget form;
        form.setObjectName(QStringLiteral("fExport"));
        auto *show = new TregCheckBox(&form);
        show->setObjectName(QStringLiteral("cbShow"));
        show->binding.IniHandler = &handler;
        auto *folder = new TregEdit(&form);
        folder->setObjectName(QStringLiteral("edFolder"));
        folder->binding = {&handler, QStringLiteral("Export"), QStringLiteral("Folder"), false};
        auto *copies = new TregUpDown(&form);
        copies->setObjectName(QStringLiteral("udCopies"));
        copies->binding.IniHandler = &handler;
        copies->setValue(2);
        auto *other = new TregEdit(&form); // bound to no handler: left alone
        other->setObjectName(QStringLiteral("edOther"));
        other->setText(QStringLiteral("mine"));
        QPushButton save(QStringLiteral("Save"));
        save.setEnabled(false);
        SetSaveButton(handler, &save);

        LoadOrSave(handler, &form, 0);
        QVERIFY(handler.ztLoaded);
        QVERIFY(show->isChecked());
        QCOMPARE(folder->text(), QStringLiteral("/data/out"));
        QCOMPARE(copies->value(), 2); // nothing stored: as it was
        QCOMPARE(other->text(), QStringLiteral("mine"));

        QTest::keyClicks(folder, QStringLiteral("/x"));
        QVERIFY(save.isEnabled());
        show->click();
        LoadOrSave(handler, &form, 1);
        QVERIFY(!save.isEnabled());
        QCOMPARE(readFile(handler.FileName),
                 QByteArray("[Common]\r\ncbShow=0\r\nudCopies=2\r\n[Export]\r\nFolder=/data/out/x\r\n"));
    }

    // Window positions round-trip through the registry stand-in; one stored off every screen, or
    // garbage, never puts the window where no screen shows it.
    void windowPositions()
    {
        TregHandler handler;
        handler.setProgramFile(QStringLiteral("neb-updater"));
        QWidget form;
        form.setObjectName(QStringLiteral("fTest"));
        form.resize(300, 200);
        form.move(40, 50);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect desktop = form.screen()->availableVirtualGeometry();
        const std::string key = "ZANTRO\\APPS\\neb-updater\\" +
                                WindowPositionKeyName(int(QGuiApplication::screens().size()),
                                                      qRound(form.screen()->logicalDotsPerInch()), QString())
                                    .toStdString();
        const std::string value = "fTest_" + std::to_string(form.screen()->geometry().width());

        SaveWinPos(handler, &form);
        QCOMPARE(QString::fromStdString(platform::registryReadString(key, value).value_or("")),
                 QStringLiteral("%1:%2:200:300").arg(form.geometry().top()).arg(form.geometry().left()));

        for (const char *stored : {"10:99999:200:300", "-5000:-5000:200:300", "nonsense"}) {
            QVERIFY(platform::registryWriteString(key, value, stored));
            GetWinPos(handler, &form);
            QVERIFY2(desktop.contains(form.geometry()),
                     qPrintable(QString::fromLatin1(stored) + QStringLiteral(" gave %1,%2 %3x%4")
                                                                  .arg(form.x())
                                                                  .arg(form.y())
                                                                  .arg(form.width())
                                                                  .arg(form.height())));
        }
    }

    // Without the main language file the design texts stay, and the window says so once.
    void missingLanguageFile()
    {
        TfMain *w = start();
        openAndClose(fLog, [w] { w->miLog->trigger(); });
        QCOMPARE(w->actClose->text(), QStringLiteral("actClose"));
        QCOMPARE(FSaidBeforeIni, QStringList{QStringLiteral("Main language file file not found: ") +
                                             neb(QStringLiteral("ger.lng"))});
        QCOMPARE(MessageBoxes::recorded(), QStringList());
    }
};

QTEST_MAIN(TstTranslation)
#include "tst_translation.moc"
