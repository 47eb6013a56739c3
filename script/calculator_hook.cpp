/*
 * Plugs an expression calculator into number conversion: InstallCalculator registers Calculate
 * through SetCalculatorProc, and UninstallCalculator calls it with no argument to remove it again.
 */
#include "script/calculator_hook.h"

#include "script/usr_fnc_parser.h"
#include "services/number_format.h"

namespace kiv {

namespace {

std::optional<long double> Calculate(const QString &text)
{
    try {
        TUsrFncParser parser(nullptr);
        parser.SetSrc(text);
        const long double v = parser.Execute();
        // A run that throws nothing but does not end in a valid result gives no value, just as an
        // exception does.
        if (!parser.ValidResult())
            return std::nullopt;
        return v;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void InstallCalculator() { SetCalculatorProc(&Calculate); }

void UninstallCalculator() { SetCalculatorProc(); }

} // namespace kiv
