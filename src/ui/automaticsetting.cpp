#include "ui/automaticsetting.h"

#include <QSettings>
#include <QString>

namespace {

QString key()
{
    return QString::fromLatin1(AutomaticSetting::settingsKey);
}

} // namespace

AutomaticSetting::AutomaticSetting(QObject *parent)
    : QObject(parent), m_value(QSettings().value(key(), defaultValue).toBool())
{
}

bool AutomaticSetting::reload()
{
    QSettings settings;
    settings.sync(); // re-reads the file when another process has written it
    const bool stored = settings.value(key(), defaultValue).toBool();
    if (stored != m_value) {
        m_value = stored;
        Q_EMIT changed(stored);
    }
    return m_value;
}

void AutomaticSetting::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    QSettings().setValue(key(), value);
    Q_EMIT changed(value);
}
