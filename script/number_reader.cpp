/*
 * Converts the text of number tokens to long double. ReadDecimalText picks the decimal separator
 * from the text itself and accumulates up to 19 significant digits in a 64-bit mantissa with a
 * decimal exponent. It also keeps up to MaxSlowDigits digits as ASCII. When the mantissa is exact
 * and the exponent is within the exact power table, it does one multiply or divide; otherwise it
 * hands the digit string and its exponent to std::from_chars. The hexadecimal and binary readers
 * accumulate digits in a long double and report Overflow when the result is infinite.
 */
#include "script/number_reader.h"

#include "services/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kiv {

namespace {

// Powers of ten that a long double (64-bit mantissa) holds exactly: 10^27 = 2^27 * 5^27 and
// 5^27 < 2^63.
constexpr int MaxExactPow10 = 27;

long double ExactPow10(int k)
{
    // Index k must lie in 0 to MaxExactPow10; the only caller checks the range first.
    static const long double table[MaxExactPow10 + 1] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    return table[k];
}

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

inline int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Digits kept for the exact slow path; further digits only move the exponent.
constexpr int MaxSlowDigits = 800;

} // namespace

TNumberRead ReadDecimalText(QStringView t, long double &value)
{
    const TNumberFormat &format = NumberFormat();
    const qsizetype n = t.size();

    // The decimal separator is the rightmost '.' or ','; the other one and the format's
    // thousands separator are skipped.
    char16_t dec = format.DecimalSeparator.unicode();
    char16_t skip1 = format.ThousandSeparator.unicode();
    char16_t skip2 = skip1;
    // Scans from the right for the last '.' or ','. Example with '.' as the format's decimal and
    // ',' as its thousands separator: "1.234,5" makes ',' the decimal and skip2 '.'; skip1 then
    // equals dec and becomes '.', and the text reads as 1234.5.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const char16_t c = t[i].unicode();
        if (c == u'.' || c == u',') {
            dec = c;
            skip2 = c == u'.' ? u',' : u'.';
            break;
        }
    }
    if (skip1 == dec)
        skip1 = skip2;

    qsizetype i = 0;

    std::uint64_t mantissa = 0;
    int significant = 0; // digits in mantissa
    long exp10 = 0;      // value = mantissa * 10^exp10 (plus dropped digits)
    bool anyDigit = false;
    bool seenDec = false;
    bool inexact = false; // a non-zero digit did not fit into mantissa
    char slow[MaxSlowDigits + 1];
    int slowCount = 0;
    long slowExp = 0;

    for (; i < n; ++i) {
        const char16_t c = t[i].unicode();
        if (IsDigit(c)) {
            anyDigit = true;
            const int d = c - u'0';
            // Leading zeros add nothing to either digit store, but after the separator each one
            // still lowers both exponents: "0.05" keeps the digit 5 with exp10 -2.
            if (significant == 0 && slowCount == 0 && d == 0) {
                if (seenDec) {
                    --exp10;
                    --slowExp;
                }
                continue;
            }
            // Nineteen digits always fit in uint64 because 10^19 < 2^64. Further integer digits
            // raise exp10 instead, and further fraction digits are dropped; a non-zero dropped
            // digit forces the slow path.
            if (significant < 19) {
                mantissa = mantissa * 10 + std::uint64_t(d);
                ++significant;
                if (seenDec)
                    --exp10;
            } else {
                if (d != 0)
                    inexact = true;
                if (!seenDec)
                    ++exp10;
            }
            // The slow buffer has its own exponent slowExp because it keeps more digits than the
            // mantissa; integer digits past MaxSlowDigits still scale it up.
            if (slowCount < MaxSlowDigits) {
                slow[slowCount++] = char('0' + d);
                if (seenDec)
                    --slowExp;
            } else if (!seenDec) {
                ++slowExp;
            }
        } else if (c == dec) {
            if (seenDec)
                return TNumberRead::Invalid;
            seenDec = true;
        } else if (c == skip1 || c == skip2) {
            continue;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return TNumberRead::Invalid;

    long exponent = 0;
    // Reading stopped at a character that is neither a digit nor a separator; only an exponent may
    // follow, and anything else makes the text invalid.
    if (i < n) {
        if (t[i] != QLatin1Char('E') && t[i] != QLatin1Char('e'))
            return TNumberRead::Invalid;
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        if (i >= n)
            return TNumberRead::Invalid;
        for (; i < n; ++i) {
            const char16_t c = t[i].unicode();
            if (!IsDigit(c))
                return TNumberRead::Invalid;
            // Exponent digits stop accumulating once the value reaches 1000000, which keeps the
            // long in range while still forcing overflow or underflow.
            if (exponent < 1000000)
                exponent = exponent * 10 + (c - u'0');
        }
        if (expNegative)
            exponent = -exponent;
    }

    long double v = 0;
    // An all-zero mantissa reads as 0 whatever the exponent, so "0e999999" gives 0.
    if (mantissa != 0) {
        exp10 += exponent;
        // Fast path: the mantissa is below 2^64 and therefore exact in the long double, and the
        // power is exact, so only one rounding happens. Example: "12.5" gives mantissa 125 and
        // exp10 -1, so the result is 125 / 10.
        if (!inexact && exp10 >= -MaxExactPow10 && exp10 <= MaxExactPow10) {
            // One correctly rounded operation on exact operands.
            v = static_cast<long double>(mantissa);
            v = exp10 >= 0 ? v * ExactPow10(int(exp10)) : v / ExactPow10(int(-exp10));
        } else {
            slowExp += exponent;
            char buf[MaxSlowDigits + 32];
            std::copy(slow, slow + slowCount, buf);
            int len = slowCount;
            buf[len++] = 'e';
            // Builds "<digits>e<slowExp>" in ASCII, which from_chars reads without regard to
            // locale.
            const auto r = std::to_chars(buf + len, buf + sizeof buf, slowExp);
            len = int(r.ptr - buf);
            const auto parsed = std::from_chars(buf, buf + len, v);
            if (parsed.ec == std::errc::result_out_of_range) {
                // The text means 0.d1d2... times 10^(slowCount + slowExp); a positive sum means
                // the value is at least 0.1, so out of range is overflow, and otherwise it is
                // underflow and gives 0.
                if (slowCount + slowExp > 0)
                    return TNumberRead::Overflow;
                v = 0;
            } else if (parsed.ec != std::errc()) {
                return TNumberRead::Invalid;
            }
        }
    }
    if (std::isinf(v))
        return TNumberRead::Overflow;
    value = v;
    return TNumberRead::Ok;
}

TNumberRead ReadHexDigits(QStringView digits, long double &value)
{
    if (digits.isEmpty())
        return TNumberRead::Invalid;
    long double v = 0;
    for (QChar ch : digits) {
        const int d = HexValue(ch.unicode());
        if (d < 0)
            return TNumberRead::Invalid;
        // Each digit is added in floating point, so values beyond 2^64 are rounded, and long
        // enough inputs grow to infinity and give Overflow.
        v = v * 16 + d;
    }
    if (std::isinf(v))
        return TNumberRead::Overflow;
    value = v;
    return TNumberRead::Ok;
}

TNumberRead ReadBinDigits(QStringView digits, long double &value)
{
    long double v = 0;
    bool any = false;
    for (QChar ch : digits) {
        const char16_t c = ch.unicode();
        // A '.' is dropped wherever it stands, so "1.01" reads as binary 101, which is 5.
        if (c == u'.')
            continue;
        if (c != u'0' && c != u'1')
            return TNumberRead::Invalid;
        any = true;
        v = v * 2 + (c - u'0');
    }
    // An empty text or one of dots only has no digit and is invalid.
    if (!any)
        return TNumberRead::Invalid;
    if (std::isinf(v))
        return TNumberRead::Overflow;
    value = v;
    return TNumberRead::Ok;
}

} // namespace kiv
