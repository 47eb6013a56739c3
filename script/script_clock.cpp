/*
 * Holds the script clock in a function-local static and falls back to the local system time while
 * it is empty.
 */
#include "script/script_clock.h"

namespace kiv {

namespace {

TScriptClock &Clock()
{
    static TScriptClock clock;
    return clock;
}

} // namespace

void SetScriptClock(TScriptClock Clock_) { Clock() = std::move(Clock_); }

QDateTime ScriptNow() { return Clock() ? Clock()() : QDateTime::currentDateTime(); }

} // namespace kiv
