#include "script/script_numbers.h"

#include "services/num_and_strings.h"
#include "services/number_format.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace kiv {

namespace {

// The whole numbers that %w and HEX format: those of a signed 64-bit integer (long double
// holds both limits exactly).
constexpr long double FormatIntMin = -9223372036854775808.0L;
constexpr long double FormatIntMax = 9223372036854775807.0L;

std::optional<qint64> RoundedInt64(long double v)
{
    const long double r = std::nearbyint(v);
    if (!(r >= FormatIntMin && r <= FormatIntMax))
        return std::nullopt;
    return qint64(r);
}

// %w.d: fixed point with thousands separators of the process number format, the value rounded
// to Precision significant digits and to Decimals decimals (whichever cuts more), missing
// decimals written as zeros. A value whose integer part needs more than Precision digits is
// written in exponent form with Precision significant digits, trailing zeros dropped
// (1.2E3, -1E20, 1.5E-7 style). Nothing for a value that is not finite.
std::optional<QString> FormatNumber(long double v, int Precision, int Decimals)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const TNumberFormat &f = NumberFormat();
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, Precision - 1);
    const QString sci = QString::fromLatin1(buf, r.ptr - buf);
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const int exp10 = sci.mid(e + 1).toInt();
    const bool negative = sci.startsWith(QLatin1Char('-'));
    if (exp10 + 1 > Precision) {
        QString digits;
        for (qsizetype k = 0; k < e; ++k)
            if (sci[k].isDigit())
                digits += sci[k];
        while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        QString s = negative ? QStringLiteral("-") : QString();
        s += digits.left(1);
        if (digits.size() > 1)
            s += f.DecimalSeparator + digits.mid(1);
        return s + QLatin1Char('E') + QString::number(exp10);
    }
    const int places = std::min(Precision - 1 - exp10, Decimals);
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    if (s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString intPart = dot >= 0 ? s.left(dot) : s;
    QString frac = dot >= 0 ? s.mid(dot + 1) : QString();
    frac = frac.leftJustified(Decimals, QLatin1Char('0'));
    const bool zero = !(intPart + frac).contains(QRegularExpression(QStringLiteral("[1-9]")));
    for (qsizetype k = intPart.size() - 3; k > 0; k -= 3)
        intPart.insert(k, f.ThousandSeparator);
    return (negative && !zero ? QStringLiteral("-") : QString()) + intPart +
           (frac.isEmpty() ? QString() : QString(f.DecimalSeparator) + frac);
}

} // namespace

std::optional<QString> FormatNumberPart(long double v, const TPartFormat &fmt)
{
    if (fmt.Hex) {
        const std::optional<qint64> n = RoundedInt64(v);
        if (!n)
            return std::nullopt;
        return QString::number(quint64(*n), 16)
            .toUpper()
            .rightJustified(fmt.Width > 0 ? fmt.Width : 2, QLatin1Char('0'));
    }
    if (fmt.Width == 0)
        return FloatToStrStd(v);
    if (fmt.Decimals > 0)
        return FormatNumber(v, fmt.Width, fmt.Decimals);
    const std::optional<qint64> n = RoundedInt64(v);
    if (!n)
        return std::nullopt;
    return ZeroStr(*n, fmt.Width);
}

} // namespace kiv
