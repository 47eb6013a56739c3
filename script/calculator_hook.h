#pragma once
// Connects the expression calculator to number conversion (services/number_format.h): once
// installed, CalculateExpression evaluates a text with a TUsrFncParser made for the call.

namespace kiv {

void InstallCalculator();
// Removes the calculator from number conversion again.
void UninstallCalculator();

} // namespace kiv
