// One keep-alive HTTP/1.1 connection to the update service, straight or through an HTTP proxy (a
// CONNECT tunnel for HTTPS), driven with blocking calls by the one thread that owns it. A request
// reuses the connection the previous one left open when it goes the same way; a connection the
// server closed while it was idle is opened anew once, as GET may be repeated.
#pragma once

#include "net/ProxySettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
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
    // The least rate: fewer than minRateBytes received in any minRateMilliseconds ends the request
    // (a server that sends a byte now and then is never silent long enough for the stall time).
    qint64 minRateBytes = 0;
    int minRateMilliseconds = 0;
    const std::atomic<bool> *cancel = nullptr;
};

// The status line and the headers the program uses.
struct HttpHead
{
    int status = 0;
    QByteArray reason;
    QByteArray contentType;
    QByteArray location;
    qint64 contentLength = -1;  // -1 when not announced
    QByteArray contentEncoding; // lower case; empty for the bytes as stored
    QByteArray etag;            // the validators of the document, as sent
    QByteArray lastModified;
    QByteArray contentRange; // of a partial answer (206)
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
        TooSlow,     // fewer bytes than the least rate asks for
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
    // What a head says about the body and the connection.
    struct Framing
    {
        bool chunked = false;
        bool keepAlive = true;
        QList<QByteArray> proxyChallenges; // the Proxy-Authenticate values of a 407
    };

    HttpOutcome open(const HttpRequest &request);
    // Connected (encrypted: and the TLS handshake done) before the stall deadline, or why not.
    HttpOutcome awaitSocket(const HttpRequest &request, bool encrypted, const QDeadlineTimer &stall);
    HttpOutcome openTunnel(const HttpRequest &request, const QDeadlineTimer &stall);
    // loginAsked: a proxy asked for the Basic login, which the next attempt gives.
    HttpOutcome send(const HttpRequest &request, const Receiver &receiver, bool *answered, bool *loginAsked);
    // Waits until something can be read; an outcome other than Done when it cannot be.
    HttpOutcome waitForBytes(const HttpRequest &request);
    // The status line and headers of one answer, interim answers passed over; peer names the sender
    // in a failure ("The update service", "The proxy server x").
    HttpOutcome readAnswerHead(const HttpRequest &request, const QString &peer, HttpHead *head,
                               Framing *framing);
    HttpOutcome readHead(const HttpRequest &request, const QString &peer, QList<QByteArray> *lines);
    HttpOutcome readBody(const HttpRequest &request, const Receiver &receiver, const HttpHead &head,
                         bool chunked);
    // Reads exactly size bytes of the body (or, with size -1, until the server closes).
    HttpOutcome readBodyPart(const HttpRequest &request, const Receiver &receiver, qint64 size);
    // One line of at most limit bytes, its line end included; *used gets the bytes it took.
    HttpOutcome readLine(const HttpRequest &request, QByteArray *line, qsizetype limit, qsizetype *used,
                         const QString &tooLong);
    // A line of the head, paid from the answer's head budget; the first freeBytes of it cost nothing
    // (a chunk's size line).
    HttpOutcome readHeadLine(const HttpRequest &request, QByteArray *line, const QString &peer,
                             qsizetype freeBytes = 0);
    // A new answer is awaited: its head budget, its byte count and the least rate start anew.
    void startAnswer();
    // Counts bytes received for the least rate; an outcome other than Done when it is not met.
    HttpOutcome received(const HttpRequest &request, qint64 count);
    HttpOutcome checkRate(const HttpRequest &request);
    // The Proxy-Authorization line for the route's proxy, when it asked for a login before.
    QByteArray proxyAuthorization(const HttpRoute &route) const;
    // Why a proxy's 407 could not be answered; empty when a Basic login should be tried.
    QString proxyLoginProblem(const HttpRoute &route, const QList<QByteArray> &challenges,
                              bool loginSent) const;
    HttpOutcome socketFailure() const;

    std::unique_ptr<QSslSocket> FSocket;
    HttpRoute FRoute;
    bool FReusable = false;
    qsizetype FHeadLeft = 0; // what the answer being read may still spend on its head and trailer
    qint64 FRateBytes = 0;   // received in the least rate's current window
    qint64 FRateWaited = 0;  // milliseconds of that window spent waiting for the server
    qint64 FAnswerBytes = 0; // received since the request was sent
    // A proxy that asked for a Basic login gets it with every later request; the login sent.
    QString FBasicProxy;
};
