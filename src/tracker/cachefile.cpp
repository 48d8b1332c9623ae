#include "tracker/cachefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace CacheFile {

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Abholscout/stores-v2.json");
}

QByteArray encode(const ReadingMap &readings)
{
    QJsonObject object;
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // A solidus can only stand inside a JSON string, and no UTF-8 sequence contains its byte,
    // so escaping every one keeps the document valid and equal in meaning.
    json.replace('/', "\\/");
    return json;
}

std::optional<ReadingMap> decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ReadingMap readings;
    readings.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        std::optional<Reading> reading = Reading::fromJson(it.value());
        if (!reading)
            return std::nullopt;
        readings.insert(it.key(), *reading);
    }
    return readings;
}

std::optional<ReadingMap> load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return decode(bytes);
}

bool save(const QString &path, const ReadingMap &readings)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows up when writing
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(readings);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace CacheFile
