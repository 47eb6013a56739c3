#pragma once
// The process-wide number format: decimal and thousands separator used wherever numbers become
// text or text becomes numbers. Initialised from the user's locale; settable (tests set it).

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

namespace kiv {

struct TNumberFormat {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
};

const TNumberFormat &NumberFormat();
void SetNumberFormat(QChar decimalSeparator, QChar thousandSeparator);
// Back to the separators of the user's locale.
void ResetNumberFormat();

// General form with 15 significant digits and the format's decimal separator
// (no exponent unless the value needs one: 1E20, 1.5E-7).
QString FloatToStr(long double value);

// The expression calculator plugs in here, so that number conversion can fall back on it.
// The function returns the value, or nothing when the text is not a valid expression.
using TCalculatorProc = std::function<std::optional<long double>(const QString &text)>;
void SetCalculatorProc(TCalculatorProc proc = {});
// Evaluates text with the installed calculator; nothing when none is installed or it fails.
std::optional<long double> CalculateExpression(const QString &text);

} // namespace kiv
