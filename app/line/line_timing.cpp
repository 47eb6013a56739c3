/*
 * Puts the line's attempt count first, so given timing values replace it.
 */
#include "app/line/line_timing.h"

namespace flashwright {

QString LineTiming(const QString &given)
{
    const QString own = QStringLiteral("attempts=%1").arg(LineBootloaderAttempts);
    return given.isEmpty() ? own : own + u',' + given;
}

} // namespace flashwright
