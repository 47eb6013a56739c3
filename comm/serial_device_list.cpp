/*
 * Turns the discovered serial devices and the port map's extra entries into display records.
 * SerialDeviceRecord builds one record per discovered device, adding the map's port number, a
 * by-id link and the node's group and access. An extra map entry becomes a record only when its
 * number is unused, its resolved path differs from every listed device and its port exists; such a
 * record carries just the path, number, link and access. BuildSerialDeviceRecords then sorts the
 * whole list, and ListSerialDevices feeds it from the live system.
 */
#include "comm/serial_device_list.h"

#include "comm/device_node.h"
#include "services/dir_and_file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kiv {

namespace {

// The owning group of a node and whether this process may read and write it.
void FillAccess(TSerialDeviceRecord &r)
{
    // When the node cannot be read, Group stays empty. A group without a name is shown by its
    // numeric ID.
    TDeviceNode node;
    if (ReadDeviceNode(r.Device, node).Ok())
        r.Group = node.GroupName.isEmpty() ? QString::number(node.GroupId) : node.GroupName;
    r.MayOpen = CheckReadWriteAccess(r.Device).Ok();
    // The hint is filled only for nodes this process cannot open, so PermissionHint is empty
    // exactly when MayOpen is true.
    r.PermissionHint = r.MayOpen ? QString() : PermissionHint(r.Device);
}

} // namespace

QString ByIdLinkOf(const QString &device, const QStringList &links, const QString &byIdFolder)
{
    // A link from the system wins when it starts with the folder's absolute path plus a slash. The
    // slash keeps a sibling folder whose name merely begins the same way from matching.
    const QString prefix = QDir(byIdFolder).absolutePath() + u'/';
    for (const QString &l : links)
        if (l.startsWith(prefix))
            return l;
    // Otherwise the folder is scanned in name order, and the first symbolic link whose resolved
    // target equals the device's resolved path is returned. A device given through any link still
    // matches this way.
    const QString target = CanonicalOrGiven(device);
    const QFileInfoList entries =
        QDir(byIdFolder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries)
        if (fi.isSymLink() && CanonicalOrGiven(fi.absoluteFilePath()) == target)
            return fi.absoluteFilePath();
    return QString();
}

TSerialDeviceRecord SerialDeviceRecord(const TSerialDeviceInfo &device, const TPortMap &map,
                                       const QString &byIdFolder)
{
    TSerialDeviceRecord r;
    r.Device = device.DevNode;
    r.Com = map.PortNumber(device.DevNode);
    r.ById = ByIdLinkOf(device.DevNode, device.Links, byIdFolder);
    r.Vendor = device.Vendor;
    r.Model = device.Model;
    r.Serial = device.Serial;
    r.Driver = device.Driver;
    // Usb is set only when both IDs are known, as "vendor:product".
    if (!device.UsbVendorId.isEmpty() && !device.UsbProductId.isEmpty())
        r.Usb = device.UsbVendorId + u':' + device.UsbProductId;
    FillAccess(r);
    return r;
}

TSerialDeviceRecords BuildSerialDeviceRecords(const TSerialDeviceList &devices, const TPortMap &map,
                                              const TPortExistsProc &exists, const QString &byIdFolder)
{
    TSerialDeviceRecords records;
    QList<int> numbers;
    QStringList nodes;
    for (const TSerialDeviceInfo &d : devices) {
        records.append(SerialDeviceRecord(d, map, byIdFolder));
        // Resolved paths and the numbers already used let the second loop skip extra entries that
        // repeat a listed device under another path or claim its number.
        nodes << CanonicalOrGiven(d.DevNode);
        if (records.last().Com > 0)
            numbers << records.last().Com;
    }
    for (auto it = map.Extras().constBegin(); it != map.Extras().constEnd(); ++it) {
        // An extra entry is also skipped when exists reports its port absent.
        if (numbers.contains(it.key()) || nodes.contains(CanonicalOrGiven(it.value())) || !exists(it.key()))
            continue;
        TSerialDeviceRecord r;
        r.Device = it.value();
        r.Com = it.key();
        r.ById = ByIdLinkOf(it.value(), {}, byIdFolder);
        FillAccess(r);
        records.append(r);
    }
    // Numbered records come first in ascending number, then unnumbered ones by path, and
    // stable_sort keeps full ties in input order. For example, COM 3, COM 1 and an unnumbered
    // /dev/ttyS0 sort as 1, 3, /dev/ttyS0.
    std::stable_sort(records.begin(), records.end(),
                     [](const TSerialDeviceRecord &a, const TSerialDeviceRecord &b) {
                         if ((a.Com > 0) != (b.Com > 0))
                             return a.Com > 0;
                         if (a.Com != b.Com)
                             return a.Com < b.Com;
                         return a.Device < b.Device;
                     });
    return records;
}

std::optional<TSerialDeviceRecords> ListSerialDevices()
{
    const std::optional<TSerialDeviceList> devices = EnumerateSerialDevices();
    if (!devices)
        return std::nullopt;
    const TPortMap map = CurrentPortMap();
    // The lambda captures map by reference. It is used only inside BuildSerialDeviceRecords, while
    // map is still alive.
    return BuildSerialDeviceRecords(*devices, map, [&map](int n) { return SerialExists(n, map); });
}

} // namespace kiv
