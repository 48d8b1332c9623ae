#include "tracker/cachefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace CacheFile {

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Abholscout/stores-v2.json");
}

QByteArray encode(const ReadingMap &readings)
{
    // Members in the order QJsonObject keeps them (keys by UTF-16 code units), each written by
    // Qt's own JSON writer on its own: the same bytes as one big QJsonObject, but in
    // O(n log n) rather than one O(n) insertion per member.
    QList<QString> keys = readings.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray json;
    json.reserve(qsizetype(keys.size()) * 96 + 2);
    json.append('{');
    for (const QString &key : std::as_const(keys)) {
        const QJsonObject member{{key, readings.value(key).toJson()}};
        const QByteArray text = QJsonDocument(member).toJson(QJsonDocument::Compact);
        // "{" member "}": keep the member, separated by a comma from the one before.
        if (json.size() > 1)
            json.append(',');
        json.append(text.constData() + 1, text.size() - 2);
    }
    json.append('}');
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
    // commit() renames the temporary file over the cache even when the last buffered bytes
    // never reached the disk (a full disk, a file size limit), so every byte is checked here:
    // the write, then the flush of what the write buffered. Only then may the file be replaced.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace CacheFile
