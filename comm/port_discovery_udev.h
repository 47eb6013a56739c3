#pragma once
// The udev side of port discovery, shared by the port list (port_discovery.cpp) and the
// hot-plug watcher (hotplug_watcher.cpp); no public header includes it.

#include "comm/port_discovery.h"

#include <optional>

struct udev_device;

namespace kiv {

// The device as a serial port, or nothing when it is no hardware serial port (virtual consoles,
// pseudo-terminals, absent on-board UARTs).
std::optional<TSerialDeviceInfo> SerialDeviceFromUdev(udev_device *dev);

} // namespace kiv
