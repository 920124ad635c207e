/*
 * Provides the widgets the windows are built from: a stack of pages, strips with search boxes, a
 * self-painted button, a grid of fixed and stretching rows, and smaller pieces such as a tree, a
 * label and a navigator. What they share are the helpers at the top, which scale sizes to a screen
 * and derive a contrasting panel colour from a palette. The search strip and the inline header
 * take that colour at their first show or resize and remember it in a flag, because each further
 * call would shift the colour again. Search boxes do not place themselves: their strip moves them
 * whenever it is resized.
 */
#include "ui/Controls21.h"

#include "ui/MessageBoxes.h"
#include "ui/TfIcons.h"
#include "ui/UiUtils.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>

// --- look values ---------------------------------------------------------------------------------

int LookScaled(const QWidget *widget, int value)
{
    // Without a widget the primary screen counts, and without any screen 96 dpi.
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    return ScaleToDpiAt(screen ? screen->logicalDotsPerInch() : 96.0, value);
}

bool IsLightWindowColour(const QColor &window)
{
    // The weights add up to 8, so the limit is a weighted mean of 128: grey 128 gives 1024 and is
    // light, grey 127 gives 1016 and is dark.
    return 3 * window.red() + 4 * window.green() + window.blue() >= 1024;
}

// Moves the panel colour 30 of 240 luminance steps away from the window's brightness, keeping hue
// and saturation. White on a white window goes from 240 to 210 and comes out as grey 223; black on
// a black window goes from 0 to 30 and comes out as grey 32. The result is opaque whatever alpha
// the panel colour had.
QColor ContrastPanelColour(const QColor &panel, const QColor &window)
{
    // Luminance in 240 steps, as the hue-luminance-saturation model of the platform counts it.
    const QColor hsl = panel.toHsl();
    const int luminance = qRound(hsl.lightness() * 240.0 / 255.0);
    const int changed = qBound(0, luminance + (IsLightWindowColour(window) ? -30 : 30), 240);
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), qRound(changed * 255.0 / 240.0));
}

// Starts from the widget's present window colour, so the effect adds up: white becomes grey 223 at
// the first call and grey 191 at the second. Callers that can come by repeatedly need a flag such
// as FStyleSet.
void FillWithContrastPanelColour(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    const QColor window = p.color(QPalette::Window);
    p.setColor(QPalette::Window, ContrastPanelColour(window, window));
    widget->setPalette(p);
}

// --- pages ---------------------------------------------------------------------------------------

TztSimplePanel21::TztSimplePanel21(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

Tzt21ContentMenu::Tzt21ContentMenu(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

Tzt21TabPage::Tzt21TabPage(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Hidden explicitly, so showing the parent does not bring the page up; OpenPage does that.
    setVisible(false);
}

Tzt21TabMaster::Tzt21TabMaster(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

// Makes the panel a child that fills the master, without raising it or changing whether it shows.
void Tzt21TabMaster::takeIn(QWidget *panel)
{
    if (panel->parentWidget() != this) {
        // setParent hides a widget, so its state is read before and put back after. isVisibleTo
        // ignores whether the old parent itself is on screen, so a panel from a window not yet
        // shown keeps its state.
        const bool wasVisible = panel->isVisibleTo(panel->parentWidget());
        panel->setParent(this);
        panel->setVisible(wasVisible);
    }
    panel->setGeometry(rect());
    FCurrent = panel;
}

// The pointer's static type picks the overload: a panel passed as plain QWidget is made visible,
// while simple panels and content menus passed by their own type are only brought to the front and
// keep their visibility.
void Tzt21TabMaster::OpenPage(QWidget *panel)
{
    openWithoutShowing(panel);
    if (panel)
        panel->setVisible(true);
}

void Tzt21TabMaster::OpenPage(TztSimplePanel21 *panel)
{
    openWithoutShowing(panel);
}

void Tzt21TabMaster::OpenPage(Tzt21ContentMenu *panel)
{
    openWithoutShowing(panel);
}

void Tzt21TabMaster::openWithoutShowing(QWidget *panel)
{
    if (!panel)
        return;
    takeIn(panel);
    setVisible(true);
    panel->raise();
}

// Unlike the other overloads, this one hides the tab page opened before, so tab pages replace each
// other. Other panels in the master stay as they are and are merely covered.
void Tzt21TabMaster::OpenPage(Tzt21TabPage *page)
{
    if (!page)
        return;
    // Opening the same page again must not hide it first.
    if (FLastTabPage && FLastTabPage != page)
        FLastTabPage->setVisible(false);
    takeIn(page);
    page->setVisible(true);
    FLastTabPage = page;
    page->raise();
    // Takes one override cursor off the application's stack, so a caller that set one before
    // opening the page gets it removed here. With none set, nothing happens.
    QApplication::restoreOverrideCursor();
    setVisible(true);
}

// Hidden pages are resized as well, so they already fit when they are opened. Child windows, such
// as dialogs owned by the master, keep their own geometry.
void Tzt21TabMaster::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Every page fills the master.
    for (QObject *child : children())
        if (auto *page = qobject_cast<QWidget *>(child); page && !page->isWindow())
            page->setGeometry(rect());
}

// --- search strip ----------------------------------------------------------------------------------

namespace {

// Puts the search boxes of a strip or inline header at its right end.
void PlaceSearchBoxes(const QWidget *strip)
{
    // Only direct children: the position is computed from the box's parent, so a box nested deeper
    // belongs to that inner widget.
    for (TztSearchBox21 *box : strip->findChildren<TztSearchBox21 *>(QString(), Qt::FindDirectChildrenOnly))
        box->SetStyle();
}

} // namespace

TztSearchBox21::TztSearchBox21(QWidget *parent) : QLineEdit(parent)
{
    setFixedWidth(200);
    setClearButtonEnabled(true);
    FSearch = addAction(QIcon(TfIcons::NamedIcon("search", palette().color(QPalette::Text), 16)),
                        QLineEdit::TrailingPosition);
    FSearch->setObjectName(QStringLiteral("actSearch"));
    // The icon and the Enter key take the same path.
    connect(FSearch, &QAction::triggered, this, &TztSearchBox21::invokeSearch);
    connect(this, &QLineEdit::returnPressed, this, &TztSearchBox21::invokeSearch);
}

void TztSearchBox21::SetStyle()
{
    // The text a user typed stays: a resize is no reason to lose it.
    const QWidget *strip = parentWidget();
    if (!strip)
        return;
    // Right-aligned with 8 pixels to spare and centred vertically. In a strip of 600 by 40, a box
    // of 200 by 24 lands at x 392, y 8.
    move(strip->width() - width() - 8, (strip->height() - height()) / 2);
}

TztToolSearch21::TztToolSearch21(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(LookScaled(this, kStripHeight));
}

// Height and colour are set once, but the boxes are placed at each show.
void TztToolSearch21::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (!FStyleSet) {
        FStyleSet = true;
        setFixedHeight(LookScaled(this, kStripHeight)); // now on the screen it shows on
        FillWithContrastPanelColour(this);
    }
    PlaceSearchBoxes(this);
}

void TztToolSearch21::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    PlaceSearchBoxes(this);
}

// --- colour button -----------------------------------------------------------------------------------

TColorButton::TColorButton(QWidget *parent) : TColorButton(QString(), parent) {}

TColorButton::TColorButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // The three colours are taken from the palette once; from then on only the setters and
    // hovering change them.
    FBackColor = palette().color(QPalette::Button);
    FForeColor = palette().color(QPalette::ButtonText);
    FHoverColor = palette().color(QPalette::Dark);
    setAttribute(Qt::WA_Hover);
}

void TColorButton::setBackColor(const QColor &colour)
{
    if (colour == FBackColor)
        return;
    FBackColor = colour;
    update();
}

void TColorButton::setForeColor(const QColor &colour)
{
    if (colour == FForeColor)
        return;
    FForeColor = colour;
    update();
}

void TColorButton::setHoverColor(const QColor &colour)
{
    if (colour == FHoverColor)
        return;
    FHoverColor = colour;
    // The new colour shows at once under the mouse. FColourBeforeHover is left alone, so leaving
    // still brings back the resting colour.
    if (FHovering)
        setBackColor(colour);
    update();
}

void TColorButton::setImage(const QPixmap &image)
{
    FImage = image;
    update();
}

void TColorButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    // A second enter without a leave between would store the hover colour as the resting one, and
    // the button would never lose it.
    if (FHovering)
        return;
    FHovering = true;
    FColourBeforeHover = FBackColor;
    setBackColor(FHoverColor);
}

void TColorButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (!FHovering)
        return;
    FHovering = false;
    setBackColor(FColourBeforeHover);
}

// Neither change goes through the setters, so the repaint is asked for here.
void TColorButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

void TColorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = isDown();
    const bool framed = hasFocus() || isDefault();
    // From the outside in, each as a filled rectangle (one pixel wide frames stay whole at any scale):
    // the focus frame (focus or default button), the button's frame (black when pressed, else
    // orange), when pressed the button face, then the face in the back colour.
    QRect r = rect();
    // The rectangle shrinks with each layer. For a focused button of 100 by 30, the face is 96 by
    // 26 at (2, 2) once both frames are drawn.
    if (framed) {
        painter.fillRect(r, frameColour());
        r.adjust(1, 1, -1, -1);
    }
    painter.fillRect(r, pressed ? QColor(Qt::black) : frameColour());
    r.adjust(1, 1, -1, -1);
    if (pressed) {
        painter.fillRect(r, palette().color(QPalette::Button));
        // Cuts one pixel off the left and top only, so the face seems to sink and what is drawn in
        // it moves along. In the same example it becomes 95 by 25 at (3, 3).
        r = r.adjusted(1, 1, 0, 0);
    }
    painter.fillRect(r, FBackColor);

    painter.setPen(isEnabled() ? FForeColor : QColor(128, 128, 128));
    // A disabled button drops its image, and its text moves to the centre in grey, whatever
    // FForeColor says.
    if (!FImage.isNull() && isEnabled()) {
        // Layout works in device-independent pixels: a pixmap 48 pixels high with ratio 2 counts
        // as 24. Its raw size would place it too high.
        const QSize image = FImage.deviceIndependentSize().toSize();
        painter.drawPixmap(r.left() + 8, r.top() + (r.height() - image.height()) / 2, FImage);
        // The text starts at 50 whatever the image's width, which leaves 42 pixels for the image
        // after its margin of 8.
        painter.drawText(r.adjusted(50, 0, 0, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextShowMnemonic,
                         text());
    } else {
        // "&" marks the access key: underlined, as a push button shows it (Alt+letter clicks).
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    }
    if (isDefault() && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Measured from the whole button, not from r, so the focus rectangle stays put while the
        // button is pressed.
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// --- grid panel ---------------------------------------------------------------------------------------

TztGridPanel::TztGridPanel(QWidget *parent) : QFrame(parent), FGrid(new QGridLayout(this))
{
    setFrameShape(QFrame::NoFrame);
    FGrid->setContentsMargins(0, 0, 0, 0);
    FGrid->setSpacing(0);
}

void TztGridPanel::setColumnWidths(const QList<int> &widths)
{
    for (int c = 0; c < widths.size(); ++c) {
        FGrid->setColumnMinimumWidth(c, ScaleToDpi(widths.at(c)));
        FGrid->setColumnStretch(c, 0);
    }
    // The column after the last given one takes all spare width, so the given columns keep theirs.
    FGrid->setColumnStretch(int(widths.size()), 1);
}

// Returns the index that ShowRow and ShowColumn expect. A null control leaves its cell empty, and
// the following ones keep their columns.
int TztGridPanel::addRow(double value, const QList<QWidget *> &controls, SizeStyle style)
{
    const int row = int(FRows.size());
    Row added{value, 0, {}, style};
    for (int c = 0; c < controls.size(); ++c) {
        if (!controls.at(c))
            continue;
        added.controls.append(controls.at(c));
        FGrid->addWidget(controls.at(c), row, c,
                         Qt::AlignLeft | (style == SizeStyle::Rest ? Qt::AlignTop : Qt::AlignVCenter));
    }
    FRows.append(added);
    applyHeights();
    return row;
}

bool TztGridPanel::ShowRow(int index, bool show)
{
    if (index < 0 || index >= FRows.size())
        return false;
    Row &row = FRows[index];
    for (QWidget *control : std::as_const(row.controls))
        control->setVisible(show);
    // Hiding saves the value and sets it to 0, which is what marks a row as hidden. Hiding twice
    // is harmless: the second time the value is already 0 and the saved one is not overwritten.
    if (!show && row.value > 0) {
        row.saved = row.value;
        row.value = 0;
    } else if (show) {
        // A row hidden at 50 comes back at 50; one with nothing saved gets 28.
        row.value = row.saved > 0 ? row.saved : 28;
    }
    applyHeights();
    return true;
}

// Works on the controls of the row at that index and leaves the row's value alone, so RowsVisible
// and CalcHeight count it as before. An index out of range also returns true.
bool TztGridPanel::ShowColumn(int row, bool show)
{
    if (row < 0 || row >= FRows.size())
        return true;
    for (QWidget *control : std::as_const(FRows[row].controls))
        control->setVisible(show);
    return true;
}

// Goes by the row values, not by the visibility of the widgets.
int TztGridPanel::RowsVisible() const
{
    return int(std::count_if(FRows.cbegin(), FRows.cend(), [](const Row &r) { return r.value > 0; }));
}

// Shares 100 equally among the visible rows once some are hidden, in whole numbers: two of three
// get 50 each, three of four get 33 each. Equal stretch factors still give equal heights, so the
// lost remainder does not matter to stretching rows. With all rows or none visible, the values
// stay.
void TztGridPanel::ProzentRecalc()
{
    const int visible = RowsVisible();
    if (visible == 0 || visible == FRows.size())
        return;
    for (Row &row : FRows)
        if (row.value > 0)
            row.value = 100 / visible;
    applyHeights();
}

// Adds a base of 20 to the values of the visible rows that hold controls: rows of 30 and 28 beside
// a hidden one give 78, plus the margins.
int TztGridPanel::CalcHeight() const
{
    double height = 20;
    for (const Row &row : FRows)
        if (row.value > 0 && !row.controls.isEmpty())
            height += row.value;
    const QMargins margins = contentsMargins();
    return qRound(height) + margins.top() + margins.bottom();
}

// Carries the row values into the layout, so every change to FRows must end here. For a Rest row
// the value is a stretch factor, for other rows a height before scaling.
void TztGridPanel::applyHeights()
{
    for (int r = 0; r < FRows.size(); ++r) {
        const Row &row = FRows.at(r);
        if (row.style == SizeStyle::Rest) {
            FGrid->setRowMinimumHeight(r, 0);
            FGrid->setRowStretch(r, qMax(0, qRound(row.value)));
            continue;
        }
        const int pixels = ScaleToDpi(qRound(row.value));
        FGrid->setRowMinimumHeight(r, pixels);
        FGrid->setRowStretch(r, 0);
        // The cap keeps a control from growing past its row. At 0 it is lifted instead, so a row
        // added with value 0 takes the natural height of its controls.
        for (QWidget *control : row.controls)
            control->setMaximumHeight(pixels > 0 ? pixels : QWIDGETSIZE_MAX);
    }
}

// --- tree, label, popup, inline header, header tool bar, navigator -----------------------------------

namespace {

// Gives every row of a tree the same height.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    // The cast is needed because a QObject parent, which owns the delegate, cannot be const; the
    // delegate itself only reads the tree.
    RowHeightDelegate(const TTreeViewEx *tree)
        : QStyledItemDelegate(const_cast<TTreeViewEx *>(tree)), FTree(tree)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Asked anew at each call, so a changed height needs only a new layout. At 0 or below the
        // style's own height stays.
        if (FTree->ItemHeight() > 0)
            size.setHeight(FTree->ItemHeight());
        return size;
    }

private:
    const TTreeViewEx *FTree;
};

} // namespace

TTreeViewEx::TTreeViewEx(QWidget *parent) : QTreeWidget(parent)
{
    setItemDelegate(new RowHeightDelegate(this));
    // The tree then measures one row and uses that height for all, which fits the delegate's
    // single height.
    setUniformRowHeights(true);
}

void TTreeViewEx::setItemHeight(int height)
{
    FItemHeight = height;
    UpdateItemHeight();
}

void TTreeViewEx::UpdateItemHeight()
{
    // The tree keeps the row height it has measured until its items are laid out again.
    if (FItemHeight > 0)
        doItemsLayout();
}

TztLabel::TztLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void TztLabel::setAutoSize(bool on)
{
    FAutoSize = on;
    // The minimum width depends on the flag, so the surrounding layout has to ask again.
    updateGeometry();
    update();
}

QSize TztLabel::minimumSizeHint() const
{
    // Without auto size the label may be narrower than its text: the end becomes an ellipsis.
    return FAutoSize ? QLabel::minimumSizeHint() : QSize(0, QLabel::minimumSizeHint().height());
}

void TztLabel::paintEvent(QPaintEvent *event)
{
    // QLabel paints whatever fits. Only a text too wide is drawn here, shortened and as plain
    // text: one of 120 pixels in a label of 80 ends in an ellipsis.
    if (FAutoSize || fontMetrics().horizontalAdvance(text()) <= contentsRect().width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

TztPopupMenu::TztPopupMenu(QWidget *parent) : QMenu(parent)
{
    TfIcons::SetPopup(this);
}

TztToolbar21Header::TztToolbar21Header(QWidget *parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
}

// Sizes the buttons of the actions present now from the bar's present height, so it belongs after
// the actions are added and the height is set. Buttons are square and at least 16 pixels wide; the
// right margin is 0 in Windows style and 5 otherwise.
void TztToolbar21Header::SetStyle(bool windowsStyle)
{
    setContentsMargins(0, 0, windowsStyle ? 0 : 5, 0);
    const int side = qMax(16, height() - contentsMargins().top() - contentsMargins().bottom());
    setIconSize(QSize(TfIcons::SmallIconSize(), TfIcons::SmallIconSize()));
    for (QAction *action : actions())
        if (QWidget *button = widgetForAction(action))
            button->setFixedSize(side, side);
    if (!windowsStyle) {
        FillWithContrastPanelColour(this);
    }
}

TztHeader21Inline::TztHeader21Inline(QWidget *parent) : QFrame(parent), FTitle(new QLabel(this))
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(LookScaled(this, kStripHeight));
    FTitle->move(8, 0);
}

void TztHeader21Inline::setTitle(const QString &title)
{
    // The screen, and with it the scaled height, can differ from the one the constructor saw.
    if (height() != LookScaled(this, kStripHeight))
        setFixedHeight(LookScaled(this, kStripHeight));
    FTitle->setText(title);
    // The label must have its new size before the next line centres it by its height.
    FTitle->adjustSize();
    FTitle->move(8, (height() - FTitle->height()) / 2);
}

void TztHeader21Inline::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (!FStyleSet) {
        FStyleSet = true;
        FillWithContrastPanelColour(this);
    }
    FTitle->move(8, (height() - FTitle->height()) / 2);
    PlaceSearchBoxes(this);
}

TztNavigator::TztNavigator(QWidget *parent) : QFrame(parent)
{
    // The buttons and the standard actions' icons they show.
    const std::pair<Button, int> kinds[] = {{Button::Prior, 168}, {Button::Next, 169}, {Button::Insert, 17},
                                            {Button::Delete, 16}, {Button::Post, 14},  {Button::Cancel, 49},
                                            {Button::Refresh, 13}};
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor text = palette().color(QPalette::ButtonText);
    for (const auto &[kind, icon] : kinds) {
        auto *b = new QToolButton(this);
        b->setIcon(QIcon(TfIcons::Icon(icon, text, TfIcons::SmallIconSize())));
        b->setAutoRaise(true);
        b->setFixedWidth(ScaleToDpi(24));
        // The copy in the capture is needed because a structured binding can be captured by its
        // plain name only since C++20.
        connect(b, &QToolButton::clicked, this, [this, kind = kind] { Q_EMIT clicked(kind); });
        row->addWidget(b);
        FButtons << b;
    }
    // Scaled first and then multiplied, as each button is, so rounding leaves no gap at the end.
    setFixedWidth(ScaleToDpi(24) * int(FButtons.size()));
}

void TztNavigator::setImageList(const QList<QIcon> &images)
{
    // Image indexes in the order of the Button kinds.
    static constexpr int kImageIndex[] = {5, 6, 1, 7, 2, 4, 3};
    // Checks every index before any icon is changed, so a list that is too short leaves all
    // buttons as they were. The highest index is 7, so eight images are needed. A button added in
    // the constructor needs its entry in kImageIndex at the same position.
    for (int b = 0; b < FButtons.size(); ++b) {
        if (kImageIndex[b] >= images.size()) {
            MessageBoxes::show(this, EngineHost::Message::Error,
                               QString(objectName() + QStringLiteral(" error: the image list has no image ") +
                                       QString::number(kImageIndex[b])));
            return;
        }
    }
    for (int b = 0; b < FButtons.size(); ++b)
        FButtons.at(b)->setIcon(images.at(kImageIndex[b]));
    setFixedWidth(ScaleToDpi(24) * int(FButtons.size()));
    FHasImageList = true;
}

void TztNavigator::setFlat(bool flat)
{
    for (QToolButton *b : std::as_const(FButtons))
        b->setAutoRaise(flat);
}

// Places the navigator at the panel's right end, inside its frame. A panel of 300 by 40 with a
// border of 1 and a navigator 168 wide give x 127, y 2 and height 34. The coordinates are the
// panel's and the parent is not changed, so the navigator should already be the panel's child.
void TztNavigator::SetOutline(QWidget *panel)
{
    if (!panel)
        return;
    const auto *frame = qobject_cast<QFrame *>(panel);
    const int border = frame ? frame->frameWidth() : 0;
    setGeometry(panel->width() - width() - border - 4, border + 1, width(), panel->height() - 2 * border - 4);
}
