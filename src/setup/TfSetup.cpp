/*
 * Lets the user edit the proxy's server and port and the backup-before-update choice, and hands
 * them to the update session. The constructor only builds the window; Init must follow, as it
 * fills the fields and keeps the session that saving works on. Edits stay in the fields until Save
 * checks the port and passes the values to the session as a single job. Close drops them.
 */
#include "TfSetup.h"

#include "session/SessionThread.h"

#include "session/UpdateSession.h"
#include "ui/ActionButton.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/UiUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfSetup::TfSetup(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(ScaleToDpi(457), ScaleToDpi(197));

    // The actions come before the buttons, whose constructors take them.
    actProxyReset = MakeAction(this, "actProxyReset", QStringLiteral("Reset"));
    actSave = MakeAction(this, "actSave", QStringLiteral("Save"));
    actClose = MakeAction(this, "actClose", QStringLiteral("Close"));
    connect(actProxyReset, &QAction::triggered, this, &TfSetup::actProxyResetExecute);
    connect(actSave, &QAction::triggered, this, &TfSetup::actSaveExecute);
    connect(actClose, &QAction::triggered, this, &QDialog::close);

    // The proxy group: a grid of two fixed columns (100 and 150 pixels) and three rows.
    gbProxy = new QGroupBox(QStringLiteral("Proxy"), this);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    // The ampersand marks the access key: Alt+R here, Alt+P for the port and Alt+B for the backup
    // box, so a new text needs another letter.
    lbServer = new QLabel(QStringLiteral("Se&rver"), gbProxy);
    lbServer->setObjectName(QStringLiteral("lbServer"));
    lbPort = new QLabel(QStringLiteral("&Port"), gbProxy);
    lbPort->setObjectName(QStringLiteral("lbPort"));
    edProxyServer = new QLineEdit(gbProxy);
    edProxyServer->setObjectName(QStringLiteral("edProxyServer"));
    edProxyPort = new QLineEdit(gbProxy);
    edProxyPort->setObjectName(QStringLiteral("edProxyPort"));
    // Each label's access key goes to its field.
    lbServer->setBuddy(edProxyServer);
    lbPort->setBuddy(edProxyPort);
    btnReset = new ActionButton(actProxyReset, gbProxy);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    for (QWidget *w : {static_cast<QWidget *>(lbServer), static_cast<QWidget *>(lbPort)})
        w->setFixedWidth(ScaleToDpi(100));
    // The casts give the braced list one element type; line edits and a button together would not
    // compile in this loop.
    for (QWidget *w : {static_cast<QWidget *>(edProxyServer), static_cast<QWidget *>(edProxyPort),
                       static_cast<QWidget *>(btnReset)})
        w->setFixedWidth(ScaleToDpi(150));
    gpProxy = new TztGridPanel(gbProxy);
    gpProxy->setObjectName(QStringLiteral("gpProxy"));
    gpProxy->setColumnWidths({100, 150});
    gpProxy->addRow(28, {lbServer, edProxyServer});
    gpProxy->addRow(28, {lbPort, edProxyPort});
    // No label in this row: the button stands in the second column, under the two fields.
    gpProxy->addRow(100, {nullptr, btnReset}, TztGridPanel::SizeStyle::Rest);
    auto *proxyLayout = new QVBoxLayout(gbProxy);
    proxyLayout->setContentsMargins(5, 5, 5, 5);
    proxyLayout->addWidget(gpProxy);

    btnClose = new ActionButton(actClose, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnSave = new ActionButton(actSave, this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    for (ActionButton *b : {btnClose, btnSave})
        b->setFixedSize(ScaleToDpi(120), ScaleToDpi(25));
    // Enter saves what was typed; it never empties the fields, as "Reset" would.
    for (ActionButton *b : {btnReset, btnClose})
        b->setAutoDefault(false);
    btnSave->setDefault(true);
    QWidget *bottom = ButtonRow(this, {btnClose, btnSave}, 41, QMargins(5, 5, 5, 5));
    bottom->setObjectName(QStringLiteral("paBottom"));

    cbBackupBeforeUpdate = new QCheckBox(QStringLiteral("&Backup of the database before each update"), this);
    cbBackupBeforeUpdate->setObjectName(QStringLiteral("cbBackupBeforeUpdate"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 0);
    // Only the group has a stretch factor, so it takes the extra height when the window grows.
    layout->addWidget(gbProxy, 1);
    layout->addWidget(cbBackupBeforeUpdate);
    layout->addWidget(bottom);
}

// The session is kept by pointer and not owned, so it must outlive its use by this window.
void TfSetup::Init(SessionThread &session)
{
    FSession = &session;
    edProxyServer->setText(session.view().proxyHost);
    edProxyPort->setText(QString::number(session.view().proxyPort));
    cbBackupBeforeUpdate->setChecked(session.view().backupBeforeUpdate);
}

// Changes the two fields only: the session keeps its proxy until Save, and the backup box stays as
// it is.
void TfSetup::actProxyResetExecute()
{
    edProxyServer->clear();
    edProxyPort->setText(QStringLiteral("0"));
}

void TfSetup::actSaveExecute()
{
    // An empty or blank port counts as 0, written into the field so that the user sees what is
    // saved.
    if (edProxyPort->text().trimmed().isEmpty())
        edProxyPort->setText(QStringLiteral("0"));
    // The port is checked before anything is applied: a bad one leaves the proxy as it was.
    const Result<int> port = UpdateSession::parseProxyPort(edProxyPort->text());
    if (!port) {
        MessageBoxes::show(this, EngineHost::Message::Error, port.error());
        return;
    }
    if (FSession) {
        // The values are read here and captured as copies, since the job runs on the session's
        // thread, where widgets must not be touched, and may outlast this window.
        const QString host = edProxyServer->text().trimmed();
        const bool backup = cbBackupBeforeUpdate->isChecked();
        const bool started = FSession->run([host, port = *port, backup](UpdateSession &session) {
            session.setProxy(host, port);
            session.setBackupBeforeUpdate(backup);
        });
        // A busy session takes no job: nothing is applied, and the window stays open with the
        // entries for another try.
        if (!started) {
            MessageBoxes::show(this, EngineHost::Message::Information, SessionThread::busyText());
            return;
        }
    }
    // Reached once the job is accepted, without waiting for it to finish.
    close();
}
