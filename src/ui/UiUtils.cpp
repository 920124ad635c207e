#include "UiUtils.h"

#include "MessageBoxes.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QShortcut>
#include <QHBoxLayout>
#include <QScreen>
#include <QWidget>

QAction *MakeAction(QObject *owner, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QWidget *ButtonRow(QWidget *parent, const QList<QWidget *> &buttons, int height, const QMargins &margins)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    int tallest = 0;
    for (QWidget *button : buttons) {
        // The layout makes the button a child of the row, which then owns it.
        layout->addWidget(button);
        tallest = qMax(tallest, button->sizeHint().height());
    }
    layout->addStretch();
    // Never lower than its buttons: with large fonts they would be cut off.
    row->setFixedHeight(qMax(ScaleToDpi(height), tallest + margins.top() + margins.bottom()));
    return row;
}

void ShowText(const QString &text)
{
    MessageBoxes::show(nullptr, EngineHost::Message::Information, text);
}

int ScaleToDpi(int value)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, 96 dpi leaves the value unchanged.
    return ScaleToDpiAt(screen ? screen->logicalDotsPerInch() : 96.0, value);
}

int ScaleToDpiAt(double dotsPerInch, int value)
{
    // Multiply, then divide with rounding to the nearest integer.
    const qint64 product = qint64(value) * qRound(dotsPerInch);
    // Division truncates towards zero, so half the divisor is added with the product's sign: 10 at
    // 120 dpi is 1248 / 96 = 13, and -10 gives -13.
    return int((product + (product >= 0 ? 48 : -48)) / 96);
}

void AddContextMenuKey(QWidget *window)
{
    auto *key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != window)
            return;
        // At the current row of a list (in its viewport's coordinates, as a click gives them to the
        // list's menu), else in the control's middle.
        QPoint at = focus->rect().center();
        QPoint global = focus->mapToGlobal(at);
        if (auto *view = qobject_cast<QAbstractItemView *>(focus)) {
            const QRect row = view->visualRect(view->currentIndex());
            at = row.isValid() ? row.center() : view->viewport()->rect().center();
            global = view->viewport()->mapToGlobal(at);
        }
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, global);
        QCoreApplication::sendEvent(focus, &event);
    });
}
