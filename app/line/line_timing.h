#pragma once
// The device pauses of a line run's workers. A sensor that never enters its bootloader must not
// hold a batch or a station for minutes: the workers of a line try 10 times (about 30 s with
// the device's pauses: 1.2 s after the wake-up and after "enter-bootloader" each, 0.1 s between
// two attempts) where the single-port update and the window keep the device's 101 attempts.
// --timing (and the station's configuration file) replace it as any other value.
//
// Pure functions of their arguments; any thread.

#include <QString>

namespace flashwright {

constexpr int LineBootloaderAttempts = 10;

// The timing list a worker gets: the line's own values first, then the given ones, which replace
// them ("attempts=10,step=150,...").
QString LineTiming(const QString &given);

} // namespace flashwright
