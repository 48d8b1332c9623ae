#pragma once

#include <QString>

// The plain-text form of one of the shop's small HTML fragments: line-break tags turned into
// one blank and other tags removed, "&nbsp;" and "&amp;" decoded (in that order, once), white space
// and line breaks trimmed at both ends.
QString clean(const QString &html);
