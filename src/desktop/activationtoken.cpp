/*
 * Puts a usable token into the process environment; a rejected one leaves whatever value was there
 * before.
 */
#include "desktop/activationtoken.h"

#include <QByteArray>
#include <QtGlobal>

namespace ActivationToken {

void handOver(const QString &token)
{
    if (token.isEmpty() || token.size() > maxLength)
        return;
    const QByteArray value = token.toUtf8();
    if (qgetenv("XDG_ACTIVATION_TOKEN") != value)
        qputenv("XDG_ACTIVATION_TOKEN", value);
}

} // namespace ActivationToken
