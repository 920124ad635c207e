// The shared controls that give the windows their common look: the page container with its pages,
// the search strip with its right-aligned search box, the owner-drawn colour button with a hover
// colour, and the grid panel whose rows can be hidden. Sizes are given for 96 dots per inch and
// scaled to the screen (LookScaled).
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

class QGridLayout;

// --- look values ---------------------------------------------------------------------------------

inline constexpr int kStripHeight = 34;
inline constexpr int kHeaderHeight = 38;

// A look value for 96 dots per inch, at the widget's screen's dots per inch (ScaleToDpiAt).
int LookScaled(const QWidget *widget, int value);

// Whether a window colour is light: 3·R + 4·G + B of at least 1024.
bool IsLightWindowColour(const QColor &window);
// The panel colour with its luminance 30 steps (of 240, hue-luminance-saturation) darker on a light
// window colour, lighter on a dark one.
QColor ContrastPanelColour(const QColor &panel, const QColor &window);
// Gives the widget a background in the contrast panel colour of its window colour.
void FillWithContrastPanelColour(QWidget *widget);

// --- pages ---------------------------------------------------------------------------------------

class TztSimplePanel21 : public QFrame
{
    Q_OBJECT
public:
    explicit TztSimplePanel21(QWidget *parent = nullptr);
};

class Tzt21ContentMenu : public QFrame
{
    Q_OBJECT
public:
    explicit Tzt21ContentMenu(QWidget *parent = nullptr);
};

// A page of the tab master; hidden until opened.
class Tzt21TabPage : public QFrame
{
    Q_OBJECT
public:
    explicit Tzt21TabPage(QWidget *parent = nullptr);
};

// Shows one content panel at a time, filling it.
class Tzt21TabMaster : public QFrame
{
    Q_OBJECT
public:
    explicit Tzt21TabMaster(QWidget *parent = nullptr);

    // A panel of another container moves into the master; the master and the panel become visible
    // and the panel comes to the front. Simple panels and content menus are not made visible.
    void OpenPage(QWidget *panel);
    // The previously opened tab page (when another) is hidden; the page becomes the last opened.
    void OpenPage(Tzt21TabPage *page);
    void OpenPage(TztSimplePanel21 *panel);
    void OpenPage(Tzt21ContentMenu *panel);
    Tzt21TabPage *lastTabPage() const { return FLastTabPage; }
    // The page in front: the one opened last.
    QWidget *currentWidget() const { return FCurrent; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeIn(QWidget *panel);
    // Simple panels and content menus come to the front without being made visible.
    void openWithoutShowing(QWidget *panel);
    Tzt21TabPage *FLastTabPage = nullptr;
    QWidget *FCurrent = nullptr;
};

// --- search strip ----------------------------------------------------------------------------------

// A search box 200 pixels wide with a search icon; its strip keeps it at the right.
class TztSearchBox21 : public QLineEdit
{
    Q_OBJECT
public:
    explicit TztSearchBox21(QWidget *parent = nullptr);
    // Places the box in its parent: 8 pixels from the right edge, vertically centred.
    void SetStyle();
    QAction *searchAction() const { return FSearch; }

Q_SIGNALS:
    // Enter, or a click on the icon.
    void invokeSearch();

private:
    QAction *FSearch;
};

// The strip above a list that holds the search box, 34 pixels high, in the contrast panel colour.
class TztToolSearch21 : public QFrame
{
    Q_OBJECT
public:
    explicit TztToolSearch21(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool FStyleSet = false;
};

// --- colour button -----------------------------------------------------------------------------------

// A push button drawn by us: its back colour turns to the hover colour while the mouse is over it;
// focus and default buttons get an orange frame; an image (when set) at the left.
class TColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TColorButton(QWidget *parent = nullptr);
    explicit TColorButton(const QString &text, QWidget *parent = nullptr);

    QColor BackColor() const { return FBackColor; }
    void setBackColor(const QColor &colour);
    QColor ForeColor() const { return FForeColor; }
    void setForeColor(const QColor &colour);
    QColor HoverColor() const { return FHoverColor; }
    void setHoverColor(const QColor &colour);
    void setImage(const QPixmap &image);

    static QColor frameColour() { return QColor(247, 109, 33); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor FBackColor, FForeColor, FHoverColor;
    QColor FColourBeforeHover;
    bool FHovering = false;
    QPixmap FImage;
};

// --- grid panel ---------------------------------------------------------------------------------------

// Rows of controls whose heights are size values; a row can be hidden (its value saved, 0 while
// hidden) and shown again (the saved value, or 28 when it never had one). A row's value is pixels,
// or for a row that takes the rest a share of the height left by the others.
class TztGridPanel : public QFrame
{
    Q_OBJECT
public:
    enum class SizeStyle
    {
        Pixels,
        Rest
    };
    explicit TztGridPanel(QWidget *parent = nullptr);

    // Columns of fixed widths (pixels at 96 dots per inch); the space to their right stays empty.
    void setColumnWidths(const QList<int> &widths);
    // Adds a row with its size value and its controls, one per column (nullptr leaves a cell
    // empty); returns its index.
    int addRow(double value, const QList<QWidget *> &controls, SizeStyle style = SizeStyle::Pixels);
    int rowCount() const { return int(FRows.size()); }
    double rowValue(int row) const { return FRows.value(row).value; }

    bool ShowRow(int index, bool show);
    bool ShowColumn(int row, bool show);
    int RowsVisible() const;
    void ProzentRecalc();
    int CalcHeight() const;

private:
    struct Row
    {
        double value = 0;
        double saved = 0; // 0: never saved
        QList<QWidget *> controls;
        SizeStyle style = SizeStyle::Pixels;
    };
    void applyHeights();
    QGridLayout *FGrid;
    QList<Row> FRows;
};

// --- tree, label, popup, inline header, header tool bar, navigator -----------------------------------

// A menu tree whose rows have a settable height (0: the style's).
class TTreeViewEx : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TTreeViewEx(QWidget *parent = nullptr);
    int ItemHeight() const { return FItemHeight; }
    void setItemHeight(int height);
    // Applies ItemHeight to the rows when it is above 0.
    void UpdateItemHeight();

private:
    int FItemHeight = 0;
};

// A label that ends in an ellipsis when its text does not fit (unless it sizes itself to the text).
class TztLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TztLabel(const QString &text = QString(), QWidget *parent = nullptr);
    bool AutoSize() const { return FAutoSize; }
    void setAutoSize(bool on);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool FAutoSize = false;
};

// The popup menu of the windows; the icon library gives its actions their icons.
class TztPopupMenu : public QMenu
{
    Q_OBJECT
public:
    explicit TztPopupMenu(QWidget *parent = nullptr);
};

// A tool bar in a header: buttons as high and wide as the bar allows.
class TztToolbar21Header : public QToolBar
{
    Q_OBJECT
public:
    explicit TztToolbar21Header(QWidget *parent = nullptr);
    void SetStyle(bool windowsStyle);
};

// A header inside a page: a title, 34 pixels high, search boxes at its right.
class TztHeader21Inline : public QFrame
{
    Q_OBJECT
public:
    explicit TztHeader21Inline(QWidget *parent = nullptr);
    QString Title() const { return FTitle->text(); }
    void setTitle(const QString &title);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *FTitle;
    bool FStyleSet = false;
};

// Record navigation buttons (previous, next, insert, delete, post, cancel, refresh) with the icon
// library's images; first, last and edit are not shown.
class TztNavigator : public QFrame
{
    Q_OBJECT
public:
    enum class Button
    {
        Prior,
        Next,
        Insert,
        Delete,
        Post,
        Cancel,
        Refresh
    };
    explicit TztNavigator(QWidget *parent = nullptr);
    QToolButton *button(Button which) const { return FButtons.value(int(which)); }
    // Gives each button its glyph from the list by kind (prior 5, next 6, insert 1, delete 7,
    // post 2, cancel 4, refresh 3); the width becomes 24 per button. A list too short for a
    // kind shows "<name> error: ..." and leaves the glyphs as they were.
    void setImageList(const QList<QIcon> &images);
    bool hasImageList() const { return FHasImageList; }
    // Flat buttons show their frame only under the mouse.
    void setFlat(bool flat);
    // Puts the navigator at the top right inside the panel.
    void SetOutline(QWidget *panel);

Q_SIGNALS:
    void clicked(TztNavigator::Button which);

private:
    QList<QToolButton *> FButtons;
    bool FHasImageList = false;
};
