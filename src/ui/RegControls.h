// Controls that keep their value in the settings of a handler: the section is IniGroup (else the
// handler's GroupName, else "Common"), the key IniSection (else the control's object name). With
// IniSaveDB the value goes to the database table SetRegistry instead, under "<window>.<control>".
// Editing one enables the handler's save button.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>

class TregHandler;

// What every bound control carries.
struct RegBinding
{
    TregHandler *IniHandler = nullptr;
    QString IniGroup;
    QString IniSection;
    bool IniSaveDB = false;

    QString group() const;
    QString key(const QObject *control) const;
    // The control's value in the settings file (current when none is stored), and writing it there.
    QString read(const QObject *control, const QString &current) const;
    void write(const QObject *control, const QString &value) const;
    // "<window>.<control>": the name of a database-backed value.
    static QString dbName(const QWidget *control);
};

class TregCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TregCheckBox(QWidget *parent = nullptr);
    RegBinding binding;
    void Load();
    void Save();
};

class TregEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TregEdit(QWidget *parent = nullptr);
    RegBinding binding;
    // def: the text a database-backed value without a stored text takes (empty: left as it is).
    void Load(const QString &def = QString());
    void Save();
};

class TregUpDown : public QSpinBox
{
    Q_OBJECT
public:
    explicit TregUpDown(QWidget *parent = nullptr);
    RegBinding binding;
    void Load();
    void Save();
};

class TregComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TregComboBox(QWidget *parent = nullptr);
    RegBinding binding;
    void Load();
    void Save();
};

// A date: saved as "dd.mm.yyyy", shown as "yyyy.MM.dd"; loaded only from the database.
class TregDateTimePicker : public QDateEdit
{
    Q_OBJECT
public:
    explicit TregDateTimePicker(QWidget *parent = nullptr);
    RegBinding binding;
    void Load();
    void Save();
};

// A folder: an empty one becomes the program folder + IniSubDir; a missing one is made when asked to
// (IniForceDir, or "force" in section "path"); one that cannot be made or written falls back to a
// folder of the user.
class TregPath : public QLineEdit
{
    Q_OBJECT
public:
    explicit TregPath(QWidget *parent = nullptr);
    RegBinding binding;
    QString IniSubDir;
    bool IniForceDir = false;
    // Load fails (with the message the window shows before the program ends) when a forced folder
    // cannot be made.
    bool Load(QString *fatal = nullptr);
    void Save();
};

class TregFile : public QLineEdit
{
    Q_OBJECT
public:
    explicit TregFile(QWidget *parent = nullptr);
    RegBinding binding;
    QString IniFilter; // kept for a file dialog
    void Load();
    void Save();
};

// Loads (mode other than 1) or saves (mode 1) every bound control of owner that is bound to the
// handler, in creation order; database-backed edits are left to DBLoadOrSave. After saving, the save
// button is disabled.
void LoadOrSave(TregHandler &handler, QWidget *owner, int mode);
// The database-backed edits and date pickers of owner bound to the handler.
void DBLoadOrSave(TregHandler &handler, QWidget *owner, int mode);
// The button that editing a bound control enables (nothing: none).
void SetSaveButton(TregHandler &handler, QWidget *button);
