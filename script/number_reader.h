#pragma once
// Values of the number tokens of an expression; the calculator has already told the forms
// apart (decimal, hexadecimal, base 2) and delimited the token.
//
// Decimal separators: the rightmost '.' or ',' of a text is its decimal separator (so "3,5" and
// "3.5" both read as 3.5 in every number format); when it is not the format's decimal separator
// the two swap roles. The other one of the pair and the format's thousands separator are
// thousands separators and are skipped; a second decimal separator makes the text unreadable.

#include <QStringView>

namespace kiv {

enum class TNumberRead { Ok, Invalid, Overflow };

// Digits with separators and an optional exponent (E or e, optional sign, digits); no sign in
// front, no blanks. Too large gives Overflow; too small 0.
TNumberRead ReadDecimalText(QStringView text, long double &value);
// At least one hexadecimal digit (either case) and nothing else.
TNumberRead ReadHexDigits(QStringView digits, long double &value);
// At least one of '0' and '1'; '.' may stand anywhere and is ignored.
TNumberRead ReadBinDigits(QStringView digits, long double &value);

} // namespace kiv
