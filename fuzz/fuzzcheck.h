#pragma once

// Property checks shared by the fuzz targets. They are written from the documented behaviour,
// independently of the code under test, so that a fault there cannot hide in the check.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuzzCheck {

// Stops the run with a message; libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "property failed: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  value (UTF-16 code units):");
    for (const QChar c : detail)
        std::fprintf(stderr, " %04x", unsigned(c.unicode()));
    if (!detail.isEmpty())
        std::fprintf(stderr, "\n");
    std::abort();
}

inline void require(bool holds, const char *what, const QString &detail = {})
{
    if (!holds)
        fail(what, detail);
}

// The characters that clean() trims at both ends: Unicode category Z, U+000A to U+000D, U+0085.
inline bool isTrimmedAtEnds(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

inline bool hasTrimmedEnd(const QString &text)
{
    return !text.isEmpty() && (isTrimmedAtEnds(text.front()) || isTrimmedAtEnds(text.back()));
}

// Whether the text holds a match of <[^>]+>: a "<", at least one other character than ">",
// then a ">". Scanned by hand: a regular expression engine refuses some UTF-16 subjects.
inline bool containsTag(const QString &text)
{
    qsizetype open = -1; // first "<" after the last ">"
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'<') {
            if (open < 0)
                open = i;
        } else if (text.at(i) == u'>') {
            if (open >= 0 && i > open + 1)
                return true;
            open = -1;
        }
    }
    return false;
}

// The input bytes read as UTF-16 code units in host order, lone surrogates and all: JSON
// escapes such as \udc00 put such strings into the program.
inline QString rawUtf16(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);
    return text;
}

} // namespace FuzzCheck
