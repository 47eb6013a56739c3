#pragma once
// Numbers as text and text as numbers: zero-padded and fixed-point forms, and tolerant
// parsing (hexadecimal and binary forms, the words TRUE/FALSE/ON/OFF/NULL, either decimal
// separator, and the expression calculator as the last resort).

#include <QChar>
#include <QString>
#include <QtGlobal>

namespace kiv {

// Decimal digits of |value| padded with "0" to at least digits characters; "-" in front of a
// negative value (ZeroStr(-5, 3) is "-005").
QString ZeroStr(int value, int digits);
QString ZeroStr(qint64 value, int digits);

// Plain decimal.
QString IntegerToStr(qint64 value);

// Fixed-point text of value / 10^decimals with "." as separator: IntToText(5, 2) is "0.05",
// IntToText(1234, 2) "12.34". decimals 0 gives the plain digits; a negative count appends that
// many "0" and ".0" (IntToText(5, -2) is "500.0"). "-" in front of negative values, "+" in
// front of the others when showPlus is set.
QString IntToText(qint64 value, int decimals, bool showPlus = false);

// Shortest general form (15 significant digits) with "." as decimal separator, whatever the
// process number format says.
QString FloatToStrStd(long double value);

// Text to integer. The text is trimmed and upper-cased; "0X" in front, "$" in front or "H" at
// the end mark hexadecimal (up to the full unsigned width, which wraps as two's complement);
// "FALSE", "NULL", "OFF" give 0, "TRUE", "ON" give 1; otherwise a decimal integer with an
// optional sign. When that fails and useCalculator is set, the text is evaluated with the
// expression calculator (CalculateExpression) and rounded to the nearest integer (ties to
// even). When everything fails, failed is set and def returned; otherwise failed is cleared.
int StrToIntDef(const QString &s, int def, bool &failed, bool useCalculator);
qint64 StrToInt64Def(const QString &s, qint64 def, bool &failed, bool useCalculator);
// Without calculator and flag.
int StrToIntDef(const QString &s, int def);
// The same, but failed is ORed into the caller's flag (it is never cleared).
int StrToIntDefEx(const QString &s, int def, bool &failed, bool useCalculator);
qint64 StrToInt64DefEx(const QString &s, qint64 def, bool &failed, bool useCalculator);
// Without calculator and flag.
int StrToInt_Def(const QString &s, int def);
qint64 StrToInt64_Def(const QString &s, qint64 def);

// Text to floating point. The trimmed, upper-cased text must hold 1 to 255 characters.
// - Binary: a text ending in "B" or starting with "0B" ("." ignored), unless it is marked
//   hexadecimal by "$" or "0X" in front or "H" at the end.
// - Separators: "." and "," are told apart from the process number format; when one of them
//   occurs, the one seen first from the right that is not the format's decimal separator
//   becomes the decimal separator. Each may occur at most once. Thousands separators are
//   removed.
// - Texts without "." and "E", and texts marked hexadecimal, take the integer forms of
//   StrToIntDef; then the words; then a decimal number with optional exponent.
// The calculator fallback, failed and def work as in StrToIntDef.
long double StrToFloatDefEx(const QString &s, long double def, bool &failed, bool useCalculator);
// Without calculator and flag.
long double StrToFloat_Def(const QString &s, long double def);

// Reads a base-2 number from its last character towards its first, ignoring skipped. Any
// other character than "0" and "1" (or a "1" beyond 64 bits) stops the reading: errorPos is
// its 1-based position, else 0.
qint64 BinToInt64(const QString &text, int &errorPos, QChar skipped = QLatin1Char('.'));

// Evaluates text with the expression calculator; true on failure (value unchanged then).
bool TextToExtended(const QString &text, long double &value);

} // namespace kiv
