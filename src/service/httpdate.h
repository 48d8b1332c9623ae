#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace HttpDate {

// An HTTP date in any of its three forms (RFC 9110, 5.6.7): "Sun, 06 Nov 1994 08:49:37 GMT",
// the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994", always in UTC.
// A two-digit year more than 50 years ahead of `thisYear` lies in the century before.
// Nothing for any other text, or a day or time that does not exist.
std::optional<QDateTime> parse(const QString &text, int thisYear);
// The same, with this year of the machine's clock.
std::optional<QDateTime> parse(const QString &text);

} // namespace HttpDate
