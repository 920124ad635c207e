/*
 * Ties Qt input controls to a settings handler. The constructors connect the signals of a user's
 * edit to markDirty, which enables the handler's save button; Load and Save go through the
 * control's binding to the settings file or the database. The binding has to be filled in before
 * Load, and a control without a handler stores nothing. LoadOrSave and DBLoadOrSave walk a whole
 * window, and a window with database-backed edits needs both.
 */
#include "RegControls.h"

#include "settings/TregHandler.h"
#include "util/AppPaths.h"
#include "util/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>

#include <cstring>
#include <tuple>

QString RegBinding::group() const
{
    // A null handler is allowed here and gives "Common"; read and write below use it unchecked, so
    // their callers test IniHandler first.
    if (!IniGroup.isEmpty())
        return IniGroup;
    return IniHandler && !IniHandler->GroupName.isEmpty() ? IniHandler->GroupName : QStringLiteral("Common");
}

QString RegBinding::key(const QObject *control) const
{
    return IniSection.isEmpty() ? control->objectName() : IniSection;
}

QString RegBinding::read(const QObject *control, const QString &current) const
{
    return IniHandler->ReadEntry(group(), key(control), current);
}

void RegBinding::write(const QObject *control, const QString &value) const
{
    IniHandler->WriteEntry(group(), key(control), value);
}

// Built from the top-level window at the moment of the call: renaming the window or the control
// makes it look for a different stored value. A control edUser in a window fMain gives
// "fMain.edUser".
QString RegBinding::dbName(const QWidget *control)
{
    const QWidget *form = control->window();
    return (form ? form->objectName() : QString()) + u'.' + control->objectName();
}

namespace {

void markDirty(const RegBinding &b)
{
    if (b.IniHandler && b.IniHandler->SaveButton)
        b.IniHandler->SaveButton(true);
}

// Database-backed values are kept under "<window>.<control>", which also becomes the key.
QString loadDb(RegBinding &b, const QWidget *control)
{
    // Changes the binding, so from now on key() gives this name too. Saving builds the name again
    // and does not depend on an earlier load.
    b.IniSection = RegBinding::dbName(control);
    return b.IniHandler->ztRegEditLoadDB(b.IniSection);
}

} // namespace

// --- check box ---------------------------------------------------------------------------------------

TregCheckBox::TregCheckBox(QWidget *parent) : QCheckBox(parent)
{
    // clicked comes from the user and not from setChecked, so Load does not enable the save
    // button.
    connect(this, &QCheckBox::clicked, this, [this] { markDirty(binding); });
}

void TregCheckBox::Load()
{
    // The present state is passed as the default for a missing entry. IniSaveDB has no effect on a
    // check box.
    if (binding.IniHandler)
        setChecked(binding.IniHandler->ReadBoolEntry(binding.group(), binding.key(this), isChecked()));
}

void TregCheckBox::Save()
{
    if (binding.IniHandler)
        binding.IniHandler->WriteBoolEntry(binding.group(), binding.key(this), isChecked());
}

// --- edit --------------------------------------------------------------------------------------------

TregEdit::TregEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { markDirty(binding); });
}

void TregEdit::Load(const QString &def)
{
    if (!binding.IniHandler)
        return;
    if (binding.IniSaveDB) {
        const QString stored = loadDb(binding, this);
        // An empty answer counts as nothing stored: def then takes its place and, if that is empty
        // too, the text stays.
        if (!stored.isEmpty())
            setText(stored);
        else if (!def.isEmpty())
            setText(def);
        return;
    }
    setText(binding.read(this, text()));
}

void TregEdit::Save()
{
    if (!binding.IniHandler)
        return;
    if (binding.IniSaveDB)
        binding.IniHandler->ztRegEditSaveDB(RegBinding::dbName(this), text());
    else
        binding.write(this, text());
}

// --- up-down -----------------------------------------------------------------------------------------

TregUpDown::TregUpDown(QWidget *parent) : QSpinBox(parent)
{
    // QSpinBox starts with 0 to 99 and would cut a stored 250 down to 99.
    setRange(-2147483647, 2147483647);
    // valueChanged also fires for setValue; the focus test keeps a Load into an unfocused control
    // from counting as an edit.
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (hasFocus())
            markDirty(binding);
    });
}

void TregUpDown::Load()
{
    if (!binding.IniHandler)
        return;
    if (binding.IniSaveDB) {
        bool ok = false;
        const int stored = loadDb(binding, this).toInt(&ok);
        // Without this test an empty or non-numeric text would set 0 instead of leaving the value
        // alone.
        if (ok)
            setValue(stored);
        return;
    }
    setValue(binding.IniHandler->ReadIntEntry(binding.group(), binding.key(this), value()));
}

void TregUpDown::Save()
{
    if (!binding.IniHandler)
        return;
    if (binding.IniSaveDB)
        binding.IniHandler->ztRegEditSaveDB(RegBinding::dbName(this), QString::number(value()));
    else
        binding.write(this, QString::number(value()));
}

// --- combo box ---------------------------------------------------------------------------------------

TregComboBox::TregComboBox(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this] { markDirty(binding); });
}

void TregComboBox::Load()
{
    if (!binding.IniHandler)
        return;
    const QString text = binding.read(this, currentText());
    // The list has to be filled before Load. The text is stored and not the index, so a reordered
    // list still finds its entry; a text not in the list is taken over only by an editable box,
    // otherwise the selection stays.
    const int at = findText(text);
    if (at >= 0)
        setCurrentIndex(at);
    else if (isEditable())
        setEditText(text);
}

void TregComboBox::Save()
{
    if (binding.IniHandler)
        binding.write(this, currentText());
}

// --- date picker ---------------------------------------------------------------------------------------

TregDateTimePicker::TregDateTimePicker(QWidget *parent) : QDateEdit(parent)
{
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (hasFocus())
            markDirty(binding);
    });
}

void TregDateTimePicker::Load()
{
    setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
    if (!binding.IniHandler || !binding.IniSaveDB)
        return;
    const QString stored = loadDb(binding, this);
    // The pattern has to match the one in Save, not the display format; an empty or unreadable
    // text gives an invalid date, and the shown one stays.
    const QDate date = QDate::fromString(stored, QStringLiteral("dd.MM.yyyy"));
    if (date.isValid())
        setDate(date);
}

void TregDateTimePicker::Save()
{
    if (!binding.IniHandler)
        return;
    const QString text = date().toString(QStringLiteral("dd.MM.yyyy"));
    if (binding.IniSaveDB)
        binding.IniHandler->ztRegEditSaveDB(RegBinding::dbName(this), text);
    else
        binding.write(this, text);
}

// --- path ------------------------------------------------------------------------------------------

TregPath::TregPath(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { markDirty(binding); });
}

bool TregPath::Load(QString *fatal)
{
    if (!binding.IniHandler)
        return true;
    TregHandler &h = *binding.IniHandler;
    const bool force = h.ReadEntry(QStringLiteral("path"), QStringLiteral("force"), QStringLiteral("0")) ==
                       QLatin1String("1");
    setText(binding.read(this, text()));
    // A disabled field or a text with a percent sign keeps what was read, with no folder made or
    // checked.
    if (!isEnabled() || text().contains(u'%'))
        return true;
    if (text().isEmpty())
        setText(h.PathApplication() + IniSubDir);
    if (!QFileInfo(text()).isDir() && (IniForceDir || force))
        std::ignore = CreateFolder(text()); // whether the folder is there now is checked next
    // Has to come after the attempt to create the folder. IniForceDir alone does not make Load
    // return false; only the handler-wide setting does.
    if (force && !QFileInfo(text()).isDir()) {
        if (fatal)
            *fatal = QStringLiteral("Directory could not be created or not found: ") + text() + u'\n' +
                     QStringLiteral("Application will be terminated.");
        return false;
    }
    if (!QFileInfo(text()).isDir() && !IsFolderWritable(text())) {
        // The fallback is put into the field but not created here. With AppSubPath "App" and
        // IniSubDir "Docs" it is the profile folder followed by "App/Docs/"; a RootPath of "user"
        // takes the program folder instead.
        if (h.RootPath.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)
            setText(h.PathApplication() + IniSubDir);
        else if (!h.AppSubPath.isEmpty())
            setText(AppPaths::withTrailingDelimiter(GetUserProfileFolder(QString())) + h.AppSubPath + u'/' +
                    IniSubDir + u'/');
        else
            setText(AppPaths::withTrailingDelimiter(GetUserProfileFolder(QString())) + IniSubDir + u'/');
    }
    return true;
}

void TregPath::Save()
{
    // A disabled field leaves the stored path alone; otherwise the text is written as Load may
    // have replaced it.
    if (binding.IniHandler && isEnabled())
        binding.write(this, text());
}

// --- file ------------------------------------------------------------------------------------------

TregFile::TregFile(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { markDirty(binding); });
}

void TregFile::Load()
{
    if (binding.IniHandler)
        setText(binding.read(this, text()));
}

void TregFile::Save()
{
    if (binding.IniHandler)
        binding.write(this, text());
}

// --- whole windows -----------------------------------------------------------------------------------

namespace {

template <typename Control> bool runFor(QObject *object, TregHandler &handler, bool save)
{
    // Compares the exact class, so a subclass with its own Q_OBJECT is not matched. True means the
    // type was recognised, even if the control belongs to another handler, and ends the chain in
    // LoadOrSave.
    if (std::strcmp(object->metaObject()->className(), Control::staticMetaObject.className()) != 0)
        return false;
    auto *control = static_cast<Control *>(object);
    if (control->binding.IniHandler != &handler)
        return true;
    if (save)
        control->Save();
    else
        control->Load();
    return true;
}

} // namespace

void LoadOrSave(TregHandler &handler, QWidget *owner, int mode)
{
    const bool save = mode == 1;
    for (QObject *object : owner->findChildren<QObject *>()) {
        if (auto *edit = qobject_cast<TregEdit *>(object); edit && edit->binding.IniSaveDB)
            continue;
        // The first matching type ends the chain. Date pickers are not in it; those with IniSaveDB
        // go through DBLoadOrSave.
        runFor<TregCheckBox>(object, handler, save) || runFor<TregEdit>(object, handler, save) ||
            runFor<TregPath>(object, handler, save) || runFor<TregUpDown>(object, handler, save) ||
            runFor<TregFile>(object, handler, save) || runFor<TregComboBox>(object, handler, save);
    }
    if (save) {
        if (handler.SaveButton)
            handler.SaveButton(false);
    } else {
        handler.ztLoaded = true;
    }
}

void DBLoadOrSave(TregHandler &handler, QWidget *owner, int mode)
{
    const bool save = mode == 1;
    for (QObject *object : owner->findChildren<QObject *>()) {
        if (auto *edit = qobject_cast<TregEdit *>(object);
            edit && edit->binding.IniSaveDB && edit->binding.IniHandler == &handler) {
            if (save)
                edit->Save();
            else
                edit->Load();
        } else if (auto *picker = qobject_cast<TregDateTimePicker *>(object);
                   picker && picker->binding.IniSaveDB && picker->binding.IniHandler == &handler) {
            if (save)
                picker->Save();
            else
                picker->Load();
        }
    }
    if (save && handler.SaveButton)
        handler.SaveButton(false);
}

void SetSaveButton(TregHandler &handler, QWidget *button)
{
    // The handler may outlive the button: the pointer turns null when the button is destroyed, and
    // the callback then does nothing. A second call replaces the first, so a handler drives one
    // button.
    QPointer<QWidget> guarded(button);
    handler.SaveButton = [guarded](bool enabled) {
        if (guarded)
            guarded->setEnabled(enabled);
    };
}
