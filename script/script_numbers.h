#pragma once
// Number formatting of text parameters: how the value of a number variable is written into a
// text parameter under the prefixes in front of its name ("%w", "%w.d", "HEX").
//
//   no prefix  the general form (FloatToStrStd);
//   %w         the value rounded to a whole number, at least w digits, leading zeros;
//   %w.d       (d above 0) fixed point with the thousands separator of the process number
//              format, rounded to w significant digits and to d decimals (whichever cuts
//              more), missing decimals written as zeros; a value whose integer part needs more
//              than w digits in exponent form with w significant digits, trailing zeros
//              dropped (1.2E3, -1E20, 1.5E-7 style); nothing for a value that is not finite;
//   HEX        the value rounded to a whole number, as a 64-bit two's complement in upper-case
//              hexadecimal, at least w digits (2 without a width), leading zeros.
//
// Thread: reads the process-wide number format (services/number_format.h); call it where that
// is not being changed (the thread that runs scripts).
// Ownership: values in, texts out; nothing is kept.
// Failures: none raised; a value the format cannot hold (not finite, or, for %w and HEX,
// outside a signed 64-bit integer) gives no text, and the caller reports it.

#include <QString>
#include <optional>

namespace kiv {

// The prefixes of one text part.
struct TPartFormat {
    int Width = 0;     // w of "%w" / "%w.d"; 0: none given
    int Decimals = -1; // d of "%w.d"; -1: none given
    bool Hex = false;  // "HEX"
    QString Prefixes;  // as written, for error texts
};

// A number variable's value as a text part; nothing when the format cannot hold it.
std::optional<QString> FormatNumberPart(long double v, const TPartFormat &fmt);

} // namespace kiv
