/*
 * Converts between bytes and UTF-16 characters through one 256-entry table built at compile time.
 * Every byte maps to the code point of the same number except 0x80..0x9F, which take theirs from a
 * 32-entry table. Decoding only indexes the table. Encoding passes the unchanged ranges straight
 * through and searches only those 32 slots.
 */
#include "services/ansi_codepage.h"

#include <array>

namespace kiv {

namespace {

// Filled as identity first so that only the 32 entries from 0x80 to 0x9F need overwriting, e.g.
// byte 0xE9 stays U+00E9.
constexpr std::array<char16_t, 256> BuildTable()
{
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = char16_t(i);
    constexpr char16_t upper[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
    };
    for (int i = 0; i < 32; ++i)
        t[0x80 + i] = upper[i];
    return t;
}

constexpr std::array<char16_t, 256> ToUnicode = BuildTable();

} // namespace

QChar AnsiCharToUnicode(unsigned char byte) { return QChar(ToUnicode[byte]); }

bool UnicodeCharToAnsi(QChar c, unsigned char &byte)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = static_cast<unsigned char>(u);
        return true;
    }
    // Only bytes 0x80..0x9F can map to a character other than their own number, so only they are
    // searched; a character found nowhere, such as U+0085, gives '?'.
    for (int i = 0x80; i < 0xA0; ++i) {
        if (ToUnicode[i] == u) {
            byte = static_cast<unsigned char>(i);
            return true;
        }
    }
    byte = '?';
    return false;
}

QString StrAnsiToUnicode(const QByteArray &ansi)
{
    QString r(ansi.size(), Qt::Uninitialized);
    QChar *d = r.data();
    for (qsizetype i = 0; i < ansi.size(); ++i)
        d[i] = QChar(ToUnicode[static_cast<unsigned char>(ansi.at(i))]);
    return r;
}

void StrAnsiToUnicode(const QByteArray &ansi, QString &text) { text = StrAnsiToUnicode(ansi); }

QByteArray StrUnicodeToAnsi(const QString &text)
{
    QByteArray r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character: the low half is skipped, and the high half finds no
        // byte, so "a" followed by a pair becomes "a?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character outside the code page: one '?'
        unsigned char b = '?';
        UnicodeCharToAnsi(c, b);
        r.append(static_cast<char>(b));
    }
    return r;
}

void StrUnicodeToAnsi(const QString &text, QByteArray &ansi) { ansi = StrUnicodeToAnsi(text); }

} // namespace kiv
