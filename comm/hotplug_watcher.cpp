/*
 * Turns device events on the tty subsystem into port arrival and removal signals named through the
 * port map. UdevSource owns the udev context and monitor. It wakes the watcher through a socket
 * notifier and drains the monitor on each wake-up. HandleEvents names each event and keeps FKnown,
 * a device-to-name map filled at construction and on each arrival, so a removal uses the earlier
 * name. A source that cannot start is dropped, leaving the watcher inactive.
 */
#include "comm/hotplug_watcher.h"

#include "comm/device_node.h"
#include "comm/port_discovery_udev.h"
#include "comm/port_map.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

namespace kiv {

namespace {

class UdevSource : public THotplugSource {
public:
    UdevSource(udev *u, udev_monitor *m) : U(u), M(m) {}
    ~UdevSource() override
    {
        // The monitor is released before its udev context.
        udev_monitor_unref(M);
        udev_unref(U);
    }
    bool Start(QObject *context, std::function<void()> ready) override
    {
        const int fd = udev_monitor_get_fd(M);
        if (fd < 0)
            return false;
        // The notifier belongs to context, so it is deleted with the watcher and ready cannot run
        // afterwards.
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, std::move(ready));
        return true;
    }
    QList<THotplugEvent> ReadEvents() override
    {
        QList<THotplugEvent> events;
        // The monitor's socket is non-blocking: receive until it is empty.
        while (udev_device *dev = udev_monitor_receive_device(M)) {
            const QByteArray action = udev_device_get_action(dev);
            if (action == "add" || action == "remove") {
                // Actions other than add and remove, and devices that SerialDeviceFromUdev does
                // not return, are dropped.
                if (auto info = SerialDeviceFromUdev(dev)) {
                    events.append(
                        {action == "add" ? THotplugEvent::Added : THotplugEvent::Removed, info->DevNode});
                }
            }
            // Every received device is released, also the skipped ones.
            udev_device_unref(dev);
        }
        return events;
    }

private:
    udev *U;
    udev_monitor *M;
};

} // namespace

std::unique_ptr<THotplugSource> CreateUdevHotplugSource()
{
    udev *u = udev_new();
    if (!u)
        return nullptr;
    // Without a udev daemon its events never come; the kernel's own events do.
    const char *from = PathExists(QStringLiteral("/run/udev/control")) ? "udev" : "kernel";
    udev_monitor *m = udev_monitor_new_from_netlink(u, from);
    // Any failed step releases what was made and returns nullptr, which the watcher treats as
    // having no monitor.
    if (!m || udev_monitor_filter_add_match_subsystem_devtype(m, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m) < 0) {
        if (m)
            udev_monitor_unref(m);
        udev_unref(u);
        return nullptr;
    }
    return std::make_unique<UdevSource>(u, m);
}

// Delegation runs Start first, but events only arrive through the event loop, after FKnown below
// is filled.
TSerialHotplugWatcher::TSerialHotplugWatcher(QObject *parent)
        : TSerialHotplugWatcher(CreateUdevHotplugSource(), parent)
{
    // The warning is given once; the watcher then stays inactive.
    if (!FSource)
        ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::Dn, QStringLiteral("Hotplug"),
                          RdStrEx(LngSection_Connectoins(), QStringLiteral("NoDeviceMonitor"),
                                  QStringLiteral("No device monitor: plugged ports need a rescan.")));
    // Devices present now, so that their removal is named as they were.
    if (const auto devices = EnumerateSerialDevices())
        for (const TSerialDeviceInfo &d : *devices)
            if (const QString name = NameOf(d.DevNode); !name.isEmpty())
                FKnown.insert(d.DevNode, name);
}

TSerialHotplugWatcher::TSerialHotplugWatcher(std::unique_ptr<THotplugSource> source, QObject *parent)
        : QObject(parent), FSource(std::move(source))
{
    Start();
}

TSerialHotplugWatcher::~TSerialHotplugWatcher() = default;

void TSerialHotplugWatcher::Start()
{
    if (!FSource)
        return;
    const bool watching = FSource->Start(this, [this] {
        // Errors are reported here so that no exception passes into the event loop.
        try {
            HandleEvents();
        } catch (const std::exception &e) {
            ReportException(e, ErrUnit_Common, QStringLiteral("HotplugWatcher"));
        }
    });
    if (!watching)
        FSource.reset();
}

QString TSerialHotplugWatcher::NameOf(const QString &devNode) const
{
    const TPortMap map = CurrentPortMap();
    const int n = map.PortNumber(devNode);
    // Zero or negative means the device has no port number and gets no name.
    if (n <= 0)
        return QString();
    // The number must lead to this device (an extra entry can take a standard number).
    const QString path = map.DevicePath(n);
    // Example: if the map gives devNode number 3 but DevicePath(3) is another path, the name is
    // kept only when both resolve to the same canonical file, so a link to this device still
    // counts.
    if (path == devNode)
        return PortNameOf(n);
    // canonicalFilePath is empty for a path that does not exist, which gives no name.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || canonical != QFileInfo(devNode).canonicalFilePath())
        return QString();
    return PortNameOf(n);
}

void TSerialHotplugWatcher::HandleEvents()
{
    if (!FSource)
        return;
    const QList<THotplugEvent> events = FSource->ReadEvents();
    for (const THotplugEvent &e : events) {
        if (e.Action == THotplugEvent::Added) {
            const QString name = NameOf(e.DevNode);
            if (name.isEmpty())
                continue;
            // An arrival replaces any earlier entry for the same node.
            FKnown.insert(e.DevNode, name);
            emit PortArrived(name);
        } else {
            // take also drops the entry; a device not seen before is named from the current map
            // instead.
            QString name = FKnown.take(e.DevNode);
            if (name.isEmpty())
                name = NameOf(e.DevNode);
            if (!name.isEmpty())
                emit PortRemoved(name);
        }
    }
    // Sent once per wake-up that had events, even when none of them had a name.
    if (!events.isEmpty())
        emit DevicesChanged();
}

} // namespace kiv
