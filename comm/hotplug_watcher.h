#pragma once
// The hot-plug watcher: reports serial ports that arrive or leave, by their "COM" names.
//
// The watcher listens to a source of device events (by default a udev monitor on the tty
// subsystem). The source tells the watcher through the main thread's event loop when events
// wait (the udev source through a socket notifier on its monitor), so the watcher needs no
// thread of its own. Only hardware serial ports count (the same
// devices that the port list shows); each is named through the port map. A removed device is
// named as it was named when it was seen, so a port reached through a symbolic link that is
// gone by then keeps its number.

#include "comm/port_discovery.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kiv {

struct THotplugEvent {
    enum TAction { Added, Removed };
    TAction Action = Added;
    QString DevNode;
};

// Where the watcher's events come from; tests feed their own.
class THotplugSource {
public:
    virtual ~THotplugSource() = default;
    // Starts watching: from then on, ready is called on the main thread, from its event loop,
    // whenever events wait. Objects the source makes for this belong to context. False when the
    // source cannot watch.
    virtual bool Start(QObject *context, std::function<void()> ready) = 0;
    // The events that wait now (hardware serial ports only).
    virtual QList<THotplugEvent> ReadEvents() = 0;
};

// A udev monitor on the tty subsystem (the kernel's own events when no udev daemon runs);
// nullptr when none can be made.
std::unique_ptr<THotplugSource> CreateUdevHotplugSource();

class TSerialHotplugWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the system's devices.
    explicit TSerialHotplugWatcher(QObject *parent = nullptr);
    // Watches the given source (none: the watcher stays inactive).
    explicit TSerialHotplugWatcher(std::unique_ptr<THotplugSource> source, QObject *parent = nullptr);
    ~TSerialHotplugWatcher() override;

    bool Active() const { return FSource != nullptr; }
    // Handles what the source holds now (the notifier calls it when the descriptor is readable).
    void HandleEvents();

signals:
    void PortArrived(const QString &portName);
    void PortRemoved(const QString &portName);
    // After the events of one wake-up were handled, when there was any (also for a device
    // without a port number): a station lists the system's ports again then, and only then.
    void DevicesChanged();

private:
    void Start();
    QString NameOf(const QString &devNode) const;

    std::unique_ptr<THotplugSource> FSource;
    QHash<QString, QString> FKnown; // device -> port name, for the devices seen so far
};

} // namespace kiv
