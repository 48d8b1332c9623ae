/*
 * Serves scripted HTTP answers over real local sockets and keeps a log of the requests. Each
 * accepted socket gets a connection object that buffers input, parses a complete request, has the
 * shop record it and choose its answer, then writes head and body from a small state machine
 * driven by a timer and by the socket's bytesWritten signal. The link between the two classes is
 * the request's index in the shop's list: the connection reports sent bytes and the end of the
 * request under it. All of it runs on signals, so the thread needs a running event loop.
 */
#include "support/testshop.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <optional>

namespace {

// Checked only while the blank line that ends the head is still missing; a longer head that
// arrives complete is parsed.
constexpr qsizetype maxHeadBytes = 64 * 1024;
// While sending at full speed, at most this much waits in the socket: a huge answer is made as
// the client takes it in.
constexpr qint64 sendAheadBytes = 1024 * 1024;
// The pump writes at most this much per step, so it is also the largest chunk of a chunked answer
// that does not drip.
constexpr qint64 sendPieceBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 102:
        return "Processing";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool hasHeader(const QList<TestShop::Header> &headers, QByteArrayView name)
{
    return std::any_of(headers.begin(), headers.end(), [name](const TestShop::Header &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The first match wins, and an absent header gives the same empty result as one with an empty
// value.
QByteArray headerValue(const QList<TestShop::Header> &headers, QByteArrayView name)
{
    for (const TestShop::Header &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

// One accepted connection: reads requests one at a time and plays the scripted answer of each.
class TestShopConnection : public QObject
{
public:
    TestShopConnection(TestShop &shop, QTcpSocket *socket, int id)
        : QObject(&shop), m_shop(shop), m_socket(socket), m_id(id)
    {
        // The server owns sockets it hands out; taking over the parent makes the socket die with
        // this connection.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &TestShopConnection::read);
        connect(m_socket, &QTcpSocket::disconnected, this, &TestShopConnection::lost);
        // A close by the peer can arrive both as an error and as a disconnect; m_gone makes the
        // second call of lost() do nothing.
        connect(m_socket, &QTcpSocket::errorOccurred, this, &TestShopConnection::lost);
        m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
        connect(&m_timer, &QTimer::timeout, this, &TestShopConnection::tick);
        // Room in the socket restarts the pump only at full speed; a dripping body must keep to
        // its timer.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_phase == Phase::sending)
                pump();
        });
        // Data may have arrived before the signals were connected.
        QTimer::singleShot(0, this, &TestShopConnection::read);
    }

    // Without signals: used while the shop itself is being destroyed.
    void discard()
    {
        // Set before abort(), and the signals are cut too, so lost() cannot call back into a shop
        // that is being torn down.
        m_gone = true;
        m_timer.stop();
        m_socket->disconnect(this);
        m_socket->abort();
    }

    // Closes at once, ending the current request as closed by the shop.
    void drop(bool reset)
    {
        // Ends the open request before touching the socket: m_current is already -1 when the
        // socket's own signals reach lost(), so the request counts as closedByShop and not as
        // closedByClient.
        if (m_gone)
            return;
        m_timer.stop();
        m_phase = Phase::closing;
        if (m_current >= 0)
            m_shop.end(std::exchange(m_current, -1), TestShop::State::closedByShop);
        if (reset) {
            // A zero linger time makes the close a TCP reset instead of an orderly shutdown.
            const qintptr fd = m_socket->socketDescriptor();
            if (fd >= 0) {
                linger option{1, 0};
                ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &option, sizeof option);
            }
            // Unlike the orderly close below, abort() discards whatever still waits in the
            // socket's write buffer.
            m_socket->abort();
        } else {
            m_socket->disconnectFromHost(); // sends what was written, then closes
        }
        // The close may have finished at once. If disconnected has already led to lost(), this
        // second call returns early; the object still exists, because forget() only schedules its
        // deletion.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            lost();
    }

    int id() const { return m_id; }

private:
    // Requests are taken only in idle. The timer drives waiting, dripping and endless,
    // bytesWritten drives sending, silent waits for either side to close, and closing throws away
    // further input.
    enum class Phase { idle, waiting, sending, dripping, endless, silent, closing };

    void read()
    {
        if (m_gone)
            return;
        // Input is collected even while an answer is in progress, so requests sent ahead wait here
        // for their turn.
        m_buffer += m_socket->readAll();
        if (m_phase == Phase::closing) {
            m_buffer.clear();
            return;
        }
        takeRequests();
    }

    // Reads and answers complete requests from the buffer while no answer is in progress.
    void takeRequests()
    {
        // A slot of requestReceived may run an event loop that brings in more data; this guard
        // keeps a nested call from starting a second request inside the first.
        if (m_taking)
            return;
        m_taking = true;
        // Slots and handlers run inside the loop and may lead to this object's deletion, so
        // members are touched afterwards only if it still exists.
        QPointer<TestShopConnection> self(this);
        // A short answer can be finished within begin(), leaving phase idle and m_current -1; the
        // loop then goes straight on to the next buffered request.
        while (self && !m_gone && m_current < 0 && m_phase == Phase::idle) {
            std::optional<TestShop::Request> request = parse();
            if (!request)
                break;
            // HTTP/1.1 stays open unless told to close, while HTTP/1.0 closes unless told to stay:
            // a 1.0 request without a Connection header gives true here.
            const bool closeAfter =
                headerValue(request->headers, "Connection").toLower().contains("close") ||
                (request->version == "HTTP/1.0" &&
                 !headerValue(request->headers, "Connection").toLower().contains("keep-alive"));
            request->connection = m_id;
            const int index = m_shop.record(*request);
            // Set before the handler is asked, so that a stop() called from it ends this request,
            // and the check after the signal then sees that m_current has changed.
            m_current = index;
            m_answer = m_shop.answerFor(m_shop.m_requests.at(index));
            m_closeAfter = closeAfter ||
                           headerValue(m_answer.headers, "Connection").toLower().contains("close");
            // Emitted before any byte of the answer is written, so a test can still act on the
            // open request.
            Q_EMIT m_shop.requestReceived(index);
            if (!self || m_gone || m_current != index)
                break; // the test reacted by closing something
            begin();
        }
        if (self)
            m_taking = false;
    }

    // The next complete request, removed from the buffer; nothing while it is incomplete.
    std::optional<TestShop::Request> parse()
    {
        // Nothing leaves the buffer until head and body are both complete, so a request arriving
        // in parts is parsed again from its start with each new part.
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > maxHeadBytes)
                refuse(400);
            return std::nullopt;
        }
        // The cut drops the last header's line end. For "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
        // headEnd is 24, and the lines are "GET /a HTTP/1.1\r" and "Host: x", which is why the
        // '\r' below is removed only where present.
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first.at(2).startsWith("HTTP/")) {
            refuse(400);
            return std::nullopt;
        }
        TestShop::Request request;
        request.method = first.at(0);
        request.target = first.at(1);
        request.version = first.at(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                refuse(400);
                return std::nullopt;
            }
            request.headers.append(
                TestShop::Header{line.left(colon), line.mid(colon + 1).trimmed()});
        }
        if (hasHeader(request.headers, "Transfer-Encoding")) {
            refuse(501); // request bodies are read by Content-Length only
            return std::nullopt;
        }
        // Stays true when there is no Content-Length, which counts as an empty body; text that is
        // not a number turns it false.
        bool ok = true;
        const QByteArray lengthText = headerValue(request.headers, "Content-Length");
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            refuse(400);
            return std::nullopt;
        }
        // The 4 is the blank line's "\r\n\r\n": with headEnd 24 and 10 body bytes, 38 bytes are
        // removed, and what follows stays for the next request.
        const qsizetype total = headEnd + 4 + length;
        if (m_buffer.size() < total)
            return std::nullopt;
        request.body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, total);
        return request;
    }

    // Answers a request that cannot be read, without recording it, and closes.
    void refuse(int status)
    {
        // No request is open while parsing, so drop() has none to end; its orderly close still
        // lets this answer out.
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        drop(false);
    }

    // The order of the checks sets which options win: a reset comes before any byte, interim
    // statuses go out even if the answer then stays silent, and a delay holds back only the final
    // head.
    void begin()
    {
        if (m_answer.resetBeforeAnswer)
            return drop(true);
        // An interim response is a status line and an empty line, with no headers.
        for (const int status : std::as_const(m_answer.interim))
            m_socket->write(statusLine(status) + "\r\n");
        if (m_answer.neverAnswer) {
            m_phase = Phase::silent;
            return;
        }
        if (m_answer.delayMs > 0) {
            m_phase = Phase::waiting;
            m_timer.setSingleShot(true);
            m_timer.start(m_answer.delayMs);
            return;
        }
        sendHead();
    }

    static QByteArray statusLine(int status)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    }

    // One timer serves three phases, so the phase decides what a timeout means.
    void tick()
    {
        if (m_phase == Phase::waiting)
            sendHead();
        else if (m_phase == Phase::dripping)
            sendPiece();
        else if (m_phase == Phase::endless)
            sendEndless();
    }

    // Runs every endless part on a periodic timer until the client goes away.
    void beginEndless(int intervalMs)
    {
        // Leaves the request open: nothing here reaches writeBody(), so it ends only through
        // drop() or lost(). The first filler follows after one interval.
        m_phase = Phase::endless;
        m_timer.setSingleShot(false);
        m_timer.start(std::max(1, intervalMs));
    }

    void sendEndless()
    {
        // Numbers the filler headers, giving "X-Filler-1: x", then "X-Filler-2: x"; in a chunk
        // extension each tick adds a single byte.
        ++m_endlessCount;
        if (m_answer.endlessHeadersMs > 0)
            m_socket->write("X-Filler-" + QByteArray::number(m_endlessCount) + ": x\r\n");
        else
            m_socket->write("x");
    }

    void sendHead()
    {
        const Answer &answer = m_answer;
        QByteArray head = statusLine(answer.status);
        // The scripted headers and the closing blank line are left out here, so the client never
        // sees the head end.
        if (answer.endlessHeadersMs > 0) {
            m_socket->write(head);
            return beginEndless(answer.endlessHeadersMs);
        }
        for (const TestShop::Header &header : answer.headers)
            head += header.first + ": " + header.second + "\r\n";
        // A framing header given by the script is sent as it stands, and none is added beside it,
        // even if its length differs from the body's.
        const bool framed = hasHeader(answer.headers, "Content-Length") ||
                            hasHeader(answer.headers, "Transfer-Encoding");
        if (answer.chunked && !framed)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasNoBody(answer.status) && !answer.lengthless && !framed)
            head += "Content-Length: " + QByteArray::number(answer.bodySize()) + "\r\n";
        // Without a length the client can tell the end of the body only by the close, so the close
        // is announced.
        if ((m_closeAfter || answer.lengthless) && !hasHeader(answer.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (answer.chunked && answer.endlessExtensionMs > 0) {
            // Opens a one-byte chunk whose size line never gets its line end; the ticks lengthen
            // the extension's value.
            m_socket->write("1;filler=");
            return beginEndless(answer.endlessExtensionMs);
        }
        m_sent = 0;
        // A body of 100 bytes with 50 blanks has size 150: closeAfterBytes 120 gives a limit of
        // 120, while -1 or 200 gives 150.
        m_limit = answer.closeAfterBytes >= 0
                      ? std::min<qint64>(answer.closeAfterBytes, answer.bodySize())
                      : answer.bodySize();
        // The timer starts before the first piece, because that piece may already complete the
        // body, and writeBody() must then be able to stop the timer.
        if (answer.dripBytes > 0) {
            m_phase = Phase::dripping;
            m_timer.setSingleShot(false);
            m_timer.start(std::max(0, answer.dripIntervalMs));
            sendPiece();
        } else {
            m_phase = Phase::sending;
            pump();
        }
    }

    // The last piece is whatever remains: 10 bytes dripped by 4 go out as 4, 4 and 2.
    void sendPiece() { writeBody(std::min<qint64>(m_answer.dripBytes, m_limit - m_sent)); }

    // Keeps the socket fed without holding more than sendAheadBytes of the answer at once.
    void pump()
    {
        // writeBody() ends the request on the last piece and so runs the test's slots. Its change
        // of phase stops the loop, also for an empty body, which passes through once with 0 bytes.
        QPointer<TestShopConnection> self(this);
        while (self && m_phase == Phase::sending && m_socket->bytesToWrite() < sendAheadBytes)
            writeBody(std::min<qint64>(sendPieceBytes, m_limit - m_sent));
    }

    // Body bytes [from, from + count): from `body`, then blanks.
    QByteArray bodyBytes(qint64 from, qint64 count) const
    {
        const QByteArray &body = m_answer.body;
        QByteArray bytes;
        // With body "abc", from 2 and count 4 this takes "c" and the fill below adds three blanks;
        // from 3 on there are only blanks.
        if (from < body.size())
            bytes = body.mid(from, std::min<qint64>(count, body.size() - from));
        if (bytes.size() < count)
            bytes.append(qsizetype(count - bytes.size()), ' ');
        return bytes;
    }

    void writeBody(qint64 bytes)
    {
        // A chunk of size 0 would mark the end of a chunked body, so an empty piece is never
        // written as one.
        if (bytes > 0) {
            const QByteArray piece = bodyBytes(m_sent, bytes);
            // Chunk sizes are hexadecimal: a full piece of 262144 bytes is announced as 40000.
            if (m_answer.chunked)
                m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                m_socket->write(piece);
            m_sent += bytes;
            // Counts body bytes only, without the chunk framing.
            m_shop.sent(m_current, bytes);
        }
        // More is due; the drip timer or the pump calls again.
        if (m_sent < m_limit)
            return;
        m_timer.stop();
        // m_current is still set here, so drop() records the request as closedByShop. A
        // closeAfterBytes equal to the whole body does not come this way: it counts as answered
        // and closes further down.
        if (m_sent < m_answer.bodySize())
            return drop(m_answer.resetWhenCut); // closeAfterBytes cut the body short
        if (m_answer.chunked)
            m_socket->write("0\r\n\r\n");
        // The request is ended as answered before any close below, so drop() finds m_current at -1
        // and cannot change that result.
        m_phase = Phase::idle;
        m_shop.end(std::exchange(m_current, -1), TestShop::State::answered);
        if (m_answer.resetAfterAnswer)
            return drop(true);
        if (m_closeAfter || m_answer.closeAfterBytes >= 0 || m_answer.lengthless)
            return drop(false);
        // Requests already buffered bring no new readyRead, so they would wait forever after a
        // slow answer without this call. Going through the event loop also avoids recursion.
        QTimer::singleShot(0, this, &TestShopConnection::takeRequests);
    }

    // The single exit of a connection, whichever side closed. A request still open at this point
    // was not ended by drop(), so the client is taken to have left.
    void lost()
    {
        if (m_gone)
            return;
        m_gone = true;
        m_timer.stop();
        if (m_current >= 0)
            m_shop.end(std::exchange(m_current, -1), TestShop::State::closedByClient);
        m_shop.forget(this);
    }

    using Answer = TestShop::Answer;

    TestShop &m_shop;
    QTcpSocket *m_socket;
    QTimer m_timer; // delay or drip; stops with the connection
    int m_id;
    // Received bytes not yet parsed into a request; may hold several requests or part of one.
    QByteArray m_buffer;
    int m_current = -1; // index of the request being answered
    // This connection's own copy, since a queued answer is gone from the shop once it has been
    // handed out.
    Answer m_answer;
    Phase m_phase = Phase::idle;
    qint64 m_sent = 0;  // body bytes written
    qint64 m_limit = 0; // body bytes to write before ending or closing
    int m_endlessCount = 0;
    bool m_closeAfter = false;
    bool m_taking = false;
    bool m_gone = false;
};

TestShop::Answer TestShop::Answer::json(const QByteArray &body, int code)
{
    Answer answer;
    answer.status = code;
    answer.headers.append(Header{"Content-Type", "application/json"});
    answer.body = body;
    return answer;
}

TestShop::Answer TestShop::Answer::withStatus(int code, const QByteArray &contentType,
                                              const QByteArray &body)
{
    Answer answer;
    answer.status = code;
    // An empty type leaves the header out altogether instead of sending it blank.
    if (!contentType.isEmpty())
        answer.headers.append(Header{"Content-Type", contentType});
    answer.body = body;
    return answer;
}

TestShop::Answer TestShop::Answer::redirect(const QByteArray &location, int code)
{
    Answer answer;
    answer.status = code;
    answer.headers.append(Header{"Location", location});
    return answer;
}

TestShop::Answer TestShop::Answer::silent()
{
    Answer answer;
    answer.neverAnswer = true;
    return answer;
}

TestShop::Answer TestShop::Answer::reset()
{
    Answer answer;
    answer.resetBeforeAnswer = true;
    return answer;
}

TestShop::Answer &TestShop::Answer::header(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing, so the same name given twice is sent twice.
    headers.append(Header{name, value});
    return *this;
}

TestShop::Answer &TestShop::Answer::delayed(int ms)
{
    delayMs = ms;
    return *this;
}

TestShop::Answer &TestShop::Answer::dripping(int bytes, int intervalMs)
{
    dripBytes = bytes;
    dripIntervalMs = intervalMs;
    return *this;
}

TestShop::Answer &TestShop::Answer::closingAfter(int bodyBytes)
{
    // 0 closes right after the head, and a negative value means no early close.
    closeAfterBytes = bodyBytes;
    return *this;
}

TestShop::Answer &TestShop::Answer::resettingAfter(int bodyBytes)
{
    closeAfterBytes = bodyBytes;
    resetWhenCut = true;
    return *this;
}

TestShop::Answer &TestShop::Answer::interimStatus(int code)
{
    interim.append(code);
    return *this;
}

TestShop::Answer &TestShop::Answer::filled(qint64 blanks)
{
    fillBytes = blanks;
    return *this;
}

TestShop::Answer &TestShop::Answer::withoutLength()
{
    lengthless = true;
    return *this;
}

TestShop::Answer &TestShop::Answer::inChunks()
{
    chunked = true;
    return *this;
}

TestShop::Answer &TestShop::Answer::endlessHeaders(int intervalMs)
{
    endlessHeadersMs = intervalMs;
    return *this;
}

TestShop::Answer &TestShop::Answer::endlessChunkExtension(int intervalMs)
{
    // sendHead() looks at the extension interval only for chunked answers, so both are set
    // together.
    chunked = true;
    endlessExtensionMs = intervalMs;
    return *this;
}

QByteArray TestShop::Request::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

bool TestShop::Request::hasHeader(QByteArrayView name) const
{
    // The qualifier picks the free function; this member's own name hides it.
    return ::hasHeader(headers, name);
}

QString TestShop::Request::path() const
{
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path:
    // "/a%20b?x=1" gives "/a b".
    const qsizetype mark = target.indexOf('?');
    return QUrl::fromPercentEncoding(mark < 0 ? target : target.left(mark));
}

QUrlQuery TestShop::Request::query() const
{
    const qsizetype mark = target.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromLatin1(target.mid(mark + 1)));
}

TestShop::TestShop(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestShop::accept);
}

TestShop::~TestShop()
{
    m_server.close();
    // Connections are children of the shop and would otherwise be deleted by the QObject base,
    // after the lists they report to are gone. They are silenced and deleted here first.
    const QList<TestShopConnection *> connections = std::exchange(m_connections, {});
    for (TestShopConnection *connection : connections) {
        connection->discard();
        delete connection;
    }
}

bool TestShop::start()
{
    // Port 0 lets the system pick a free one. Calling this while listening keeps the port but
    // restarts the clock behind arrivedMs and endedMs.
    if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_clock.start();
    return true;
}

quint16 TestShop::port() const
{
    return m_server.serverPort();
}

QUrl TestShop::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QUrl TestShop::url(const QString &path) const
{
    QUrl result = url();
    result.setPath(path);
    return result;
}

void TestShop::enqueue(const Answer &answer)
{
    m_queue.append(answer);
}

void TestShop::setDefault(const Answer &answer)
{
    m_default = answer;
}

void TestShop::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

qint64 TestShop::elapsedMs() const
{
    return m_clock.isValid() ? m_clock.elapsed() : -1;
}

void TestShop::stop()
{
    m_server.close();
    // Works on a copy, because drop(true) reaches forget(), which removes the connection from
    // m_connections during the loop.
    const QList<TestShopConnection *> connections = m_connections;
    for (TestShopConnection *connection : connections)
        connection->drop(true);
}

void TestShop::accept()
{
    // One signal may stand for several waiting sockets, so all are taken; ids count from 0 in that
    // order.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new TestShopConnection(*this, socket, m_connectionCount++);
        m_connections.append(connection);
    }
}

int TestShop::record(Request request)
{
    // The position in the list is the request's index, so entries must never be removed or
    // reordered.
    request.index = int(m_requests.size());
    request.arrivedMs = elapsedMs();
    request.state = State::open;
    m_requests.append(std::move(request));
    // A connection has at most one request open, so m_maxOpen shows how many connections were busy
    // at once.
    ++m_openNow;
    m_maxOpen = std::max(m_maxOpen, m_openNow);
    return int(m_requests.size()) - 1;
}

TestShop::Answer TestShop::answerFor(const Request &request)
{
    // A queued answer serves one request and is used up; the handler and the default serve any
    // number.
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    return m_default;
}

void TestShop::end(int index, State state)
{
    Request &request = m_requests[index];
    // Only the first end counts, which keeps m_openNow from being lowered twice for one request.
    // The signal comes last, so slots see the new state and count.
    if (request.state != State::open)
        return;
    request.state = state;
    request.endedMs = elapsedMs();
    --m_openNow;
    Q_EMIT requestEnded(index, state);
}

void TestShop::sent(int index, qint64 bodyBytes)
{
    m_requests[index].bodyBytesSent += bodyBytes;
}

void TestShop::forget(TestShopConnection *connection)
{
    // Removed before the signal, so openConnections() is already right in its slots. Deletion is
    // deferred because the caller is a method of this same connection.
    m_connections.removeOne(connection);
    Q_EMIT connectionClosed(connection->id());
    connection->deleteLater();
}
