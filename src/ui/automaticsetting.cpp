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

void AutomaticSetting::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    QSettings().setValue(key(), value);
    Q_EMIT changed(value);
}
