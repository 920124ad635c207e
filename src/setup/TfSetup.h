// The proxy setup window: shows the proxy the update session's HTTP client uses and changes it. The
// values reach the INI file when the main window closes.
#pragma once

#include <QDialog>

class ActionButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TztGridPanel;
class SessionThread;

class TfSetup : public QDialog
{
    Q_OBJECT
public:
    explicit TfSetup(QWidget *parent = nullptr);

    // Shows the proxy in force of the session, which Save changes (a workflow of its own; the window
    // runs only while none runs).
    void Init(SessionThread &session);

    QGroupBox *gbProxy;
    TztGridPanel *gpProxy;
    QLabel *lbServer;
    QLabel *lbPort;
    QLineEdit *edProxyServer;
    QLineEdit *edProxyPort;
    QCheckBox *cbBackupBeforeUpdate; // every "Update SQL" backs the database up first
    QAction *actProxyReset;
    QAction *actSave;
    QAction *actClose;
    ActionButton *btnReset;
    ActionButton *btnSave;
    ActionButton *btnClose;

private:
    void actProxyResetExecute();
    void actSaveExecute();

    SessionThread *FSession = nullptr;
};
