// The hot-plug watcher, fed by a source of its own.

#include "comm/hotplug_watcher.h"
#include "comm/tests/test_hotplug_source.h"
#include "services/tests/test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>

using namespace kiv;

using flashwright::testing::App;

namespace {

// Runs the event loop until count signals were seen or a second passed.
void RunUntil(const QStringList &seen, int count)
{
    // The one-second deadline keeps a lost signal from hanging the run. processEvents waits at
    // most 10 ms per round, so the deadline is checked often.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (seen.size() < count && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(PortHotplug, ArrivalAndRemovalByPortName)
{
    App();
    QTemporaryDir dir;
    SetPortsIniFile(dir.filePath(QStringLiteral("Ports.ini")));
    const QString target = dir.filePath(QStringLiteral("ttyAdapter"));
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("by-id-adapter"));
    ASSERT_TRUE(QFile::link(target, link));
    // Extra 201 names the link, not the file it points to. The arrival later posts the target,
    // which must be resolved through the link.
    qputenv("FLASHWRIGHT_PORTS", ("201=" + link).toUtf8());

    // The raw pointer is kept before ownership moves into the watcher, so the test can still post
    // events.
    auto owned = std::make_unique<kiv::testing::TFakeHotplugSource>();
    kiv::testing::TFakeHotplugSource *source = owned.get();
    TSerialHotplugWatcher watcher(std::move(owned));
    ASSERT_TRUE(watcher.Active());
    QStringList seen;
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortArrived,
                     [&](const QString &n) { seen << QStringLiteral("+") + n; });
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortRemoved,
                     [&](const QString &n) { seen << QStringLiteral("-") + n; });

    // ttyUSB0 maps to COM33. ttyAMA0 has no number and yields no arrival, which is why the wait
    // below is for two signals and not three.
    source->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyUSB0"));
    source->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyAMA0")); // no number: not reported
    source->Post(THotplugEvent::Added, target);                         // through the extra entry
    RunUntil(seen, 2);
    EXPECT_EQ(seen, QStringList({QStringLiteral("+COM33"), QStringLiteral("+COM201")}));

    // The link is gone when the removal comes: the port keeps the name it had.
    QFile::remove(link);
    QFile::remove(target);
    source->Post(THotplugEvent::Removed, target);
    // A device never seen before is still reported on removal by its standard number: ttyACM0
    // gives 65.
    source->Post(THotplugEvent::Removed, QStringLiteral("/dev/ttyACM0")); // never seen
    RunUntil(seen, 4);
    EXPECT_EQ(seen, QStringList({QStringLiteral("+COM33"), QStringLiteral("+COM201"),
                                 QStringLiteral("-COM201"), QStringLiteral("-COM65")}));

    qunsetenv("FLASHWRIGHT_PORTS");
    SetPortsIniFile();
}

TEST(PortHotplug, WithoutSourceNothingHappens)
{
    App();
    // A null source leaves the watcher inactive, and HandleEvents then does nothing.
    TSerialHotplugWatcher watcher(std::unique_ptr<THotplugSource>{});
    EXPECT_FALSE(watcher.Active());
    watcher.HandleEvents();
}

TEST(PortHotplug, EveryBatchOfEventsSaysTheDevicesChanged)
{
    App();
    auto owned = std::make_unique<kiv::testing::TFakeHotplugSource>();
    kiv::testing::TFakeHotplugSource *source = owned.get();
    TSerialHotplugWatcher watcher(std::move(owned));
    QStringList seen;
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortArrived,
                     [&](const QString &n) { seen << QStringLiteral("+") + n; });
    QObject::connect(&watcher, &TSerialHotplugWatcher::DevicesChanged, [&] { seen << QStringLiteral("*"); });
    // A device without a port number is no arrival, but the system's ports changed.
    source->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyAMA0"));
    RunUntil(seen, 1);
    EXPECT_EQ(seen, QStringList({QStringLiteral("*")}));
    source->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyUSB1"));
    RunUntil(seen, 3);
    EXPECT_EQ(seen, QStringList({QStringLiteral("*"), QStringLiteral("+COM34"), QStringLiteral("*")}));
}
