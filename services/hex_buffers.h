#pragma once
// Byte buffers as hexadecimal text and back.

#include <QByteArray>
#include <QString>

namespace kiv {

// Two upper-case hexadecimal digits per byte, most significant nibble first.
QString BinToHexStrW(const QByteArray &bytes);
QByteArray BinToHexStrA(const QByteArray &bytes);

// bytes := count zero bytes; then, when text holds exactly 2 * count hexadecimal digits
// (either case), the digit pairs are converted into it. True only when every pair converted.
bool HexStrToBinW(const QString &text, QByteArray &bytes, int count);

// Each byte as " " followed by two upper-case hexadecimal digits (debug lines of traffic).
QString BuffToStrDisp(const QByteArray &bytes);

// A text's storage (UTF-16, little-endian) as hexadecimal digits, and back. UnBinStr gives
// an empty text for anything that is not such a digit string.
QString BinStr(const QString &text);
QString UnBinStr(const QString &hex);

} // namespace kiv
