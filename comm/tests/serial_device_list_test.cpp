/*
 * Tests that join a device source, a port map and a by-id folder into one record per device,
 * sorted by port number, and that list devices from an injected source plus the environment. The
 * fixture builds a temporary folder holding a fake adapter file, a simulator file and a by-id
 * folder with a link to the adapter. It remembers the process's effective group and points the ini
 * file at a missing file, so only the entries each test gives can count. TearDown restores the
 * default device source, the default ini path and the environment.
 */
#include "comm/serial_device_list.h"
#include "services/tests/test_qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

using namespace kiv;


namespace {

class SerialDeviceList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("by-id")));
        byId = dir.filePath(QStringLiteral("by-id"));
        adapter = Touch(QStringLiteral("ttyFAKE0"));
        sim = Touch(QStringLiteral("pts-sim"));
        ASSERT_TRUE(QFile::link(adapter, byId + QStringLiteral("/usb-FTDI_FT232R_A10K-if00-port0")));
        // The effective group's name; files the test creates carry that group, so their records
        // expect it.
        if (const struct group *gr = ::getgrgid(::getegid()))
            myGroup = QString::fromLocal8Bit(gr->gr_name);
        // Points at a file that does not exist, so the user's Ports.ini adds no entries.
        SetPortsIniFile(dir.filePath(QStringLiteral("no-Ports.ini")));
    }
    void TearDown() override
    {
        SetSerialDeviceSource();
        SetPortsIniFile();
        qunsetenv("FLASHWRIGHT_PORTS");
    }
    QString Touch(const QString &name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }
    QTemporaryDir dir;
    QString byId, adapter, sim, myGroup;
};

TEST_F(SerialDeviceList, RecordsCarryEveryFieldAndFollowThePortNumbers)
{
    TPortMap map;
    map.AddExtra(50, adapter);
    map.AddExtra(200, sim);
    // The exists callback below checks the mapped path on disk, so the missing file at 201 drops
    // out. The present simulator file at 200 is kept even though no device source lists it.
    map.AddExtra(201, dir.filePath(QStringLiteral("gone"))); // not present: not listed
    const TSerialDeviceList devices{
        {QStringLiteral("/dev/ttyUSB7"),
         QStringLiteral("Prolific"),
         QStringLiteral("PL2303"),
         QStringLiteral("123"),
         QStringLiteral("pl2303"),
         {QStringLiteral("/dev/serial/by-path/x"), byId + QStringLiteral("/usb-Prolific-if00")}},
        {adapter,
         QStringLiteral("FTDI"),
         QStringLiteral("FT232R USB UART"),
         QStringLiteral("A10K"),
         QStringLiteral("ftdi_sio"),
         {}},
        {dir.filePath(QStringLiteral("ttyXYZ")), QString(), QString(), QString(), QString(), {}},
    };
    const auto exists = [&](int n) { return QFile::exists(map.DevicePath(n)); };
    const TSerialDeviceRecords records = BuildSerialDeviceRecords(devices, map, exists, byId);
    ASSERT_EQ(records.size(), 4);

    // Sorted by number; a device without a number comes last.
    EXPECT_EQ(records[0].Com, 40); // the standard family: ttyUSB7 is COM(33+7)
    EXPECT_EQ(records[0].Device, QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(records[0].ById, byId + QStringLiteral("/usb-Prolific-if00"));
    EXPECT_EQ(records[0].Vendor, QStringLiteral("Prolific"));
    EXPECT_EQ(records[0].Model, QStringLiteral("PL2303"));
    EXPECT_EQ(records[0].Serial, QStringLiteral("123"));
    EXPECT_EQ(records[0].Driver, QStringLiteral("pl2303"));
    EXPECT_FALSE(records[0].MayOpen); // no such node here
    EXPECT_EQ(records[0].Group, QString());
    EXPECT_EQ(records[0].PermissionHint, QStringLiteral("No access to /dev/ttyUSB7."));

    // Number 50 comes from the extra entry, not from a family. ById is found by searching the
    // folder, since no links are given, and the file is readable, so there is no hint.
    const TSerialDeviceRecord expectedAdapter{adapter,
                                              50,
                                              byId + QStringLiteral("/usb-FTDI_FT232R_A10K-if00-port0"),
                                              QStringLiteral("FTDI"),
                                              QStringLiteral("FT232R USB UART"),
                                              QStringLiteral("A10K"),
                                              QStringLiteral("ftdi_sio"),
                                              myGroup,
                                              true,
                                              QString()};
    EXPECT_EQ(records[1], expectedAdapter);

    // The extra entry that no device source lists (a simulator's pseudo-terminal).
    const TSerialDeviceRecord expectedSim{sim,       200,       QString(), QString(), QString(),
                                          QString(), QString(), myGroup,   true,      QString()};
    EXPECT_EQ(records[2], expectedSim);

    // A node with no number gets 0 and sorts after every numbered record.
    EXPECT_EQ(records[3].Com, 0);
    EXPECT_EQ(records[3].Device, dir.filePath(QStringLiteral("ttyXYZ")));
    EXPECT_FALSE(records[3].MayOpen);
}

TEST_F(SerialDeviceList, ListFromTheInjectedSourceAndTheEnvironment)
{
    SetSerialDeviceSource([&] {
        return std::optional<TSerialDeviceList>(
            TSerialDeviceList{{adapter, QStringLiteral("FTDI"), QString(), QString(), QString(), {}}});
    });
    // A pseudo-terminal: a present character device that udev does not list.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString pts = QString::fromLocal8Bit(::ptsname(master));
    // 77 gives the adapter its number and its vendor from the source. The plain file at 201 is
    // left out, while the pseudo-terminal at 200 is listed as openable.
    qputenv("FLASHWRIGHT_PORTS", ("77=" + adapter + ";200=" + pts + ";201=" + sim).toLocal8Bit());
    const std::optional<TSerialDeviceRecords> records = ListSerialDevices();
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ(records->at(0).Com, 77);
    EXPECT_EQ(records->at(0).Vendor, QStringLiteral("FTDI"));
    EXPECT_EQ(records->at(1).Com, 200);
    EXPECT_EQ(records->at(1).Device, pts);
    EXPECT_TRUE(records->at(1).MayOpen);
    ::close(master);

    // A source that returns no list makes the whole listing fail, instead of giving an empty one.
    SetSerialDeviceSource([] { return std::optional<TSerialDeviceList>(); });
    EXPECT_FALSE(ListSerialDevices().has_value());
}

TEST_F(SerialDeviceList, ByIdLinkPrefersUdevsLinkThenSearchesTheFolder)
{
    // A link from udev inside the folder is taken as given. Otherwise the folder is searched for a
    // link to the device, and an empty string means none was found or the folder is missing.
    EXPECT_EQ(ByIdLinkOf(adapter, {byId + QStringLiteral("/given")}, byId), byId + QStringLiteral("/given"));
    EXPECT_EQ(ByIdLinkOf(adapter, {QStringLiteral("/dev/serial/by-path/p")}, byId),
              byId + QStringLiteral("/usb-FTDI_FT232R_A10K-if00-port0"));
    EXPECT_EQ(ByIdLinkOf(sim, {}, byId), QString());
    EXPECT_EQ(ByIdLinkOf(sim, {}, dir.filePath(QStringLiteral("missing-folder"))), QString());
}

} // namespace
