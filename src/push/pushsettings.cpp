/*
 * Turns a JSON file into a list of push targets and back. Reading has two stages: the file is
 * opened and checked as a plain file of bounded size, then parsed entry by entry, where an entry
 * that yields no target is left out without failing the rest. A missing file is a normal empty
 * list, while an unfit one gives the same empty list plus a diagnostic that names only the path.
 * Writing builds the whole document in memory and replaces the file in one step, so a failure
 * before the commit leaves the old targets in place.
 */
#include "push/pushsettings.h"

#include "service/diagnostics.h"
#include "tracker/settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void sayUnfit(const QString &path)
{
    Diagnostics::sayOnce(QStringLiteral("pushSettingsUnfit"),
                         QStringLiteral("Die Push-Ziele in %1 werden nicht gelesen (keine "
                                        "gewöhnliche gültige Datei von höchstens 1 MiB).")
                             .arg(path));
}

// The file's bytes when it is a regular file of at most SettingsFiles::maxBytes; nothing (and
// `fit` false) otherwise. Opened without blocking, so a FIFO in its place is seen, not waited
// on; the checks are made on what was opened.
std::optional<QByteArray> readFit(const QString &path, bool &fit)
{
    fit = true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT just means that nothing has been configured yet and stays silent; any other
        // error, such as a missing permission, makes the file unfit and is reported.
        fit = errno == ENOENT;
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > SettingsFiles::maxBytes) {
        ::close(fd);
        fit = false;
        return std::nullopt;
    }
    // With AutoCloseHandle the QFile closes the descriptor on the returns that follow a successful
    // open().
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fit = false;
        return std::nullopt;
    }
    // It may have grown since fstat(): read one byte past the bound at most.
    QByteArray bytes = file.read(SettingsFiles::maxBytes + 1);
    if (bytes.size() > SettingsFiles::maxBytes) {
        fit = false;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

namespace PushSettings {

QString defaultPath()
{
    return QFileInfo(SettingsFiles::paths().constFirst()).absolutePath() +
           QStringLiteral("/push.json");
}

std::vector<PushTarget> load(const QString &path)
{
    bool fit = true;
    const std::optional<QByteArray> bytes = readFit(path, fit);
    if (!bytes) {
        if (!fit)
            sayUnfit(path);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        sayUnfit(path); // never the contents: they hold secrets
        return {};
    }
    std::vector<PushTarget> targets;
    // A missing or mistyped "targets" becomes an empty array, so such a document gives no targets
    // and no diagnostic.
    const QJsonArray entries = document.object().value(QStringLiteral("targets")).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        std::optional<PushTarget> target;
        // "url" wins when an entry has both members. A url that is not text becomes an empty
        // string, which fromUrl() refuses.
        if (entry.contains(QStringLiteral("url"))) {
            auto parsed = PushTarget::fromUrl(entry.value(QStringLiteral("url")).toString());
            if (auto *made = std::get_if<PushTarget>(&parsed))
                target = *made;
        } else if (entry.value(QStringLiteral("command")).isArray()) {
            QStringList words;
            const QJsonArray command = entry.value(QStringLiteral("command")).toArray();
            // One word that is not text discards the whole command. toString() turns such a word
            // into an empty one, so ["mail", 5] would otherwise run "mail" with an empty argument.
            bool allText = true;
            for (const QJsonValue &word : command) {
                allText = allText && word.isString();
                words.append(word.toString());
            }
            if (allText)
                target = PushTarget::fromCommand(words);
        }
        // A skipped entry is not in the returned list, so saving that list writes the file without
        // it.
        if (!target)
            continue;
        target->failures = entry.value(QStringLiteral("failures")).toBool(false);
        targets.push_back(*target);
    }
    return targets;
}

bool save(const std::vector<PushTarget> &targets, const QString &path)
{
    QJsonArray entries;
    for (const PushTarget &target : targets) {
        QJsonObject entry;
        if (target.kind == PushTarget::Kind::command)
            entry.insert(QStringLiteral("command"), QJsonArray::fromStringList(target.command));
        else
            entry.insert(QStringLiteral("url"), target.spec());
        // The flag is no part of spec(), so it is stored beside either form of target.
        entry.insert(QStringLiteral("failures"), target.failures);
        entries.append(entry);
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("targets"), entries}}).toJson();

    const auto failed = [&path] {
        Diagnostics::sayOnce(
            QStringLiteral("pushSettingsUnsaved"),
            QStringLiteral("Die Push-Ziele konnten nicht nach %1 geschrieben werden.").arg(path));
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failed();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // Before the first byte: the new file is the owner's alone from the start, whatever the
    // old one's mode or the umask.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed();
    // After a short write commit() is not reached, and the QSaveFile discards its temporary file
    // when it is destroyed.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failed();
    return true;
}

} // namespace PushSettings
