#pragma once

#include "model/reading.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The readings cache: one JSON object mapping reading keys to readings, read whole and
// rewritten whole and atomically.
namespace CacheFile {

// <application data>/Abholscout/stores-v2.json
QString defaultPath();

// Compact JSON with the solidus escaped ("rosenMK2D4ZD\/A") and non-ASCII letters as UTF-8.
QByteArray encode(const ReadingMap &readings);
// All or nothing: any member that is not a valid reading rejects the whole document.
std::optional<ReadingMap> decode(const QByteArray &bytes);

// Reads the file; nothing when it is missing, unreadable or not a valid cache.
std::optional<ReadingMap> load(const QString &path);
// Creates the folder, then replaces the file atomically. Returns false on failure; callers
// ignore it, the next save tries again.
bool save(const QString &path, const ReadingMap &readings);

} // namespace CacheFile
