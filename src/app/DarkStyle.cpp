/*
 * Switches the whole application to the Fusion style and then gives it a dark palette. When the
 * style cannot be made, the function returns before it has changed anything, so the application
 * keeps the look it had.
 */
#include "DarkStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

bool applyDarkStyle(QApplication &app, QString *error)
{
    QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style) {
        // The caller may pass null when the reason is of no interest.
        if (error)
            *error = QStringLiteral("The style \"Fusion\" is not available.");
        return false;
    }
    // The application takes ownership of the style, so it is not deleted here.
    app.setStyle(style);

    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(230, 230, 230);
    const QColor disabledText(127, 127, 127);
    const QColor highlight(0, 122, 204);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    // The bevel shades of a dark face: the shadow (a colour button's hover colour) darker than it.
    p.setColor(QPalette::Light, QColor(90, 90, 96));
    p.setColor(QPalette::Midlight, QColor(75, 75, 80));
    p.setColor(QPalette::Mid, QColor(50, 50, 54));
    p.setColor(QPalette::Dark, QColor(36, 36, 40));
    p.setColor(QPalette::Shadow, QColor(20, 20, 22));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(86, 156, 214));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // setColor() without a group writes the active, inactive and disabled groups alike. These four
    // lines therefore come after the general ones, which would otherwise overwrite the grey 127,
    // 127, 127 with 230, 230, 230 or white.
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    app.setPalette(p);
    return true;
}
