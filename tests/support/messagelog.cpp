/*
 * Puts a handler in front of the installed one and gathers texts in a list that the whole process
 * shares. The mutex guards that list and the pointer to the earlier handler.
 */
#include "support/messagelog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Messages may come from any thread (Qt's network thread, the parsing pool).
QMutex mutex;
QStringList collected;
QtMessageHandler previous = nullptr;

} // namespace

MessageLog::MessageLog()
{
    m_previous = qInstallMessageHandler(&MessageLog::handle);
    const QMutexLocker lock(&mutex);
    previous = m_previous;
    collected.clear();
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
}

QStringList MessageLog::messages() const
{
    const QMutexLocker lock(&mutex);
    return collected;
}

void MessageLog::clear()
{
    const QMutexLocker lock(&mutex);
    collected.clear();
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler next = nullptr;
    {
        const QMutexLocker lock(&mutex);
        if (type != QtInfoMsg)
            collected.append(text);
        // Copied under the lock but called after it is released, so a slow handler does not hold
        // up other threads' messages.
        next = previous;
    }
    if (next)
        next(type, context, text);
}
