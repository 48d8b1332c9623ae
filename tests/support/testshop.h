#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <utility>

class TestShopConnection;

// A scripted HTTP/1.1 server on 127.0.0.1 for tests that talk to "the shop". It listens on a
// free port, answers every request it reads with the next scripted Answer and records what it
// saw, so tests can check the request on the wire and how many requests were open at once.
//
// Which answer a request gets: the next queued one (enqueue) if any, else the handler's
// (setHandler) if one is set, else the default (setDefault; a bare 200 with an empty body).
// Requests on one connection are taken one after the other (keep-alive); a connection closes
// after an answer only when the request asked for it ("Connection: close") or the answer says so.
class TestShop : public QObject
{
    Q_OBJECT
public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct Answer
    {
        int status = 200;
        QList<Header> headers; // sent as given; Content-Length is added unless present here
        QByteArray body;
        int delayMs = 0;                // wait before sending anything
        bool neverAnswer = false;       // read the request, then keep the connection silent
        int dripBytes = 0;              // > 0: send the body in pieces of this many bytes ...
        int dripIntervalMs = 0;         // ... one piece at once and then one every this many ms
        int closeAfterBytes = -1;       // >= 0: close the connection after this many body bytes
        bool resetBeforeAnswer = false; // reset the connection right after reading the request
        bool resetWhenCut = false;      // closeAfterBytes resets the connection, not closes it
        bool resetAfterAnswer = false;  // reset the connection once the answer is written
        QList<int> interim;             // interim (1xx) statuses sent at once, before the delay
        qint64 fillBytes = 0;           // blanks after `body`, made while sending (no memory)
        bool lengthless = false;        // no Content-Length: the body ends when the shop closes
        bool chunked = false;           // Transfer-Encoding: chunked, one chunk per piece sent
        int endlessHeadersMs = 0;       // > 0: after the status line one more header line every
                                        // this many ms, and never the end of the head
        int endlessExtensionMs = 0;     // > 0 (chunked): the first chunk's size line never ends,
                                        // one more byte of a chunk extension every this many ms

        // 200 (or `code`) with Content-Type application/json and `body`.
        static Answer json(const QByteArray &body, int code = 200);
        // `code` with no Content-Type and an empty body unless given.
        static Answer withStatus(int code, const QByteArray &contentType = {},
                                 const QByteArray &body = {});
        // `code` (301, 302, 303, 307, 308) with a Location header.
        static Answer redirect(const QByteArray &location, int code = 302);
        static Answer silent();
        static Answer reset();

        // Builder style changes, e.g. Answer::json(body).delayed(3000).
        Answer &header(const QByteArray &name, const QByteArray &value);
        Answer &delayed(int ms);
        Answer &dripping(int bytes, int intervalMs);
        Answer &closingAfter(int bodyBytes);
        Answer &resettingAfter(int bodyBytes);
        Answer &interimStatus(int code);
        Answer &filled(qint64 blanks);
        Answer &withoutLength();
        Answer &inChunks();
        Answer &endlessHeaders(int intervalMs);
        Answer &endlessChunkExtension(int intervalMs);

        // The body's length on the wire: `body` and the filler.
        qint64 bodySize() const { return body.size() + fillBytes; }
    };

    enum class State {
        open,           // read and not yet fully answered
        answered,       // the whole answer was written
        closedByShop,   // the script closed the connection before the answer was complete
        closedByClient, // the client closed or aborted before the answer was complete
    };
    Q_ENUM(State)

    struct Request
    {
        int index = -1;      // arrival order over the shop's lifetime, from 0
        int connection = -1; // which accepted connection carried it, from 0
        QByteArray method;
        QByteArray target; // path and query exactly as on the wire
        QByteArray version;
        QList<Header> headers; // names as sent, in order
        QByteArray body;
        qint64 arrivedMs = -1;    // ms since start() when the request was complete
        qint64 endedMs = -1;      // ms since start() when it stopped being open
        qint64 bodyBytesSent = 0; // of the answer's body, handed to the socket
        State state = State::open;

        // The first header of that name, compared without regard to case; empty if absent.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
        QString path() const;    // decoded path, without the query
        QUrlQuery query() const; // the query items
    };

    using Handler = std::function<Answer(const Request &)>;

    explicit TestShop(QObject *parent = nullptr);
    ~TestShop() override;

    // Listens on 127.0.0.1 on a free port and starts the clock of arrivedMs.
    bool start();
    quint16 port() const;
    QUrl url() const; // http://127.0.0.1:PORT, no path
    QUrl url(const QString &path) const;

    void enqueue(const Answer &answer);
    void setDefault(const Answer &answer);
    void setHandler(Handler handler); // an empty handler removes it

    QList<Request> requests() const { return m_requests; }
    Request request(int index) const { return m_requests.value(index); }
    int requestCount() const { return int(m_requests.size()); }
    int openNow() const { return m_openNow; }
    int maxOpen() const { return m_maxOpen; } // the most requests open at the same time
    int connectionCount() const { return m_connectionCount; } // accepted so far
    int openConnections() const { return int(m_connections.size()); }
    qint64 elapsedMs() const; // ms since start()

    // Closes every connection at once (as a shop going away would) and stops listening.
    void stop();

Q_SIGNALS:
    void requestReceived(int index);
    void requestEnded(int index, TestShop::State state);
    void connectionClosed(int connection);

private:
    friend class TestShopConnection;

    void accept();
    int record(Request request);
    Answer answerFor(const Request &request);
    void end(int index, State state);
    void sent(int index, qint64 bodyBytes);
    void forget(TestShopConnection *connection);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QList<Answer> m_queue;
    Answer m_default;
    Handler m_handler;
    QList<Request> m_requests;
    QList<TestShopConnection *> m_connections;
    int m_openNow = 0;
    int m_maxOpen = 0;
    int m_connectionCount = 0;
};
