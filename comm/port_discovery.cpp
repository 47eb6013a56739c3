/*
 * Builds the list of serial ports that the port field offers, from udev's tty devices and the port
 * map. EnumerateSerialDevices asks udev, or a replaceable source guarded by a mutex, for hardware
 * tty devices, and converts each one with SerialDeviceFromUdev. BuildCommList turns those devices
 * and the map's extra entries into sorted "COM<n>" entries. AddPortDescriptions then overwrites or
 * appends the descriptive texts. FillCommList and FillSerialPortsListUsingWMI run both passes
 * against the current port map and report exceptions instead of passing them on, and the remaining
 * functions read a channel combo box's selection and open the picked channel's setup dialog.
 */
#include "comm/port_discovery.h"
#include "comm/port_discovery_udev.h"

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/hour_glass.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QFileInfo>
#include <QSet>

#include <libudev.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

// Guards Source: both EnumerateSerialDevices and SetSerialDeviceSource take it, so a source can be
// swapped while another thread enumerates.
std::mutex SourceMutex;
// Empty by default; while it is empty, enumeration asks udev.
TSerialDeviceSource Source;

// Turns a possibly null udev string into a trimmed QString decoded as UTF-8; null gives an empty
// string, so callers test isEmpty for both absent and blank values.
QString Latin(const char *s) { return s ? QString::fromUtf8(s).trimmed() : QString(); }

// The device a number names is the listed device (an extra entry can take a standard number).
bool NumberNamesDevice(const TPortMap &map, int number, const QString &devNode)
{
    const QString path = map.DevicePath(number);
    // PortNumber can return a standard number whose path an extra entry has taken over: with the
    // extra COM1=/tmp/sim, /dev/ttyS0 still maps to 1, but DevicePath(1) is /tmp/sim, so ttyS0 is
    // not counted as COM1. The canonical comparison still accepts an entry given as a link to the
    // device.
    return !path.isEmpty() && (path == devNode || CanonicalOrGiven(path) == CanonicalOrGiven(devNode));
}

// Pairs ProcessBegin with ProcessEnd through scope, so the busy indication ends even when the
// enclosed work throws.
struct Busy {
    Busy() { ProcessBegin(nullptr, true); }
    ~Busy() { ProcessEnd(true); }
};

} // namespace

// The blank is inserted only when both parts are present: vendor empty, model "USB Serial", node
// "/dev/ttyUSB0" gives "USB Serial (/dev/ttyUSB0)".
QString SerialDeviceDescription(const TSerialDeviceInfo &device)
{
    QString what = device.Vendor;
    if (!device.Model.isEmpty())
        what += (what.isEmpty() ? QString() : QStringLiteral(" ")) + device.Model;
    if (what.isEmpty())
        return device.DevNode;
    return what + QStringLiteral(" (") + device.DevNode + QStringLiteral(")");
}

// Only tty devices that belong to hardware: virtual consoles, pseudo-terminals and the like sit
// below /devices/virtual; serial_core keeps a device for every possible on-board UART and marks
// the absent ones with type 0.
std::optional<TSerialDeviceInfo> SerialDeviceFromUdev(udev_device *dev)
{
    const char *devNode = udev_device_get_devnode(dev);
    const char *devPath = udev_device_get_devpath(dev);
    // A device without a node or sysfs path cannot be listed as a port, so it is dropped before
    // any property is read.
    if (!devNode || !devPath || QByteArray(devPath).startsWith("/devices/virtual/"))
        return std::nullopt;
    // The attribute is read from the tty itself; a device without a "type" attribute is kept.
    if (const char *type = udev_device_get_sysattr_value(dev, "type");
        type && QByteArray(type).trimmed() == "0")
        return std::nullopt;
    TSerialDeviceInfo info;
    info.DevNode = QString::fromUtf8(devNode);
    // The database names come first; the raw ID_VENDOR and ID_MODEL values have their underscores
    // turned into blanks.
    info.Vendor = Latin(udev_device_get_property_value(dev, "ID_VENDOR_FROM_DATABASE"));
    if (info.Vendor.isEmpty())
        info.Vendor = Latin(udev_device_get_property_value(dev, "ID_VENDOR"))
                          .replace(QLatin1Char('_'), QLatin1Char(' '));
    info.Model = Latin(udev_device_get_property_value(dev, "ID_MODEL_FROM_DATABASE"));
    if (info.Model.isEmpty())
        info.Model = Latin(udev_device_get_property_value(dev, "ID_MODEL"))
                         .replace(QLatin1Char('_'), QLatin1Char(' '));
    info.Serial = Latin(udev_device_get_property_value(dev, "ID_SERIAL_SHORT"));
    info.Driver = Latin(udev_device_get_property_value(dev, "ID_USB_DRIVER"));
    // The first driver above the tty, past the serial core's own port devices (driver "port").
    for (udev_device *d = dev; info.Driver.isEmpty() && d; d = udev_device_get_parent(d))
        if (const char *sub = udev_device_get_subsystem(d); !sub || QByteArray(sub) != "serial-base")
            info.Driver = Latin(udev_device_get_driver(d));
    const QString links = Latin(udev_device_get_property_value(dev, "DEVLINKS"));
    // DEVLINKS is space-separated; SkipEmptyParts makes an absent property an empty list.
    info.Links = links.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Null for a port with no USB ancestor, such as an on-board UART.
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    // The USB strings replace both names only when neither is known, so a single known name is
    // never mixed with the USB strings.
    if (info.Vendor.isEmpty() && info.Model.isEmpty() && usb) {
        // Without udev's database: the USB device's own strings.
        info.Vendor = Latin(udev_device_get_sysattr_value(usb, "manufacturer"));
        info.Model = Latin(udev_device_get_sysattr_value(usb, "product"));
    }
    // The IDs from udev's properties, else from the USB device's own attributes in sysfs (a
    // device that udev has not processed yet).
    info.UsbVendorId = Latin(udev_device_get_property_value(dev, "ID_VENDOR_ID")).toLower();
    info.UsbProductId = Latin(udev_device_get_property_value(dev, "ID_MODEL_ID")).toLower();
    // If either ID is missing, both are read from sysfs, so the pair always comes from one source.
    if ((info.UsbVendorId.isEmpty() || info.UsbProductId.isEmpty()) && usb) {
        info.UsbVendorId = Latin(udev_device_get_sysattr_value(usb, "idVendor")).toLower();
        info.UsbProductId = Latin(udev_device_get_sysattr_value(usb, "idProduct")).toLower();
    }
    return info;
}

std::optional<TSerialDeviceList> EnumerateSerialDevices()
{
    {
        // The source is called while the lock is held, so a source function must not call
        // SetSerialDeviceSource.
        std::lock_guard lock(SourceMutex);
        if (Source)
            return Source();
    }
    // The unref deleters release the context, the enumerator and each device on every return path.
    std::unique_ptr<udev, decltype(&udev_unref)> u(udev_new(), udev_unref);
    if (!u)
        return std::nullopt;
    std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> e(udev_enumerate_new(u.get()),
                                                                       udev_enumerate_unref);
    // Any failure gives nullopt rather than an empty list; BuildCommList then receives nullptr and
    // falls back to probing.
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(e.get()) < 0)
        return std::nullopt;
    TSerialDeviceList list;
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        std::unique_ptr<udev_device, decltype(&udev_device_unref)> dev(
            udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)), udev_device_unref);
        // A device that vanishes between the scan and the lookup is skipped.
        if (!dev)
            continue;
        if (auto info = SerialDeviceFromUdev(dev.get()))
            list.append(*info);
    }
    return list;
}

void SetSerialDeviceSource(TSerialDeviceSource source)
{
    std::lock_guard lock(SourceMutex);
    Source = std::move(source);
}

void BuildCommList(TSerialPortList &List, const TSerialDeviceList *devices, const TPortMap &map,
                   const TPortExistsProc &exists)
{
    List.clear();
    QList<int> numbers;
    if (devices) {
        for (const TSerialDeviceInfo &d : *devices) {
            const int n = map.PortNumber(d.DevNode);
            // Numbers are kept only when they map back to the device and appear once. For example,
            // ttyUSB0 gives 33, and an extra 200 is added below, so the numbers are [33, 200].
            if (n > 0 && NumberNamesDevice(map, n, d.DevNode) && !numbers.contains(n))
                numbers.append(n);
        }
    }
    // Extra entries are listed whether or not the device is present; the existence test below
    // marks absent ones.
    for (auto it = map.Extras().constBegin(); it != map.Extras().constEnd(); ++it)
        if (!numbers.contains(it.key()))
            numbers.append(it.key());
    std::sort(numbers.begin(), numbers.end());

    // Reached when enumeration failed or found nothing numbered and there are no extras. Here
    // absent ports are left out, whereas the branch below keeps them marked.
    if (numbers.isEmpty()) {
        // Nothing listed: probe the first on-board ports.
        for (int n = 1; n <= 9; ++n)
            if (exists(n))
                List.append({PortNameOf(n), n});
        return;
    }
    for (int n : numbers) {
        QString text = PortNameOf(n);
        // An absent extra 200 becomes "COM200\t// *" and keeps its number in Object.
        if (!exists(n))
            text += QStringLiteral("\t// *");
        List.append({text, n});
    }
}

void AddToList(TSerialPortList &List, const QString &DeviceID, const QString &Description)
{
    // "COM33" gives 33. A DeviceID without digits, or with digits that overflow toInt, leaves ok
    // false, and the text is then always appended.
    const QString digits = NumFilter09(DeviceID);
    bool ok = false;
    const int n = digits.isEmpty() ? -1 : digits.toInt(&ok);
    const QString text = DeviceID + QStringLiteral("\t // ") + Description;
    for (TSerialPortEntry &e : List) {
        // Only the first entry with the same number is rewritten; it keeps its Object.
        if (ok && e.Object && *e.Object == n) {
            e.Text = text;
            return;
        }
    }
    List.append({text, std::nullopt});
}

void AddPortDescriptions(TSerialPortList &List, const TSerialDeviceList &devices, const TPortMap &map,
                         const TPortExistsProc &exists, const QString &Mask)
{
    // A description that does not match a non-empty Mask is dropped, and the entry stays as the
    // port pass made it.
    const auto take = [&](int n, const QString &description) {
        int pos = 0;
        if (!Mask.isEmpty() && !IsWildCardStr(description, Mask, pos))
            return;
        AddToList(List, PortNameOf(n), description);
    };
    // Each number gets at most one description; the first matching device in list order wins.
    QSet<int> described;
    for (const TSerialDeviceInfo &d : devices) {
        const int n = map.PortNumber(d.DevNode);
        if (n <= 0 || described.contains(n) || !NumberNamesDevice(map, n, d.DevNode))
            continue;
        described.insert(n);
        // The copy keeps the DevNode substitution out of the caller's device list.
        TSerialDeviceInfo shown = d;
        // An extra entry shows the path it was given (a by-id link says more than ttyUSB0).
        if (map.Extras().contains(n))
            shown.DevNode = map.Extras().value(n);
        take(n, SerialDeviceDescription(shown));
    }
    // Extra entries that udev does not list (pseudo-terminals, for example) when present.
    for (auto it = map.Extras().constBegin(); it != map.Extras().constEnd(); ++it) {
        // The description of such an entry is its configured path.
        if (described.contains(it.key()) || !exists(it.key()))
            continue;
        take(it.key(), it.value());
    }
}

void FillCommList(TSerialPortList &List)
{
    // The map is read once and shared by enumeration and the existence test, so both see the same
    // entries.
    Busy busy;
    List.clear();
    const TPortMap map = CurrentPortMap();
    std::optional<TSerialDeviceList> devices;
    try {
        devices = EnumerateSerialDevices();
    } catch (const std::exception &e) {
        // An exception from the source is reported and treated like a failed enumeration, so the
        // list falls back to probing.
        ReportException(e, ErrUnit_Common, QString());
    }
    BuildCommList(List, devices ? &*devices : nullptr, map, [&](int n) { return SerialExists(n, map); });
}

void FillSerialPortsListUsingWMI(TSerialPortList &List, const QString &Mask)
{
    FillCommList(List);
    try {
        const TPortMap map = CurrentPortMap();
        // The map and the devices are read a second time, after FillCommList; a nullopt result
        // becomes a reported exception, and the list keeps the port pass's entries.
        const std::optional<TSerialDeviceList> devices = EnumerateSerialDevices();
        if (!devices)
            throw Exception(RdStrEx(LngSection_Connectoins(), QStringLiteral("SerialListUnavailable"),
                                    QStringLiteral("The list of serial devices is not available.")));
        AddPortDescriptions(
            List, *devices, map, [&](int n) { return SerialExists(n, map); }, Mask);
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QString());
    }
}

void FillSerialPortsList(TSerialPortList &List, const QString &Mask)
{
    // Runs both passes unchanged.
    FillSerialPortsListUsingWMI(List, Mask);
}

int PortNumberOfEntry(const TSerialPortEntry &entry)
{
    if (entry.Object)
        return *entry.Object;
    // "COM33\t // ..." without an Object gives "COM33" and then 33; text without digits gives 0.
    const QString name = entry.Text.section(QLatin1Char('\t'), 0, 0);
    bool ok = false;
    const int n = NumFilter09(name).toInt(&ok);
    return ok ? n : 0;
}

// ---- Channel combo box ----

int TCommComboList::ItemIndex() const { return Selected >= 0 && Selected < Items.size() ? Selected : -1; }

// QList::value returns a default TEntry for an index out of range: empty text, null channel.
QString TCommComboList::ItemText(int index) const { return Items.value(index).Text; }

TCOMM_DEVICE *TCommComboList::ItemChannel(int index) const { return Items.value(index).Channel; }

TCOMM_DEVICE *GetCommCombobox(TCommComboEdit &Edit, bool RaiseIfNone, bool SetCurrent)
{
    const int i = Edit.ItemIndex();
    if (i < 0)
        return nullptr;
    // The edit's text is set before the channel checks, so it changes even when the call then
    // raises.
    Edit.SetText(Edit.ItemText(i));
    TCOMM_DEVICE *dev = Edit.ItemChannel(i);
    // CurrentCommDevice is assigned before the RaiseIfNone check, so with both flags set a null
    // channel still becomes current before the exception.
    if (SetCurrent)
        CurrentCommDevice = dev;
    if (RaiseIfNone && !dev)
        throw Exception(QStringLiteral("Keine Schnittstelle vorchanden."));
    return dev;
}

void TCommCfg::OnDialog(TCommComboEdit *Sender)
{
    if (!Sender)
        return;
    // RaiseIfNone is true: a selected entry without a channel throws out of OnDialog, while no
    // selection returns quietly.
    TCOMM_DEVICE *dev = GetCommCombobox(*Sender, true, false);
    // Without a ConnectionList the channel is not validated and its dialog opens directly.
    if (dev && (!ConnectionList || ConnectionList->ValidateCom(dev)))
        dev->CommonSetupDialog();
}

TCommCfg &CommCfg()
{
    // Constructed on first call; C++ makes that initialisation thread-safe.
    static TCommCfg instance;
    return instance;
}

} // namespace kiv
