#pragma once
// Reading numbers from text, as the expression calculator needs it: for number tokens of an
// expression and for the NAME=VALUE texts of its constants and variables.
//
// Decimal separators: the rightmost '.' or ',' of a text is its decimal separator (so "3,5" and
// "3.5" both read as 3.5 in every number format); when it is not the format's decimal separator
// the two swap roles. The other one of the pair and the format's thousands separator are
// thousands separators and are skipped; a second decimal separator makes the text unreadable.

#include <QStringView>

namespace kiv {

enum class TNumberRead { Ok, Invalid, Overflow };

// Digits with separators and an optional exponent (E or e, optional sign, digits), with an
// optional leading sign when allowSign is set. No blanks. Too large gives Overflow; too small 0.
TNumberRead ReadDecimalText(QStringView text, long double &value, bool allowSign = false);
// At least one hexadecimal digit (either case) and nothing else.
TNumberRead ReadHexDigits(QStringView digits, long double &value);
// At least one of '0' and '1'; '.' may stand anywhere and is ignored.
TNumberRead ReadBinDigits(QStringView digits, long double &value);

// A number text in any of the forms number conversion understands, without the calculator:
// blanks around it are ignored, and it must then be 1 to 255 characters long;
// base 2 (101B, 0B101), hexadecimal ($1F, 0x1F, 1FH, optionally signed), the words FALSE, NULL,
// OFF (0) and TRUE, ON (1) in any case, and signed decimal numbers. False when unreadable.
bool ReadNumberText(QStringView text, long double &value);

} // namespace kiv
