/*
 * Converts byte buffers to upper-case hexadecimal text and back, and carries a text's UTF-16
 * storage through the same byte converters. Parsing accepts either letter case and fails on any
 * other character.
 */
#include "services/hex_buffers.h"

namespace kiv {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Gives the value 0 to 15 of one hexadecimal digit, or -1 for any other character, which makes the
// pair check fail.
int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString BinToHexStrW(const QByteArray &bytes) { return QString::fromLatin1(BinToHexStrA(bytes)); }

QByteArray BinToHexStrA(const QByteArray &bytes)
{
    QByteArray r;
    r.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The high nibble comes first: byte 0xA5 gives 'A' then '5'.
        r.append(HexDigits[b >> 4]);
        r.append(HexDigits[b & 0x0F]);
    }
    return r;
}

bool HexStrToBinW(const QString &text, QByteArray &bytes, int count)
{
    if (count < 0)
        count = 0;
    // The buffer is zero-filled before any check, so a length mismatch leaves the caller count
    // zero bytes. A bad digit leaves the pairs before it already converted.
    bytes = QByteArray(count, '\0');
    if (text.size() != qsizetype(count) * 2)
        return false;
    for (int i = 0; i < count; ++i) {
        const int hi = HexDigitValue(text.at(2 * i));
        const int lo = HexDigitValue(text.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    return true;
}

QString BuffToStrDisp(const QByteArray &bytes)
{
    QString r;
    r.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        r.append(QLatin1Char(' '));
        r.append(QLatin1Char(HexDigits[b >> 4]));
        r.append(QLatin1Char(HexDigits[b & 0x0F]));
    }
    return r;
}

QString BinStr(const QString &text)
{
    QByteArray raw;
    raw.reserve(text.size() * 2);
    for (QChar c : text) {
        // The low byte comes first: 'A' (U+0041) becomes bytes 41 00, so BinStr("A") is "4100".
        raw.append(static_cast<char>(c.unicode() & 0xFF));
        raw.append(static_cast<char>(c.unicode() >> 8));
    }
    return BinToHexStrW(raw);
}

QString UnBinStr(const QString &hex)
{
    // Each character takes four digits, so any other length gives an empty text.
    if (hex.size() % 4 != 0)
        return QString();
    QByteArray raw;
    if (!HexStrToBinW(hex, raw, static_cast<int>(hex.size() / 2)))
        return QString();
    QString r(raw.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < r.size(); ++i) {
        const auto lo = static_cast<unsigned char>(raw.at(2 * i));
        const auto hi = static_cast<unsigned char>(raw.at(2 * i + 1));
        r[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return r;
}

} // namespace kiv
