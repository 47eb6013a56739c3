/*
 * Holds the process-wide number format and the calculator hook, both as function-local statics
 * created on first use. The format is read from the default QLocale the first time any function
 * here touches it. SetNumberFormat and ResetNumberFormat change that same object, so later
 * FloatToStr calls and parsers see the change at once. FloatToStr formats without the C locale and
 * then rewrites the exponent and the separator.
 */
#include "services/number_format.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace kiv {

namespace {

TNumberFormat LocaleFormat()
{
    QLocale loc;
    TNumberFormat f;
    const QString dec = loc.decimalPoint();
    const QString grp = loc.groupSeparator();
    f.DecimalSeparator = dec.isEmpty() ? QLatin1Char('.') : dec.at(0);
    f.ThousandSeparator = grp.isEmpty() ? QLatin1Char(',') : grp.at(0);
    // If the locale's group separator equals its decimal point, the two could not be told apart,
    // so the thousands separator becomes the other of "." and ",".
    if (f.ThousandSeparator == f.DecimalSeparator)
        f.ThousandSeparator = f.DecimalSeparator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    return f;
}

TNumberFormat &Current()
{
    static TNumberFormat format = LocaleFormat();
    return format;
}

TCalculatorProc &Calculator()
{
    static TCalculatorProc proc;
    return proc;
}

} // namespace

const TNumberFormat &NumberFormat() { return Current(); }

void SetNumberFormat(QChar decimalSeparator, QChar thousandSeparator)
{
    Current().DecimalSeparator = decimalSeparator;
    Current().ThousandSeparator = thousandSeparator;
}

void ResetNumberFormat() { Current() = LocaleFormat(); }

QString FloatToStr(long double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // to_chars, unlike printf, does not follow the C library's locale (LC_NUMERIC), which the
    // application object sets from the environment.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    // Exponent as the general form writes it: E, sign only when negative, no leading zeros.
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        bool neg = exp.startsWith(QLatin1Char('-'));
        if (exp.startsWith(QLatin1Char('+')) || neg)
            exp.remove(0, 1);
        // "1e+20" becomes "1E20", and "1.5e-07" becomes "1.5E-7".
        while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
            exp.remove(0, 1);
        s = mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    // Negative zero prints as "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), Current().DecimalSeparator);
    return s;
}

void SetCalculatorProc(TCalculatorProc proc) { Calculator() = std::move(proc); }

std::optional<long double> CalculateExpression(const QString &text)
{
    // An empty function means no calculator is installed; an exception from the calculator also
    // counts as no value.
    if (!Calculator())
        return std::nullopt;
    try {
        return Calculator()(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kiv
