#include "tracker/cachefile.h"

#include "model/appidentity.h"
#include "service/diagnostics.h"
#include "service/fetch.h"
#include "service/shopaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CacheFile {

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Abholscout/stores-v2.json");
}

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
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

std::optional<QByteArray> readRegular(const QString &path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status = {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since fstat().
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<ReadingMap> load(const QString &path)
{
    const std::optional<QByteArray> bytes = readRegular(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows up when writing
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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

namespace {

// A wait file is some 60 bytes, a refresh mark some 120.
constexpr qint64 maxWaitBytes = 4096;

} // namespace

bool save(const QString &path, const ReadingMap &readings)
{
    return writeAtomically(path, encode(readings));
}

QString waitPath(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/wait.json");
}

QByteArray encodeWait(const ShopWait &wait)
{
    const QJsonObject object{{QStringLiteral("notBefore"), Instants::toSeconds(wait.notBefore)},
                             {QStringLiteral("shop"), wait.shop}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ShopWait> decodeWait(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue notBefore = document.object().value(QStringLiteral("notBefore"));
    const QJsonValue shop = document.object().value(QStringLiteral("shop"));
    if (!notBefore.isDouble() || !shop.isString())
        return std::nullopt;
    return ShopWait{shop.toString(), Instants::fromSeconds(notBefore.toDouble())};
}

std::optional<ShopWait> loadWait(const QString &path)
{
    const std::optional<QByteArray> bytes = readRegular(waitPath(path), maxWaitBytes);
    if (!bytes)
        return std::nullopt;
    return decodeWait(*bytes);
}

QString refreshPath(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/refresh.json");
}

QByteArray encodeRefresh(const RefreshMark &mark)
{
    const QJsonObject object{{QStringLiteral("shop"), mark.shop},
                             {QStringLiteral("started"), Instants::toSeconds(mark.started)},
                             {QStringLiteral("tracker"), mark.tracker}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RefreshMark> decodeRefresh(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue shop = object.value(QStringLiteral("shop"));
    const QJsonValue started = object.value(QStringLiteral("started"));
    const QJsonValue tracker = object.value(QStringLiteral("tracker"));
    if (!shop.isString() || !started.isDouble() || !tracker.isString())
        return std::nullopt;
    return RefreshMark{shop.toString(), tracker.toString(),
                       Instants::fromSeconds(started.toDouble())};
}

std::optional<RefreshMark> loadRefresh(const QString &path)
{
    const std::optional<QByteArray> bytes = readRegular(refreshPath(path), maxWaitBytes);
    if (!bytes)
        return std::nullopt;
    return decodeRefresh(*bytes);
}

Merged saveMerged(const QString &path, ReadingMap readings, const Clock &clock,
                  const std::optional<ShopWait> &wait, const std::optional<RefreshMark> &complete)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows up when writing
    QLockFile lock(lockPath(path));
    // Taken over when its process has died; held by a live one that never lets go, the save goes
    // on without it rather than lose this tracker's readings.
    lock.tryLock(lockWaitMs);
    // Now, not when the save was asked for: a reading that another tracker saved during the
    // wait is dated before this instant.
    const Instant now = clock();

    Merged merged;
    if (const std::optional<ReadingMap> file = load(path)) {
        for (auto it = file->constBegin(); it != file->constEnd(); ++it) {
            const auto held = readings.constFind(it.key());
            // Unlike an answer that has just arrived, a reading of the file dated after now
            // comes from a clock that ran fast: it never wins over one the tracker holds.
            if (held == readings.constEnd() ||
                (it->checked <= now && replaces(it.value(), *held, now)))
                merged.newer.insert(it.key(), it.value());
        }
    }
    for (auto it = merged.newer.constBegin(); it != merged.newer.constEnd(); ++it)
        readings.insert(it.key(), it.value());
    merged.saved = save(path, readings);
    if (!merged.saved)
        reportFailure(path);

    merged.wait = loadWait(path);
    const std::optional<ShopWait> &kept = merged.wait;
    const bool keptLonger = kept && wait && kept->shop == wait->shop &&
                            kept->notBefore >= wait->notBefore &&
                            StoreAPI::waitHolds(kept->notBefore, now);
    // A wait that cannot be kept (the same full disk) still holds this tracker off; the next
    // save tries again.
    if (wait && StoreAPI::waitHolds(wait->notBefore, now) && !keptLonger &&
        writeAtomically(waitPath(path), encodeWait(*wait)))
        merged.wait = wait;

    // Only once the readings it brought are in the file: whoever reads the mark finds them.
    if (complete && merged.saved) {
        const std::optional<RefreshMark> last = loadRefresh(path);
        const bool keptLater = last && last->shop == complete->shop &&
                               last->started > complete->started && last->started <= now;
        if (!keptLater)
            writeAtomically(refreshPath(path), encodeRefresh(*complete));
    }
    return merged;
}

void reportFailure(const QString &path)
{
    Diagnostics::sayOnce(
        QStringLiteral("cacheNotSaved"),
        QStringLiteral("%1: Die Cache-Datei \"%2\" konnte nicht gespeichert "
                       "werden.")
            .arg(QString::fromLatin1(AppIdentity::executable), ShopAddress::printable(path)));
}

} // namespace CacheFile
