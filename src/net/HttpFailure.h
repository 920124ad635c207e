// Why a request failed, in the words the transport reports: one pure function from what the request
// met (plain values) to its text, so that every case reads in one place and is tested as a table.
#pragma once

#include "net/HttpConnection.h"

#include <QString>
#include <QStringList>

struct RequestFacts
{
    QString url; // as shown (fully encoded)
    HttpOutcome::End end = HttpOutcome::End::Done;
    QString transportError;         // the connection's text, when it failed of itself
    QStringList certificateReasons; // why the server's certificate was refused
    int status = 0;                 // 0: no answer
    bool accepted = false;          // the status carries what was asked for (200, a 206 asked, a 304)
    QString reason;                 // the status line's reason, printable
    QString redirectTarget;         // where a Location header points, resolved and printable
    // What the transport itself refused, checked first in this order:
    QString sinkError; // the caller's sink did not take a piece
    bool writeFailed = false;
    QString writeTarget; // the file written, with native separators; may be empty
    QString writeError;
    QString badBody;         // the body as sent cannot be taken (encoding, range)
    QString wrongSize;       // a file's body has not the size its list names
    bool tooLarge = false;   // a document over its maximum
    qint64 maxBodyBytes = 0; // the request's maximum
    qint64 listMaxBytes = 0; // the transport's list maximum ("UpdateListMaxMB")
    bool unsent = false;     // never sent: the request before it on the connection failed
    // The settings the texts name.
    int timeoutSeconds = 0;
    qint64 minRateBytes = 0;
    int minRateSeconds = 0;
};

// The failure's text; empty when the request brought what was asked for.
QString RequestFailureText(const RequestFacts &facts);
