#pragma once
// The serial devices of this computer as a technician wants to see them: device path, "COM"
// number, the stable by-id link, vendor, model, serial number, driver, USB IDs, the group that owns the
// device node, whether this user may open it and, when not, how to fix that.
//
// The devices come from the port discovery's device source (udev, or what a test injects with
// SetSerialDeviceSource), plus the extra entries of "Ports.ini" and FLASHWRIGHT_PORTS that are
// present but that udev does not list (pseudo-terminals of a simulator). Nothing is opened:
// ownership and access come from stat() and access().
//
// Main thread or any thread; nothing is kept between calls.

#include "comm/port_discovery.h"
#include "comm/port_map.h"

#include <QList>
#include <QString>

#include <optional>

namespace kiv {

struct TSerialDeviceRecord {
    QString Device; // "/dev/ttyUSB0" (an extra entry: the path it names)
    int Com = 0;    // the port number; 0 when the map gives none
    QString ById;   // "/dev/serial/by-id/usb-..." or empty
    QString Vendor;
    QString Model;
    QString Serial;
    QString Driver;
    QString Group;          // the group owning the device node; empty when it cannot be read
    bool MayOpen = false;   // this user may read and write the node
    QString PermissionHint; // empty when MayOpen
    QString Usb;            // the USB vendor and product IDs ("10c4:ea60"); empty for no USB device

    bool operator==(const TSerialDeviceRecord &) const = default;
};
using TSerialDeviceRecords = QList<TSerialDeviceRecord>;

// The first of links below /dev/serial/by-id/, else the first symbolic link in byIdFolder that
// points at device; empty when there is none.
QString ByIdLinkOf(const QString &device, const QStringList &links,
                   const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));

// One record from a device as the system lists it (the file-system fields are read now).
TSerialDeviceRecord SerialDeviceRecord(const TSerialDeviceInfo &device, const TPortMap &map,
                                       const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The records for devices and the present extra entries of map, sorted by port number (devices
// without a number last, by path). exists tells whether an extra entry's port is present.
TSerialDeviceRecords
BuildSerialDeviceRecords(const TSerialDeviceList &devices, const TPortMap &map, const TPortExistsProc &exists,
                         const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The records from the system now (the device source and CurrentPortMap); nothing when the
// system cannot be asked.
std::optional<TSerialDeviceRecords> ListSerialDevices();

} // namespace kiv
