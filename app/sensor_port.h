#pragma once
// The sensor's port as every front end opens it: the number the port field (or a script's port
// text) names, a serial channel set up for the sensor's text dialogue, and the sensor's line.
//
// Thread: main thread. Ownership: MakeSensorPort hands the channel to the caller. Raises
// nothing itself; opening the channel (SetActive) raises the channel's ECommError.

#include "app/updater_timing.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace kiv {
class TCommPort;
}

namespace flashwright {

// The sensor's line: 115200 baud, 8 data bits, no parity, 1 stop bit, no XON/XOFF.
constexpr std::uint32_t SensorBaudRate = 115200;

// The port a port text names: a device path by its number (comm/port_map.h), otherwise the
// digits of the text ("COM3", "3"). 0 when it names none.
int SensorPortNumber(const QString &portText);

// A closed channel on the port, in plain text mode (no acknowledge waits), without terminal
// echo and pauses between bytes, retrying a failed open as timing says.
std::unique_ptr<kiv::TCommPort> MakeSensorPort(int number, const TUpdaterTiming &timing);

// After the open: the sensor's line settings.
void SetSensorLine(kiv::TCommPort &port);

} // namespace flashwright
