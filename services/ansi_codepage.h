#pragma once
// The system's "ANSI code page": Windows-1252 on every platform, by a fixed table of our own
// in both directions. The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to U+0081, U+008D, U+008F, U+0090, U+009D, so every byte survives a round trip.

#include <QByteArray>
#include <QChar>
#include <QString>

namespace kiv {

// The character of one byte.
QChar AnsiCharToUnicode(unsigned char byte);
// The byte of one character; false (and '?') when the code page has no byte for it.
bool UnicodeCharToAnsi(QChar c, unsigned char &byte);

QString StrAnsiToUnicode(const QByteArray &ansi);
void StrAnsiToUnicode(const QByteArray &ansi, QString &text);
// Characters without a byte in the code page become '?' (one per character, surrogate
// pairs included).
QByteArray StrUnicodeToAnsi(const QString &text);
void StrUnicodeToAnsi(const QString &text, QByteArray &ansi);

} // namespace kiv
