// The port list: port pass, description pass, and the system's device list.

#include "comm/port_discovery.h"
#include "comm/serial_port.h"

#include "services/exceptions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

using namespace kiv;

namespace {

// Each record is given as node path, vendor and model, which the descriptions join as "vendor
// model (node)". The on-board port has neither text, so its description is the bare node.
const TSerialDeviceInfo OnBoard{QStringLiteral("/dev/ttyS0"), QString(), QString()};
const TSerialDeviceInfo Ftdi{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI"),
                             QStringLiteral("FT232R USB UART")};
const TSerialDeviceInfo Acm{QStringLiteral("/dev/ttyACM1"), QString(), QStringLiteral("Sensor Dongle")};

// Builds a port-exists callback that reports every number as present except those in absent. The
// list is captured by value, so the callback stays valid after the caller's temporary is gone.
TPortExistsProc AllBut(QList<int> absent)
{
    return [absent](int n) { return !absent.contains(n); };
}

} // namespace

// The devices are listed out of order, yet the result is sorted by number: ttyS0 gives 1, ttyUSB0
// gives 33 and ttyACM1 gives 65+1=66. The stale entry is dropped, and extra 200, which the
// callback reports absent, keeps the "\t// *" mark.
TEST(PortDiscovery, PortPassListsDevicesAndExtrasByNumber)
{
    TPortMap map;
    map.AddExtra(200, QStringLiteral("/tmp/ttySIM"));
    const TSerialDeviceList devices{Ftdi, OnBoard, Acm};
    TSerialPortList list{{QStringLiteral("stale"), 99}};
    BuildCommList(list, &devices, map, AllBut({200}));
    const TSerialPortList expected{
        {QStringLiteral("COM1"), 1},
        {QStringLiteral("COM33"), 33},
        {QStringLiteral("COM66"), 66},
        {QStringLiteral("COM200\t// *"), 200},
    };
    EXPECT_EQ(list, expected);
}

// With an empty device list only numbers 1 to 9 are probed, so 10 is left out even though the
// callback says it exists.
TEST(PortDiscovery, ProbesTheFirstNineOnlyWhenNothingIsListed)
{
    TPortMap map;
    const TSerialDeviceList none;
    TSerialPortList list{{QStringLiteral("stale"), 99}};
    BuildCommList(list, &none, map, [](int n) { return n == 2 || n == 9 || n == 10; });
    EXPECT_EQ(list, (TSerialPortList{{QStringLiteral("COM2"), 2}, {QStringLiteral("COM9"), 9}}));

    // A failed device source still lists the extra entries, and only those.
    map.AddExtra(201, QStringLiteral("/tmp/x"));
    // A null device list stands for a failed source; the standard numbers are then not probed at
    // all.
    BuildCommList(list, nullptr, map, AllBut({}));
    EXPECT_EQ(list, (TSerialPortList{{QStringLiteral("COM201"), 201}}));

    // Every source empty: the list is cleared all the same.
    BuildCommList(list, nullptr, TPortMap(), [](int) { return false; });
    EXPECT_TRUE(list.isEmpty());
}

// Extra 201 names /dev/ttyUSB0, so the adapter appears as COM201 and not as COM33. Extra 1 claims
// number 1 for /tmp/sim, which drops ttyS0.
TEST(PortDiscovery, ExtraEntriesTakeTheirDevices)
{
    // An extra entry naming an adapter gives it its number; one that takes a standard number
    // for another device hides the standard device.
    TPortMap map;
    map.AddExtra(201, QStringLiteral("/dev/ttyUSB0"));
    map.AddExtra(1, QStringLiteral("/tmp/sim"));
    const TSerialDeviceList devices{Ftdi, OnBoard};
    TSerialPortList list;
    BuildCommList(list, &devices, map, AllBut({}));
    EXPECT_EQ(list, (TSerialPortList{{QStringLiteral("COM1"), 1}, {QStringLiteral("COM201"), 201}}));
    // Descriptions use "\t // " with a space, which keeps them apart from the absent mark "\t//
    // *". An extra entry's description is its path.
    AddPortDescriptions(list, devices, map, AllBut({}), QString());
    EXPECT_EQ(list, (TSerialPortList{
                        {QStringLiteral("COM1\t // /tmp/sim"), 1},
                        {QStringLiteral("COM201\t // FTDI FT232R USB UART (/dev/ttyUSB0)"), 201},
                    }));
}

// Only entries whose port exists get a description; absent 200 keeps its mark untouched.
TEST(PortDiscovery, DescriptionsReplaceTheMarkOfPresentPortsOnly)
{
    TPortMap map;
    map.AddExtra(200, QStringLiteral("/tmp/absent"));
    map.AddExtra(202, QStringLiteral("/tmp/present"));
    const TSerialDeviceList devices{OnBoard, Ftdi, Acm};
    const auto exists = AllBut({200});
    TSerialPortList list;
    BuildCommList(list, &devices, map, exists);
    AddPortDescriptions(list, devices, map, exists, QString());
    const TSerialPortList expected{
        {QStringLiteral("COM1\t // /dev/ttyS0"), 1},
        {QStringLiteral("COM33\t // FTDI FT232R USB UART (/dev/ttyUSB0)"), 33},
        {QStringLiteral("COM66\t // Sensor Dongle (/dev/ttyACM1)"), 66},
        {QStringLiteral("COM200\t// *"), 200},
        {QStringLiteral("COM202\t // /tmp/present"), 202},
    };
    EXPECT_EQ(list, expected);
    // PortNumberOfEntry must agree with the number stored in each entry's Object.
    for (const TSerialPortEntry &e : list)
        EXPECT_EQ(PortNumberOfEntry(e), *e.Object);

    // With a mask only matching descriptions are taken.
    BuildCommList(list, &devices, map, exists);
    // The mask is matched against the description text; "FTDI*" keeps only the FTDI adapter, and
    // COM1 and COM66 stay bare.
    AddPortDescriptions(list, devices, map, exists, QStringLiteral("FTDI*"));
    EXPECT_EQ(list[0].Text, QStringLiteral("COM1"));
    EXPECT_EQ(list[1].Text, QStringLiteral("COM33\t // FTDI FT232R USB UART (/dev/ttyUSB0)"));
    EXPECT_EQ(list[2].Text, QStringLiteral("COM66"));
}

// COM7 matches an existing number, so its text is replaced and its number kept. COM12 and PORT are
// appended with no Object, but PortNumberOfEntry still parses 12 from the text and gives 0 for
// PORT.
TEST(PortDiscovery, AddToListReplacesByNumberOrAppends)
{
    TSerialPortList list{{QStringLiteral("COM3"), 3}, {QStringLiteral("COM7\t// *"), 7}};
    AddToList(list, QStringLiteral("COM7"), QStringLiteral("Adapter"));
    AddToList(list, QStringLiteral("COM12"), QStringLiteral("Other"));
    AddToList(list, QStringLiteral("PORT"), QStringLiteral("No number"));
    const TSerialPortList expected{
        {QStringLiteral("COM3"), 3},
        {QStringLiteral("COM7\t // Adapter"), 7},
        {QStringLiteral("COM12\t // Other"), std::nullopt},
        {QStringLiteral("PORT\t // No number"), std::nullopt},
    };
    EXPECT_EQ(list, expected);
    EXPECT_EQ(PortNumberOfEntry(list[2]), 12);
    EXPECT_EQ(PortNumberOfEntry(list[3]), 0);
}

// A real pseudo-terminal stands in for a present device at extra 200. A temporary ini path and an
// empty device source keep the user's files and hardware out of the result.
TEST(PortDiscovery, FillFromTheSystemWithExtraPorts)
{
    int master = -1, slave = -1;
    char name[64] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    QTemporaryDir dir;
    SetPortsIniFile(dir.filePath(QStringLiteral("Ports.ini")));
    SetSerialDeviceSource([] { return TSerialDeviceList{}; });
    qputenv("FLASHWRIGHT_PORTS", QByteArray("200=") + name + ";201=/nonexistent/ttyX");

    TSerialPortList list{{QStringLiteral("stale"), 5}};
    FillSerialPortsList(list, QString());
    const TSerialPortList expected{
        {QStringLiteral("COM200\t // ") + QString::fromLatin1(name), 200},
        {QStringLiteral("COM201\t// *"), 201},
    };
    EXPECT_EQ(list, expected);

    // Unsetting the variable and calling the setters with no argument restores the defaults for
    // later tests.
    qunsetenv("FLASHWRIGHT_PORTS");
    SetSerialDeviceSource();
    SetPortsIniFile();
    ::close(master);
    ::close(slave);
}

// Runs on the real system. The pattern matches /dev/tty, numbered virtual terminals, console, ptmx
// and pts entries, none of which may appear.
TEST(PortDiscovery, SystemListHoldsHardwareOnly)
{
    const auto devices = EnumerateSerialDevices();
    ASSERT_TRUE(devices.has_value());
    const QRegularExpression virtualTty(QStringLiteral("^/dev/(tty\\d*|console|ptmx|pts/.*)$"));
    for (const TSerialDeviceInfo &d : *devices)
        EXPECT_FALSE(virtualTty.match(d.DevNode).hasMatch()) << d.DevNode.toStdString();
}

TEST(PortDiscovery, ComboBoxGivesTheSelectedChannel)
{
    // Counts its setup dialogs, so the OnDialog checks can tell which channel was asked.
    class Channel : public TCommPort {
    public:
        int Dialogs = 0;
        void CommonSetupDialog() override { ++Dialogs; }
    };
    Channel a, b;
    TCommComboList combo;
    combo.Items = {{QStringLiteral("COM1\t // on-board"), &a},
                   {QStringLiteral("empty"), nullptr},
                   {QStringLiteral("COM2"), &b}};

    // With nothing selected the result is null even when both flags are set, and no exception is
    // thrown.
    combo.Selected = -1;
    EXPECT_EQ(GetCommCombobox(combo, true, true), nullptr);

    CurrentCommDevice = nullptr;
    combo.Selected = 2;
    // With the third flag false, the selected channel is returned but CurrentCommDevice is left
    // alone; the combo text takes the item text.
    EXPECT_EQ(GetCommCombobox(combo, true, false), &b);
    EXPECT_EQ(combo.Text, QStringLiteral("COM2"));
    EXPECT_EQ(CurrentCommDevice, nullptr);
    combo.Selected = 0;
    // With the third flag true, the selected channel also becomes CurrentCommDevice.
    EXPECT_EQ(GetCommCombobox(combo, false, true), &a);
    EXPECT_EQ(CurrentCommDevice, &a);

    combo.Selected = 1;
    // A null entry gives null when the second flag is false, and an exception when it is true.
    EXPECT_EQ(GetCommCombobox(combo, false, false), nullptr);
    try {
        GetCommCombobox(combo, true, false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Keine Schnittstelle vorchanden."));
    }

    combo.Selected = 2;
    // OnDialog opens the setup dialog of the selected channel only, and throws for a null entry.
    CommCfg().OnDialog(&combo);
    EXPECT_EQ(b.Dialogs, 1);
    EXPECT_EQ(a.Dialogs, 0);
    combo.Selected = 1;
    EXPECT_THROW(CommCfg().OnDialog(&combo), Exception);
    // Clears the global, since it still points at a local channel that goes away when the test
    // ends.
    CurrentCommDevice = nullptr;
}
