// The list filled from data, its column settings in the registry, and its footer.
#include "ui/TztListView.h"

#include "platform/Platform.h"
#include "settings/TregHandler.h"
#include "table/MemTable.h"
#include "ui/TztListviewFooter.h"
#include "util/ActivityLog.h"
#include "util/DateKey.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

namespace {

// Upper bound shared by reading and writing: ComStrColumnSize and setComStrColumnSize cut widths
// to it, and sizeFits refuses a stored list that exceeds it. Lowering it makes stored lists with
// wider columns be ignored.
constexpr int kMaxColumnWidth = 1000;
constexpr int kDefaultColumnWidth = 100;

bool isTextField(FieldType type)
{
    return type == FieldType::String;
}

// The state image a field with tag 2 shows: 1 for a true Boolean or an integer 1, else none (-1).
int stateImageOf(const MemTable &table, int row, int field)
{
    // Fields that are not Boolean are compared as whole numbers, so 2 gives -1 just as 0 or an
    // empty value does.
    const QVariant v = table.row(row).value(field);
    return (table.fields().at(field).type == FieldType::Boolean ? v.toBool() : v.toLongLong() == 1) ? 1 : -1;
}

// The comma list as integers; nullopt when an entry is not one.
std::optional<QList<int>> integers(const QString &text)
{
    QList<int> values;
    // An empty text is a valid list of no entries, while an empty entry inside a list, as in
    // "1,,2", fails the conversion and rejects the whole text.
    if (text.trimmed().isEmpty())
        return values;
    for (const QString &entry : text.split(u',')) {
        bool ok = false;
        const int value = entry.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        values << value;
    }
    return values;
}

// The registry key of a list's settings: ZANTRO\APPS\<program file>\Listviews\<name>.
QString listviewKey(const QString &name)
{
    // The program's file name is part of the key, so a renamed executable reads and writes
    // settings of its own.
    return QStringLiteral("ZANTRO\\APPS\\") + QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
           QStringLiteral("\\Listviews\\") + name;
}

QString commaList(const QList<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(u',');
}

} // namespace

// --- filling from data ---------------------------------------------------------------------------

QString TztListView::FieldDisplayText(const MemTable &table, int row, int field, const TregHandler *handler)
{
    const FieldDef &def = table.fields().at(field);
    const QVariant value = table.row(row).value(field);
    QString text = MemTable::displayText(value);
    // Expansion runs before the type is looked at, but float and date-time values, and integers
    // with a format, are formatted from the value again, so it matters mainly for text fields.
    if (handler && text.contains(QLatin1String("%:")))
        text = handler->LngCheckForVar(text);
    // An invalid value leaves here, because the conversions below would turn it into a 0 or an
    // empty date and format that as if it were data.
    if (!value.isValid())
        return text;
    switch (def.type) {
    case FieldType::Float:
        return FormatFloatMask(def.displayFormat, value.toDouble());
    case FieldType::Integer:
        // A format sends the integer through a double, which is exact only up to 2^53; without a
        // format the plain text is kept.
        return def.displayFormat.isEmpty() ? text
                                           : FormatFloatMask(def.displayFormat, double(value.toLongLong()));
    case FieldType::DateTime: {
        const QDateTime when = value.toDateTime();
        const QString shown = def.displayFormat.isEmpty()
                                  ? QLocale().toString(when.date(), shortDateFormat(QLocale())) + u' ' +
                                        QLocale().toString(when.time(), longTimeFormat(QLocale()))
                                  : FormatDateTimeText(def.displayFormat, when);
        return shown.contains(QLatin1String("1899")) ? QString() : shown;
    }
    default:
        return text;
    }
}

void TztListView::DataToList(MemTable &dataset, const TregHandler *handler, const QString &keyField,
                             const QString &filter)
{
    fillFromTable(dataset, handler, keyField, filter);
}

void TztListView::vtDataToList(MemTable &table, const TregHandler *handler, const QString &keyField,
                               const QString &filter)
{
    fillFromTable(table, handler, keyField, filter);
}

// Rebuilds all rows by walking the table with its own cursor. Columns are created only if there
// are none, so the list's existing columns, their order and their widths survive a refill.
void TztListView::fillFromTable(MemTable &table, const TregHandler *handler, const QString &keyField,
                                const QString &filter)
{
    FDataFromData = true;
    if (!table.isActive())
        table.open();
    const int keyIndex = keyField.isEmpty() ? -1 : table.fieldIndex(keyField);
    // The key has to be read before the loop below moves the table's current record; afterwards
    // the record to select again could not be told.
    const QString currentKey = keyIndex >= 0 && table.currentRow() >= 0
                                   ? MemTable::displayText(table.row(table.currentRow()).value(keyIndex))
                                   : QString();
    const QString wanted = filter.toLower();
    // Holds field indices in column order: entry 0 becomes the caption, entry i the sub-item i -
    // 1.
    QList<int> shown;
    for (int f = 0; f < table.fields().size(); ++f)
        if (table.fields().at(f).tag > 0)
            shown << f;

    if (ztColumnCount() == 0) {
        for (int f : std::as_const(shown)) {
            const FieldDef &def = table.fields().at(f);
            const QString caption = handler ? handler->LngListEntry(def.name) : def.name;
            // Only text fields use their own alignment; other types are right-aligned whatever the
            // field says.
            addColumn(caption.isEmpty() ? def.name : caption,
                      def.displayWidth > 0 ? def.displayWidth : kDefaultColumnWidth,
                      isTextField(def.type) ? def.alignment : Qt::Alignment(Qt::AlignRight));
        }
    }

    BeginUpdate();
    // Stays true until EndUpdate has returned, so code running inside EndUpdate still sees the
    // fill as in progress.
    InUpdate = true;
    clear();
    QTreeWidgetItem *keyItem = nullptr;
    for (table.first(); !table.eof(); table.next()) {
        const int row = table.currentRow();
        QStringList texts;
        for (int f : std::as_const(shown))
            texts << FieldDisplayText(table, row, f, handler);
        // The texts are joined without a separator, so a match may span two neighbouring fields:
        // "ab" and "cd" are found by "bc". The text of a state image field counts too, since it is
        // blanked only further down.
        if (!wanted.isEmpty() && !texts.join(QString()).toLower().contains(wanted))
            continue;
        QString caption;
        QStringList subItems;
        // Kept apart from -1, which is a real result of stateImageOf and is passed on to
        // setStateIndex; -2 means that no shown field has tag 2 and the item is left alone.
        int state = -2; // no state image
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const FieldDef &def = table.fields().at(shown.at(i));
            QString text = texts.at(i);
            if (def.tag == 2) {
                state = stateImageOf(table, row, shown.at(i));
                text.clear(); // the image stands for the value; the column stays in place
            }
            if (i == 0)
                caption = text;
            else
                subItems << text;
        }
        QString key;
        if (keyIndex >= 0) {
            key = MemTable::displayText(table.row(row).value(keyIndex));
            // Padding puts the key at sub-item column count - 1, where DataToListGetID looks for
            // it. With 4 columns and 3 shown fields there are 2 sub-items; one blank is added and
            // the key becomes sub-item 3. This needs at least as many columns as shown fields.
            while (subItems.size() < ztColumnCount() - 1)
                subItems << QString();
            subItems << key;
        }
        QTreeWidgetItem *item = addItem(caption, subItems);
        if (state != -2)
            setStateIndex(item, state);
        // With duplicate keys the first matching row wins. If the filter dropped the current
        // record, no row matches and the first one is selected at the end.
        if (keyIndex >= 0 && !keyItem && key == currentKey)
            keyItem = item;
    }
    // The table is left on its first record, not on the one that was current before the fill; a
    // caller that needs the old position has to restore it.
    table.first();
    if (keyItem)
        keyItem->setSelected(true), setCurrentItem(keyItem);
    EndUpdate();
    InUpdate = false;
    if (count() > 0 && selectedItems().isEmpty())
        ztSelect(0);
    SetFooter();
}

// Writes into the selected item whatever its key is, so the caller must have the table on the
// matching record. The key field and filter are not used: the hidden key stays as it was, and a
// row that no longer matches the filter remains in the list.
void TztListView::DataToListUpdate(MemTable &dataset, const TregHandler *handler, const QString &,
                                   const QString &)
{
    QTreeWidgetItem *item = selectedItem();
    if (!item || dataset.eof() || dataset.currentRow() < 0)
        return;
    BeginUpdate();
    int position = 0;
    for (int f = 0; f < dataset.fields().size(); ++f) {
        const FieldDef &def = dataset.fields().at(f);
        if (def.tag <= 0)
            continue;
        const QString text = FieldDisplayText(dataset, dataset.currentRow(), f, handler);
        // Only the image changes here; the cell keeps the blank text given by the fill.
        if (def.tag == 2) {
            setStateIndex(item, stateImageOf(dataset, dataset.currentRow(), f));
        } else if (position == 0) {
            item->setText(0, text);
        } else {
            setSubItem(item, position - 1, text);
        }
        // State image fields advance the position too. With field tags 1, 2, 1 the third field has
        // position 2 and goes to sub-item 1, the same place the fill gave it.
        ++position;
    }
    EndUpdate();
    SetFooter();
}

QString TztListView::DataToListGetID(const MemTable &, int offset) const
{
    // With 4 columns and offset 0 this reads sub-item 3, the first one without a visible column,
    // which is the key when the list was filled with a key field.
    const QTreeWidgetItem *item = selectedItem();
    return item ? subItem(item, offset + ztColumnCount() - 1) : QString();
}

QString TztListView::DataToListGetIDByIndex(const MemTable &, int index) const
{
    // An index outside the list yields no item and therefore an empty key.
    const QTreeWidgetItem *item = this->item(index);
    return item && item->isSelected() ? subItem(item, ztColumnCount() - 1) : QString();
}

// --- column settings ---------------------------------------------------------------------------------

bool TztListView::FullDrag() const
{
    return header()->sectionsMovable();
}

void TztListView::setFullDrag(bool on)
{
    header()->setSectionsMovable(on);
}

// Reads the settings at once, so columns and FullDrag must be set up before: stored lists are
// checked against the present column count, and the order is restored only when dragging is
// allowed. A second name is read only after SettingsLoadedReset.
void TztListView::setRegName(const QString &name)
{
    FRegName = name;
    FRegKey.clear();
    if (!name.isEmpty())
        RegRead();
}

QString TztListView::RegKey()
{
    // Built once and kept; a key given to ComReadSettings takes its place until the next
    // setRegName.
    if (FRegKey.isEmpty() && !FRegName.isEmpty())
        FRegKey = listviewKey(FRegName);
    return FRegKey;
}

QString TztListView::screenPrefix() const
{
    // The width becomes the start of each value name, such as "1920_Order", so screens of
    // different widths keep separate settings under one key.
    const QScreen *s = screen();
    return QString::number(s ? s->geometry().width() : 0);
}

// Makes each tag equal to its column index, once per list, because the width lists are indexed by
// the tags 0 to column count - 1. Negative tags are left as they are.
void TztListView::normaliseTagsOnce()
{
    if (FTagsNormalised)
        return;
    FTagsNormalised = true;
    for (int c = 0; c < FTags.size(); ++c)
        if (FTags.at(c) >= 0)
            FTags[c] = c;
}

QString TztListView::ComStrColumnOrder() const
{
    QList<int> order;
    for (int position = 0; position < ztColumnCount(); ++position)
        order << header()->logicalIndex(position);
    return commaList(order);
}

// Accepts incomplete lists: with 4 columns "2,9,2,0" drops the 9 and the second 2, leaving 2,0,
// and the unnamed columns 1 and 3 follow, giving 2,0,1,3.
void TztListView::setComStrColumnOrder(const QString &text)
{
    normaliseTagsOnce();
    QList<int> order;
    for (const QString &entry : text.split(u',', Qt::SkipEmptyParts))
        order << entry.trimmed().toInt(); // a text that is no number counts as 0
    // Positions the list does not name keep the columns not named yet, in their index order.
    QList<int> rest;
    for (int c = 0; c < ztColumnCount(); ++c)
        if (!order.contains(c))
            rest << c;
    QList<int> applied;
    for (int c : std::as_const(order))
        if (c >= 0 && c < ztColumnCount() && !applied.contains(c))
            applied << c;
    applied << rest;
    // Positions are settled from left to right, so a section is only ever moved leftwards and
    // those already placed keep their position. The visual index must be asked anew each round, as
    // every move shifts the sections in between.
    for (int position = 0; position < applied.size(); ++position) {
        const int from = header()->visualIndex(applied.at(position));
        if (from != position)
            header()->moveSection(from, position);
    }
    FAppliedOrder = applied;
    viewport()->update();
}

QString TztListView::ComStrColumnSize()
{
    // Until the settings are loaded the text last set is returned instead of the real widths.
    if (!FSettingsLoaded)
        return FColumnSizeText;
    QList<int> widths;
    for (int tag = 0; tag < ztColumnCount(); ++tag) {
        const int column = GetColIndexFromTag(tag);
        if (column < 0) {
            // A tag without a column still takes an entry, so that the later widths stay at the
            // index of their tag.
            widths << 0;
            continue;
        }
        // Reading the widths also narrows an overwide column on screen, so the stored list passes
        // sizeFits when it is read back.
        if (columnWidth(column) > kMaxColumnWidth)
            setColumnWidth(column, kMaxColumnWidth);
        widths << columnWidth(column);
    }
    return commaList(widths);
}

void TztListView::setComStrColumnSize(const QString &text)
{
    FColumnSizeText = text;
    normaliseTagsOnce();
    // Starts from the present widths, so missing or unreadable entries change nothing: widths
    // 100,80,60 with "120,x" become 120,80,60.
    QList<int> widths;
    for (int tag = 0; tag < ztColumnCount(); ++tag) {
        const int column = GetColIndexFromTag(tag);
        widths << (column >= 0 ? columnWidth(column) : 0);
    }
    const QStringList entries = text.split(u',');
    for (int i = 0; i < entries.size() && i < widths.size(); ++i) {
        bool ok = false;
        const int width = entries.at(i).trimmed().toInt(&ok);
        if (ok)
            widths[i] = width;
    }
    for (int tag = 0; tag < widths.size(); ++tag)
        if (const int column = GetColIndexFromTag(tag); column >= 0)
            setColumnWidth(column, qMin(widths.at(tag), kMaxColumnWidth));
}

bool TztListView::orderFits(const QString &text) const
{
    const std::optional<QList<int>> order = integers(text);
    if (!order || order->size() != ztColumnCount())
        return false;
    // Once sorted, a permutation of the columns reads 0, 1, 2 and so on: "2,0,1" fits, while
    // "0,2,2" fails at index 1, which catches duplicates and out-of-range entries alike.
    QList<int> sorted = *order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < sorted.size(); ++i)
        if (sorted.at(i) != i)
            return false;
    return true;
}

bool TztListView::sizeFits(const QString &text) const
{
    const std::optional<QList<int>> widths = integers(text);
    if (!widths || widths->size() != ztColumnCount())
        return false;
    return std::all_of(widths->cbegin(), widths->cend(),
                       [](int w) { return w >= 0 && w <= kMaxColumnWidth; });
}

void TztListView::ComReadSettings(const QString &key, bool)
{
    // The key is taken as a full path here, whereas RegRead and RegSave treat theirs as a list
    // name and expand it through listviewKey.
    if (!key.isEmpty())
        FRegKey = key;
    // The older form: an INI-style file of the registry, section "Columns", value "Order".
    const std::optional<std::string> stored =
        platform::registryReadString(QString(FRegKey + QStringLiteral("\\Columns")).toStdString(), "Order");
    if (stored && orderFits(QString::fromStdString(*stored))) {
        setComStrColumnOrder(QString::fromStdString(*stored));
        return;
    }
    // Without a usable stored order the columns go back to index order, so this call discards any
    // order the user had dragged.
    QList<int> identity;
    for (int c = 0; c < ztColumnCount(); ++c)
        identity << c;
    setComStrColumnOrder(commaList(identity));
}

void TztListView::RegRead(const QString &key)
{
    if (!FSettingsLoaded) {
        const std::string path = (key.isEmpty() ? RegKey() : listviewKey(key)).toStdString();
        const std::string prefix = screenPrefix().toStdString();
        if (!path.empty()) {
            // Each value is applied only when it fits the list as it is now.
            if (FullDrag())
                if (const auto order = platform::registryReadString(path, prefix + "_Order");
                    order && orderFits(QString::fromStdString(*order)))
                    setComStrColumnOrder(QString::fromStdString(*order));
            // A "no column" of -1 is stored as the unsigned 4294967295 and turns back into -1
            // through the cast.
            if (const auto last = platform::registryReadDword(path, prefix + "_LastColumn");
                last && int(*last) >= -1 && int(*last) < ztColumnCount())
                LastColumnClicked = int(*last);
            if (const auto ascending = platform::registryReadDword(path, prefix + "_SortAscending");
                ascending && *ascending <= 1)
                CurrentSortAscending = *ascending == 1;
            if (const auto size = platform::registryReadString(path, prefix + "_Size");
                size && sizeFits(QString::fromStdString(*size)))
                setComStrColumnSize(QString::fromStdString(*size));
        }
        // Set even when there was no path or no value fitted, so the next call does not read
        // again.
        FSettingsLoaded = true;
        // Applying the order can fire the footer's sectionMoved handler, which marks the settings
        // as changed; clearing the mark last keeps a mere read from being written back.
        FSettingsChanged = false;
    }
    // Runs on each call, also when the settings were already loaded.
    CopyTags();
}

void TztListView::RegSave(const QString &key)
{
    const QString path = key.isEmpty() ? RegKey() : listviewKey(key);
    // Settings that were never loaded are not written, so a list cannot replace stored values with
    // its defaults.
    if (!FSettingsChanged || !FSettingsLoaded || path.isEmpty())
        return;
    const std::string k = path.toStdString();
    const std::string prefix = screenPrefix().toStdString();
    // The same condition as in RegRead: a list without dragging leaves a stored order untouched.
    if (FullDrag())
        platform::registryWriteString(k, prefix + "_Order", ComStrColumnOrder().toStdString());
    platform::registryWriteDword(k, prefix + "_LastColumn", std::uint32_t(LastColumnClicked));
    platform::registryWriteDword(k, prefix + "_SortAscending", CurrentSortAscending ? 1 : 0);
    platform::registryWriteString(k, prefix + "_Size", ComStrColumnSize().toStdString());
    FSettingsChanged = false;
}

// --- footer ------------------------------------------------------------------------------------------

TztListviewFooter *TztListView::CreateListviewFooter()
{
    // Repeated calls return the same footer and do not connect the handlers twice.
    if (FFooter)
        return FFooter;
    FFooter = new TztListviewFooter(this);
    FFooterTimer = new QTimer(this);
    FFooterTimer->setSingleShot(true);
    FFooterTimer->setInterval(500);
    connect(FFooterTimer, &QTimer::timeout, this, &TztListView::SetFooter);
    connect(this, &TztListView::endColumnResize, this, [this] {
        FSettingsChanged = true;
        // Starting a running timer restarts it, so a series of resizes leads to one refresh, 500
        // ms after the last.
        FFooterTimer->start();
    });
    connect(header(), &QHeaderView::sectionMoved, this, [this] {
        FSettingsChanged = true;
        // Refreshed at once, because the footer's sections follow the display order and would
        // otherwise stand under the wrong columns.
        SetFooter();
    });
    FFooter->show();
    updateGeometries();
    SetFooter();
    return FFooter;
}

void TztListView::updateGeometries()
{
    // The base class sets the margins for the column header, so the footer's bottom margin has to
    // be added after it.
    QTreeWidget::updateGeometries();
    if (!FFooter)
        return;
    QMargins margins = viewportMargins();
    const int height = FFooter->sizeHint().height();
    // Changing the margins can resize the viewport and lead back into this method; the comparison
    // ends that cycle.
    if (margins.bottom() != height) {
        margins.setBottom(height);
        setViewportMargins(margins);
    }
    placeFooter();
}

void TztListView::placeFooter()
{
    if (!FFooter)
        return;
    const QRect area = viewport()->geometry();
    // QRect's bottom is the last row inside the rectangle: a viewport from y 20 with height 100
    // has bottom 119, so the footer starts at 120.
    FFooter->setGeometry(area.left(), area.bottom() + 1, area.width(), FFooter->sizeHint().height());
}

void TztListView::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    // Vertical scrolling needs no refresh, since the sums cover all rows and not just the visible
    // ones.
    if (FFooter && dx != 0)
        SetFooter();
}

void TztListView::SetFooter()
{
    if (!FFooter)
        return;
    FFooterTimer->stop(); // refreshed now: a refresh still waiting would only repeat this one
    const int columns = ztColumnCount();
    if (FFooter->sectionCount() != columns)
        FFooter->setSectionCount(columns);
    const int scrolled = horizontalScrollBar()->value();
    int x = 0;
    // In display order, so that each section stands under its column.
    for (int position = 0; position < columns; ++position) {
        const int column = header()->logicalIndex(position);
        TztListviewFooter::Section &section = FFooter->section(position);
        section.text.clear();
        section.alignment = Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask;
        const int width = isColumnHidden(column) ? 0 : columnWidth(column);
        // Cuts off what is scrolled out on the left. With widths 100 and 80 and a scroll of 120,
        // the first section gets 0 and the second 100 + 80 - 120 = 60.
        if (x >= scrolled)
            section.width = width;
        else if (x + width > scrolled)
            section.width = x + width - scrolled;
        else
            section.width = 0;
        x += width;
        const int tag = columnTag(column);
        // Sections of no width are not summed, which saves a pass over all rows; scrolling them
        // into view calls this method again.
        if (section.width > 0 && (TagListed(ztSortInteger, tag) || TagListed(ztSortReal, tag)))
            CalcFooterSum(tag);
    }
    FFooter->update();
}

void TztListView::CalcFooterSum(int tag)
{
    const int column = GetColIndexFromTag(tag);
    // Footer sections are numbered by display position, so the tag is first turned into a column
    // and then into its place on screen.
    const int position = column >= 0 ? header()->visualIndex(column) : -1;
    if (!FFooter || position < 0 || position >= FFooter->sectionCount())
        return;
    // Each cell as a decimal sort key; one that does not convert (an empty one too) counts as -1.
    double sum = 0;
    for (int i = 0; i < count(); ++i)
        sum += TextToFloatDef(cellText(item(i), tag));
    FFooter->section(position).text = FormatFloatMask(FFooter->DefaultMaskNumbers, sum);
    FFooter->update();
}
