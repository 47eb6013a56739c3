/*
 * Checks the `ports` command by running the command line inside the test process, with no real
 * serial hardware. SetUp makes an empty file in a temporary folder to act as a device node. It
 * maps it to COM34 through the FLASHWRIGHT_PORTS variable, points the ports ini at a file that is
 * never created, and replaces the serial device source with a fixed list of two devices.
 * RunCommand calls RunCli and captures what it prints to standard output, which each test parses
 * as JSON or splits into lines. TearDown calls the same setters without arguments and removes the
 * variable, so no later test sees these overrides.
 */
#include "app/cli/cli_runner.h"
#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "services/tests/test_application.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

using namespace flashwright;
using namespace kiv;

using flashwright::testing::App;

namespace {

// Runs the command line and returns its exit status and what it printed.
int RunCommand(const QStringList &args, std::string &out)
{
    App();
    char *buffer = nullptr;
    size_t size = 0;
    // open_memstream grows buffer as RunCli writes; buffer and size are final only after the
    // stream is closed, which is why out is filled after fclose.
    FILE *o = ::open_memstream(&buffer, &size);
    // Standard error goes to an anonymous temporary file that disappears on fclose; these tests
    // look only at standard output.
    FILE *e = std::tmpfile();
    const int rc = RunCli(args, o, e);
    std::fclose(o);
    std::fclose(e);
    out.assign(buffer, size);
    // The buffer comes from open_memstream's malloc, so free is the matching release.
    std::free(buffer);
    return rc;
}

class CliPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An empty file the test itself created stands in for the first device, so it exists and
        // can be opened; the JSON test expects may_open true for it.
        QFile f(dir.filePath(QStringLiteral("ttyFAKE")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        node = f.fileName();
        // The ini file named here is never written, so the only port mapping in effect is the one
        // in FLASHWRIGHT_PORTS.
        SetPortsIniFile(dir.filePath(QStringLiteral("none.ini")));
        // "34=<node>" assigns COM34 to the fake node; this is where the tests' expected com value
        // 34 comes from.
        qputenv("FLASHWRIGHT_PORTS", ("34=" + node).toLocal8Bit());
        // The lambda captures this and reads node when it is called, so the list holds the path
        // made in this SetUp; the second entry gives only a device path and a driver.
        SetSerialDeviceSource([this] {
            return std::optional<TSerialDeviceList>(TSerialDeviceList{{node,
                                                                       QStringLiteral("FTDI"),
                                                                       QStringLiteral("FT232R"),
                                                                       QStringLiteral("A1"),
                                                                       QStringLiteral("ftdi_sio"),
                                                                       {},
                                                                       QStringLiteral("0403"),
                                                                       QStringLiteral("6001")},
                                                                      {QStringLiteral("/dev/ttyACM3"),
                                                                       QString(),
                                                                       QString(),
                                                                       QString(),
                                                                       QStringLiteral("cdc_acm"),
                                                                       {}}});
        });
    }
    void TearDown() override
    {
        SetSerialDeviceSource();
        SetPortsIniFile();
        qunsetenv("FLASHWRIGHT_PORTS");
    }
    QTemporaryDir dir;
    QString node;
};

TEST_F(CliPorts, JsonGivesTheDeviceFields)
{
    std::string out;
    ASSERT_EQ(RunCommand({QStringLiteral("ports"), QStringLiteral("--json")}, out), 0);
    const nlohmann::json j = nlohmann::json::parse(out);
    EXPECT_EQ(j["command"], "ports");
    EXPECT_EQ(j["ok"], true);
    // Both devices from the replaced source are listed, the mapped node first.
    ASSERT_EQ(j["ports"].size(), 2u);
    const nlohmann::json &a = j["ports"][0];
    EXPECT_EQ(a["com"], 34);
    EXPECT_EQ(a["device"], node.toStdString());
    EXPECT_EQ(a["by_id"], "");
    EXPECT_EQ(a["vendor"], "FTDI");
    EXPECT_EQ(a["model"], "FT232R");
    EXPECT_EQ(a["serial"], "A1");
    EXPECT_EQ(a["driver"], "ftdi_sio");
    // The two USB identifiers are joined as "vendor:product".
    EXPECT_EQ(a["usb"], "0403:6001");
    EXPECT_TRUE(a["group"].is_string());
    // The group's value depends on the machine, so only its presence is checked.
    EXPECT_FALSE(a["group"].get<std::string>().empty());
    EXPECT_EQ(a["may_open"], true);
    EXPECT_EQ(a["permission_hint"], "");
    const nlohmann::json &b = j["ports"][1];
    EXPECT_EQ(b["com"], 68);
    EXPECT_EQ(b["device"], "/dev/ttyACM3");
    // /dev/ttyACM3 is not created by the test, so it is expected to be reported as not openable,
    // with a hint explaining why.
    EXPECT_EQ(b["may_open"], false);
    EXPECT_FALSE(b["permission_hint"].get<std::string>().empty());
}

TEST_F(CliPorts, TextShowsOneLinePerDeviceWithItsHint)
{
    std::string out;
    ASSERT_EQ(RunCommand({QStringLiteral("ports")}, out), 0);
    const QStringList lines = QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts);
    // Three lines: one per device plus the hint line for the device that may not be opened.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("COM34\t") + node +
        QStringLiteral("  vendor: FTDI  model: FT232R  serial: A1  driver: ftdi_sio  group: ")));
    // The group sits between the checked prefix and suffix because its value varies by system.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  usb: 0403:6001  may open: yes")));
    // Fields that are empty for a device are left out of its line entirely.
    EXPECT_EQ(lines[1], QStringLiteral("COM68\t/dev/ttyACM3  driver: cdc_acm  may open: no"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\t")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("/dev/ttyACM3")));
}

TEST_F(CliPorts, UnavailableListFails)
{
    // An empty optional means the device list could not be read; the command then exits 1 and the
    // JSON still carries a message.
    SetSerialDeviceSource([] { return std::optional<TSerialDeviceList>(); });
    std::string out;
    ASSERT_EQ(RunCommand({QStringLiteral("ports"), QStringLiteral("--json")}, out), 1);
    const nlohmann::json j = nlohmann::json::parse(out);
    EXPECT_EQ(j["ok"], false);
    EXPECT_FALSE(j["message"].get<std::string>().empty());
}

} // namespace
