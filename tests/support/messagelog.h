#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what Qt (or anything else) logs as a debug message, warning or critical message
// while it lives, for tests that show that nothing is logged; every message is passed on to
// the handler before it as well. Informational messages (qInfo, the tests' own reports) are not
// collected. One at a time, on the main thread.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList messages() const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QtMessageHandler m_previous = nullptr;
};
