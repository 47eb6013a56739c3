#pragma once
// The hot-plug watcher: reports serial ports that arrive or leave, by their "COM" names.
//
// The watcher listens to a source of device events (by default a udev monitor on the tty
// subsystem) through a QSocketNotifier on the source's descriptor, so it runs in the main
// thread's event loop without a thread of its own. Only hardware serial ports count (the same
// devices that the port list shows); each is named through the port map. A removed device is
// named as it was named when it was seen, so a port reached through a symbolic link that is
// gone by then keeps its number.

#include "comm/port_discovery.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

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
    // Readable while events wait.
    virtual int Fd() const = 0;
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

private:
    void Start();
    QString NameOf(const QString &devNode) const;

    std::unique_ptr<THotplugSource> FSource;
    QSocketNotifier *FNotifier = nullptr;
    QHash<QString, QString> FKnown; // device -> port name, for the devices seen so far
};

} // namespace kiv
