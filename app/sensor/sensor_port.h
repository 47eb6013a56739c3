#pragma once
// The sensor's port as every front end opens it: the number the port field (or a script's port
// text) names, a serial channel set up for the sensor's text dialogue, and the sensor's line.
//
// Thread: main thread. Ownership: MakeSensorPort hands the channel to the caller. Raises
// nothing itself; opening the channel (SetActive) raises the channel's ECommError.

#include "app/sensor/updater_timing.h"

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
// digits of the text ("COM3", "3"). 0 when it names none. The rule of the window's port field.
int SensorPortNumber(const QString &portText);

// The port text as the command line and scripts take it: exactly "COM<n>" (any letter case),
// "<n>", or a device path (beginning with "/"); blanks around it are ignored. Anything else
// ("COM3,COM4", "COM2x00") names no port: false.
bool IsStrictPortText(const QString &portText);
// The port of a strict port text (SensorPortNumber), 0 when the text is not one.
int StrictSensorPortNumber(const QString &portText);

// A closed channel on the port, in plain text mode (no acknowledge waits), without terminal
// echo and pauses between bytes, retrying a failed open and handing received bytes over as
// timing says.
std::unique_ptr<kiv::TCommPort> MakeSensorPort(int number, const TUpdaterTiming &timing);

// After the open: the sensor's line settings.
void SetSensorLine(kiv::TCommPort &port);

// eSelComSetText: a list entry "COM7<TAB> // comment" leaves "COM7".
QString PortFieldText(const QString &value);

// The port field as every operation takes it, by the command line's rule (IsStrictPortText,
// above): "COMn" in any letter case, "n", a device path, or a list entry (its port
// name). Empty when the text names a port; otherwise why not ("COM20O names no port"): nothing
// is opened then, so a typo never reaches the sensor on another port.
QString PortFieldProblem(const QString &portText);
// The port of an operation as the status bar names it: "COM200", or "COM9000 (/dev/pts/3)" for
// a device path. Empty when the text names no port.
QString PortFieldName(const QString &portText);

} // namespace flashwright
