// The port picker: entries from the port discovery, refills on hot-plug events, the permission
// hint, and the set-text hook of the main window.

#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"
#include "comm/ui/port_picker.h"

#include "comm/tests/test_hotplug_source.h"
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kiv;

namespace {

class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ports.ini goes in the temporary directory, and the environment mapping is removed, so
        // only the fake device list decides the ports.
        ASSERT_TRUE(dir.isValid());
        SetPortsIniFile(dir.filePath(QStringLiteral("Ports.ini")));
        qunsetenv("FLASHWRIGHT_PORTS");
        // The source returns `devices` as it is at each call, so a test can change the list before
        // it triggers a rescan.
        SetSerialDeviceSource([this] { return std::optional<TSerialDeviceList>(devices); });
    }
    void TearDown() override
    {
        // Restores the default device source and ports file.
        SetSerialDeviceSource();
        SetPortsIniFile();
    }
    QTemporaryDir dir;
    TSerialDeviceList devices;
};

} // namespace

TEST_F(Picker, RefillsOnArrivalAndRemoval)
{
    devices = {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Acme"), QStringLiteral("Probe")}};
    auto source = std::make_unique<kiv::testing::TFakeHotplugSource>();
    kiv::testing::TFakeHotplugSource *src = source.get();
    TSerialHotplugWatcher watcher(std::move(source));
    TCommPortPicker picker;
    // Every device counts as openable, so no permission hint depends on the host's device nodes.
    picker.SetMayOpenProc([](const QString &) { return true; });
    picker.AttachWatcher(&watcher);
    picker.Refresh();
    ASSERT_EQ(picker.Items().size(), 1);
    EXPECT_EQ(picker.Items()[0], QStringLiteral("COM33\t // Acme Probe (/dev/ttyUSB0)"));

    // The spy is made after the first Refresh, so it counts only the two refills caused by
    // hot-plug events.
    QSignalSpy changed(&picker, &TCommPortPicker::PortListChanged);
    devices.append({QStringLiteral("/dev/ttyACM1"), QStringLiteral("Maker"), QStringLiteral("Modem")});
    // The event reaches RequestRescan through the watcher; the queued Refresh runs while the spy
    // waits in the event loop.
    src->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyACM1"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(picker.Items(), (QStringList{QStringLiteral("COM33\t // Acme Probe (/dev/ttyUSB0)"),
                                           QStringLiteral("COM66\t // Maker Modem (/dev/ttyACM1)")}));

    devices.removeFirst();
    src->Post(THotplugEvent::Removed, QStringLiteral("/dev/ttyUSB0"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(picker.Items(), QStringList{QStringLiteral("COM66\t // Maker Modem (/dev/ttyACM1)")});
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(Picker, APortTheUserMayNotOpenSaysSo)
{
    TSerialPortList list{{QStringLiteral("COM33\t // Acme Probe (/dev/ttyUSB0)"), 33},
                         {QStringLiteral("COM34"), 34},
                         {QStringLiteral("COM35\t // fine"), 35}};
    const TPortMap map;
    // Only /dev/ttyUSB2 may be opened; entries whose devices are refused get " -- " and the hint,
    // and COM35 is left as it was.
    MarkUnusablePorts(list, map, [](const QString &dev) { return dev == QStringLiteral("/dev/ttyUSB2"); });
    const QString hint0 = PermissionHint(QStringLiteral("/dev/ttyUSB0"));
    ASSERT_FALSE(hint0.isEmpty());
    EXPECT_EQ(list[0].Text, QStringLiteral("COM33\t // Acme Probe (/dev/ttyUSB0) -- ") + hint0);
    // COM34 had no tab, so "\t //" is put before the hint.
    EXPECT_EQ(list[1].Text,
              QStringLiteral("COM34\t // -- ") + PermissionHint(QStringLiteral("/dev/ttyUSB1")));
    EXPECT_EQ(list[2].Text, QStringLiteral("COM35\t // fine"));
    // The port name before the tab is untouched.
    EXPECT_EQ(PortEntryName(list[1].Text), QStringLiteral("COM34"));
}

TEST_F(Picker, ChoosingAnEntryPutsWhatTheHookKeeps)
{
    QWidget window;
    // The picker sits in a shown window so that its drop-down can open.
    auto *picker = new TCommPortPicker(&window);
    picker->resize(200, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    picker->SetTextHook([](const QString &t) { return PortEntryName(t); });
    QSignalSpy textChanged(picker, &QLineEdit::textChanged);
    picker->SetItems({QStringLiteral("COM3"), QStringLiteral("COM7\t // comment")});
    picker->ExecuteComboBox();
    ASSERT_TRUE(picker->ListVisible());
    // Selects the second row; CloseUp(true) accepts it, and the hook trims "COM7\t // comment" to
    // "COM7", whose port number is 7.
    DropDownBox()->setCurrentRow(1);
    picker->CloseUp(true);
    QApplication::processEvents();
    EXPECT_EQ(picker->text(), QStringLiteral("COM7"));
    EXPECT_EQ(picker->PortNumber(), 7);
    EXPECT_EQ(picker->ItemIndex(), 1);
    EXPECT_FALSE(textChanged.isEmpty());

    picker->ExecuteComboBox();
    ASSERT_TRUE(picker->ListVisible());
    picker->CloseDropDown();
    QApplication::processEvents();
    EXPECT_FALSE(picker->ListVisible());

    picker->SetDropDownEnabled(false);
    EXPECT_FALSE(picker->DropDownEnabled());
    // With the drop-down disabled, the right edge holds no button (hcNone).
    EXPECT_EQ(picker->ButtonAt(QPoint(picker->width() - 5, picker->height() / 2)), hcNone);
}

TEST_F(Picker, GetCommComboboxWorksOnThePicker)
{
    TCommPortPicker picker;
    picker.SetItems({QStringLiteral("COM3"), QStringLiteral("COM4")});
    // No item is selected yet, so no channel is found.
    EXPECT_EQ(GetCommCombobox(picker, false, false), nullptr); // nothing selected
    picker._ComboBox().SetItemIndex(1);
    EXPECT_EQ(GetCommCombobox(picker, false, false), nullptr); // no channel attached
    // Selecting an item puts its text into the field.
    EXPECT_EQ(picker.text(), QStringLiteral("COM4"));
    // With the first flag set, the same case with no channel throws instead of returning null.
    EXPECT_THROW(GetCommCombobox(picker, true, false), std::exception);
}
