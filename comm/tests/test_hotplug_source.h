#pragma once
// Device events for the hot-plug watcher that a test posts by hand. Like the udev monitor, the
// source wakes the watcher through the event loop: a pipe that is readable while events wait.

#include "comm/hotplug_watcher.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kiv::testing {

class TFakeHotplugSource : public THotplugSource {
public:
    TFakeHotplugSource()
    {
        if (::pipe2(FPipe, O_NONBLOCK | O_CLOEXEC) != 0)
            FPipe[0] = FPipe[1] = -1;
    }
    ~TFakeHotplugSource() override
    {
        ::close(FPipe[0]);
        ::close(FPipe[1]);
    }
    bool Start(QObject *context, std::function<void()> ready) override
    {
        if (FPipe[0] < 0)
            return false;
        auto *notifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, std::move(ready));
        return true;
    }
    QList<THotplugEvent> ReadEvents() override
    {
        char buf[64];
        while (::read(FPipe[0], buf, sizeof buf) > 0) {
        }
        return std::exchange(FEvents, {});
    }
    void Post(THotplugEvent::TAction action, const QString &devNode)
    {
        FEvents.append({action, devNode});
        const char c = 1;
        (void)!::write(FPipe[1], &c, 1);
    }

private:
    int FPipe[2];
    QList<THotplugEvent> FEvents;
};

} // namespace kiv::testing
