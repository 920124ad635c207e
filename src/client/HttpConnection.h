// One keep-alive HTTP/1.1 connection to the update service, straight or through an HTTP proxy (a
// CONNECT tunnel for HTTPS), driven with blocking calls by the one thread that owns it. A request
// reuses the connection the previous one left open when it goes the same way; a connection the
// server closed while it was idle is opened anew once, as GET may be repeated.
#pragma once

#include "client/ProxySettings.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QSslSocket;

// Where a connection goes. A connection serves the next request only on the same route, so a new
// proxy or new trusted certificates take effect at once.
struct HttpRoute
{
    QString scheme; // "http" or "https"
    QString host;
    int port = 0;
    ProxySettings proxy;
    QList<QSslCertificate> extraCa;
    quint64 generation = 0; // raised to close whatever is open

    // The route to the url's scheme, host and port (the scheme's own port when it names none).
    static HttpRoute to(const QUrl &url, const ProxySettings &proxy, const QList<QSslCertificate> &extraCa,
                        quint64 generation);
    bool operator==(const HttpRoute &other) const;
};

struct HttpRequest
{
    HttpRoute route;
    QUrl url;
    QByteArray headerLines;    // "Name: value\r\n" lines beside Host and Connection
    int stallMilliseconds = 0; // the most time without any progress
    const std::atomic<bool> *cancel = nullptr;
};

// The status line and the headers the program uses.
struct HttpHead
{
    int status = 0;
    QByteArray reason;
    QByteArray contentType;
    QByteArray location;
    qint64 contentLength = -1; // -1 when not announced
};

// How an exchange ended.
struct HttpOutcome
{
    enum class End
    {
        Done,        // the whole answer was read
        Stopped,     // the receiver asked to stop
        Cancelled,   // the cancel flag was raised
        TimedOut,    // nothing happened for the stall time
        Certificate, // the server's certificate was refused
        Failed       // anything else; error says what
    };
    End end = End::Done;
    QString error;
    QList<QSslError> certificateErrors;
};

class HttpConnection
{
public:
    // What the answer is handed to, on the connection's thread.
    struct Receiver
    {
        // The status and headers; false stops the exchange (the body is not read).
        std::function<bool(const HttpHead &)> head;
        // Room for up to size bytes of the body; the connection reads into it, then calls took with
        // the number of bytes it read there. took returns false to stop the exchange.
        std::function<char *(qint64 size)> room;
        std::function<bool(qint64 count)> took;
    };

    HttpConnection();
    ~HttpConnection();

    HttpOutcome exchange(const HttpRequest &request, const Receiver &receiver);
    // Closes the connection; the next request opens a new one.
    void close();

private:
    HttpOutcome open(const HttpRequest &request);
    HttpOutcome send(const HttpRequest &request, const Receiver &receiver, bool *answered);
    // Waits until something can be read; an outcome other than Done when it cannot be.
    HttpOutcome waitForBytes(const HttpRequest &request);
    HttpOutcome readHead(const HttpRequest &request, QList<QByteArray> *lines);
    HttpOutcome readBody(const HttpRequest &request, const Receiver &receiver, const HttpHead &head,
                         bool chunked);
    // Reads exactly size bytes of the body (or, with size -1, until the server closes).
    HttpOutcome readBodyPart(const HttpRequest &request, const Receiver &receiver, qint64 size);
    HttpOutcome readLine(const HttpRequest &request, QByteArray *line);
    HttpOutcome socketFailure() const;

    std::unique_ptr<QSslSocket> FSocket;
    HttpRoute FRoute;
    bool FReusable = false;
};
