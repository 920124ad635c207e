// The configuration the updater works with, as the rows of the information window: folders, files,
// the database connection, the last-update dates, the languages and the proxy.
#pragma once

#include "util/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

struct InfoRow
{
    QString field;
    QString value;
};

// The values, read by the caller at the moment they are shown.
struct InfoValues
{
    QString instance; // the last used client instance
    QString serviceUrl;
    QStringList sources; // where lists and files are taken from, in order, when not the service alone
    QString nebPath;
    QString tempPath;
    QString dbVersion;
    QString profileFile;
    QString xmlFile; // the local copy of the structure-update list
    QString updaterPath;
    QString iniFile;
    QString iniSysmaster;
    QString languageFile;
    QString server;
    QString database;
    QString targetLastUpdate; // date keys
    QString sourceLastUpdate;
    QString systemLanguage;
    QString userLanguage;
    QString proxyServer;
    int proxyPort = 0;
    QString caFile;         // the update service's extra CA file; empty: none
    int timeoutSeconds = 0; // the update service's time-out; 0: no row
    // What is known of each list in this run: "verified: signed by the pinned key", "not verified (no
    // public key set)", or "not loaded in this run".
    QString structureList;
    QString clientList;
};

// A last-update key as the start check and the rows show it ("yyyy.mm.dd hh:mm"); an empty key (a
// database never updated) shows as an empty text. A key that is not a date key is an error.
Result<QString> LastUpdateText(const QString &key);

// The rows in the window's order; the proxy rows only when set; then the update service's CA file (when
// set), time-out and whether its lists are verified. A last-update key that is not a
// date key ends the rows before its own, with the error; an empty key (a database that was never
// updated) shows an empty date.
struct InfoRowList
{
    QList<InfoRow> rows;
    Status status; // a last-update key that is not a date key: the rows end before its own
};
InfoRowList InfoRows(const InfoValues &values);
