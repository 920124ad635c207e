// What the windows keep of themselves in the Windows registry, written by one process and read by
// the next, as the programs do across starts:
//
//   window_settings write   a form's position and a list's columns (order, widths, sort) stored
//   window_settings read    a new form and list take them; prints what they took
//
// Both also print the narrowest column the list allows.
//
// Each line printed is "<what> <registry key> <value name> <value>"; the test compares them with
// Windows' own view of the registry (reg query) and changes a value in between (reg add).
#include "platform/Platform.h"
#include "settings/TregHandler.h"
#include "ui/TztListView.h"
#include "ui/WindowSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

void threeColumns(TztListView &lv)
{
    lv.addColumn(QStringLiteral("Name"), 100);
    lv.addColumn(QStringLiteral("A"), 60);
    lv.addColumn(QStringLiteral("B"), 60);
    lv.setFullDrag(true);
}

void print(const char *what, const QString &key, const QString &value, const QString &text)
{
    std::printf("%s %s %s %s\n", what, qPrintable(key), qPrintable(value), qPrintable(text));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode != QLatin1String("write") && mode != QLatin1String("read")) {
        std::fprintf(stderr, "Usage: window_settings write|read\n");
        return 2;
    }
    TregHandler handler;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    handler.setProgramFile(program);
    QWidget form;
    form.setObjectName(QStringLiteral("fTest"));
    form.resize(300, 200);
    const QScreen *screen = form.screen();
    const QString positionKey =
        handler.RegistryBaseKey() + WindowPositionKeyName(int(QGuiApplication::screens().size()),
                                                          qRound(screen->logicalDotsPerInch()), QString());
    const QString positionValue = QStringLiteral("fTest_") + QString::number(screen->geometry().width());
    const QString listKey =
        QStringLiteral("ZANTRO\\APPS\\") + program + QStringLiteral("\\Listviews\\columns");
    const QString sizeValue = QString::number(screen->geometry().width()) + QStringLiteral("_Size");

    if (mode == QLatin1String("write")) {
        form.move(40, 50);
        form.show();
        SaveWinPos(handler, &form);
        {
            TztListView lv;
            threeColumns(lv);
            lv.setRegName(QStringLiteral("columns"));
            lv.header()->moveSection(2, 0);
            lv.setColumnWidth(0, 140);
            lv.setColumnWidth(1, 80);
            lv.ztSort(1, false);
        } // stored when the list goes
    }
    const auto stored = [](const QString &key, const QString &value) {
        return QString::fromStdString(
            platform::registryReadString(key.toStdString(), value.toStdString()).value_or("(none)"));
    };
    print("stored-position", positionKey, positionValue, stored(positionKey, positionValue));
    print("stored-columns", listKey, sizeValue, stored(listKey, sizeValue));
    {
        // A column is never narrower than this (taken from the font Windows draws the list with).
        TztListView probe;
        threeColumns(probe);
        print("column-minimum", listKey, sizeValue, QString::number(probe.header()->minimumSectionSize()));
    }
    if (mode == QLatin1String("read")) {
        GetWinPos(handler, &form);
        print("window-at", positionKey, positionValue,
              QStringLiteral("%1:%2:%3:%4")
                  .arg(form.geometry().top())
                  .arg(form.geometry().left())
                  .arg(form.height())
                  .arg(form.width()));
        TztListView lv;
        threeColumns(lv);
        lv.setRegName(QStringLiteral("columns"));
        print("columns-are", listKey, sizeValue, lv.ComStrColumnSize() + u'/' + lv.ComStrColumnOrder());
    }
    return 0;
}
