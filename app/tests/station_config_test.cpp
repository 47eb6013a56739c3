// The station's configuration file, the ports it may touch, the line's wait for the bootloader
// and the progress a line shows without a terminal.

#include "app/cli/cli_arguments.h"
#include "app/line/line_report.h"
#include "app/line/line_timing.h"
#include "app/line/station_config.h"
#include "app/line/station_ports.h"
#include "app/sensor/updater_timing.h"
#include "comm/port_discovery.h"
#include "services/tests/test_qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace flashwright;
using namespace kiv;

namespace {

void WriteText(const QString &path, const QByteArray &text)
{
    // The user file lies two folders down (user/flashwright) in a fresh temporary folder, so its
    // folders are made before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed open ends only this helper, as a fatal GoogleTest assertion does in a void
    // function. The test goes on, marked failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The user's and the system's folders of station.conf in a folder of the test's own.
class StationConfig : public ::testing::Test {
protected:
    // Both lookup places point into the test's own folder, so no station.conf of the machine or
    // the user can change a result. UserFile and SystemFile below give the paths the lookup is
    // then expected to use.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath("user").toLocal8Bit());
        qputenv(StationSystemConfigVariable, dir.filePath("etc").toLocal8Bit());
    }
    // Unset again so that tests after this fixture don't see paths into a folder that is removed
    // with it.
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv(StationSystemConfigVariable);
    }
    QString UserFile() const { return dir.filePath("user/flashwright/station.conf"); }
    QString SystemFile() const { return dir.filePath("etc/station.conf"); }
    QTemporaryDir dir;
};

TEST_F(StationConfig, EveryKeyOfAGoodFile)
{
    const QByteArray text = "# Line 4, bench 2\n"
                            "station = Line 4 / Bench 2\n"
                            "  file=fw/sensor.gbl  \n"
                            "\n"
                            "write-serial = on\r\n"
                            "serial-counter = /srv/line/counter\n"
                            "log = line.csv\n"
                            "timing = attempts=5,step=800\n"
                            "usb = 10C4:EA60\n"
                            "by-id = usb-Brekkel_*\n"
                            "com = 20-27\n"
                            "usb = 0403:6001\n";
    TStationConfig c;
    // The second argument is the file's own path. File and log values given relative are resolved
    // against its folder, /etc/flashwright, while serial-counter, given absolute, stays as
    // written. Spaces around keys and values, a CRLF ending, comment lines and blank lines are all
    // accepted.
    ASSERT_EQ(ParseStationConfig(text, "/etc/flashwright/station.conf", c), QString());
    EXPECT_EQ(c.File, "/etc/flashwright/station.conf");
    EXPECT_EQ(c.Station, "Line 4 / Bench 2");
    // Worked example: "fw/sensor.gbl" joined to the folder /etc/flashwright gives
    // /etc/flashwright/fw/sensor.gbl.
    EXPECT_EQ(c.Image, "/etc/flashwright/fw/sensor.gbl");
    EXPECT_EQ(c.WriteSerial, std::optional<bool>(true));
    EXPECT_EQ(c.SerialCounter, "/srv/line/counter");
    EXPECT_EQ(c.Log, "/etc/flashwright/line.csv");
    EXPECT_EQ(c.Timing, "attempts=5,step=800");
    // With no db key, Db stays empty.
    EXPECT_EQ(c.Db, QString());
    // Port rules are kept as kind=value in file order, with the value spelled as written. Usb
    // given twice is not refused, unlike station given twice.
    EXPECT_EQ(c.Ports, QStringList({"usb=10C4:EA60", "by-id=usb-Brekkel_*", "com=20-27", "usb=0403:6001"}));

    // A database URL holds "=" of its own.
    TStationConfig db;
    // The line is split only at its first "=", so "connect_timeout=5" stays inside the value.
    ASSERT_EQ(
        ParseStationConfig("db = postgresql://station@10.0.4.2/line?connect_timeout=5\nwrite-serial=no\n",
                           "/c/station.conf", db),
        QString());
    EXPECT_EQ(db.Db, "postgresql://station@10.0.4.2/line?connect_timeout=5");
    EXPECT_EQ(db.WriteSerial, std::optional<bool>(false));
}

TEST_F(StationConfig, TheShippedExampleIsAGoodFile)
{
    TStationConfig c;
    // FW_SOURCE_DIR comes from the build. The expectations below follow the shipped example, so a
    // change to that file needs the same change here.
    ASSERT_EQ(ReadStationConfig(FW_SOURCE_DIR "/dist/station.conf.example", c), QString());
    EXPECT_EQ(c.Station, "Line 4 / Bench 2");
    EXPECT_EQ(c.Image, "/srv/line/zr315-1.2.0.3.gbl");
    EXPECT_EQ(c.Ports, QStringList({"usb=10c4:ea60"}));
}

TEST_F(StationConfig, ABadLineIsRefusedNamingTheFileTheLineAndTheKey)
{
    const struct {
        QByteArray Text;
        QString Problem;
    } cases[] = {
        {"# comment\nports = 10c4:ea60\n", "/c/station.conf:2: ports: no such key (the keys are station, "
                                           "file, write-serial, serial-counter, db, "
                                           "log, timing, on-result, usb, by-id, com)"},
        {"station = A\nstation = B\n", "/c/station.conf:2: station: given twice (first on line 1)"},
        {"file\n", "/c/station.conf:1: \"file\" is no \"key = value\" line"},
        {"= fw.gbl\n", "/c/station.conf:1: the line names no key before \"=\""},
        {"file =\n", "/c/station.conf:1: file: a value is needed"},
        {"write-serial = sometimes\n",
         "/c/station.conf:1: write-serial: \"sometimes\" is neither yes nor no"},
        {"timing = fast\n",
         "/c/station.conf:1: timing: \"fast\" is no timing list: use step=MS,start=MS,retry=MS,attempts=N,"
         "openattempts=N,openpause=MS,cwait=MS,answer=MS"},
        {"\n\nusb = 10c4-ea60\n",
         "/c/station.conf:3: usb: \"10c4-ea60\" is no USB ID pair: use vendor:product, four hex digits each "
         "(10c4:ea60)"},
        {"com = 27-20\n",
         "/c/station.conf:1: com: \"27-20\" is no COM number or range: use n or n-m, from 1 to 9999 (20-27)"},
        {"com = COM21\n",
         "/c/station.conf:1: com: \"COM21\" is no COM number or range: use n or n-m, from 1 to 9999 (20-27)"},
        {"by-id =\n",
         "/c/station.conf:1: by-id: a pattern of the adapter's name below /dev/serial/by-id is needed "
         "(usb-Brekkel_*)"},
        {"station = " + QByteArray(65, 'x') + "\n",
         "/c/station.conf:1: station: a name of at most 64 characters without control characters"},
        {"db = postgresql://station:secret@db/line\n",
         "/c/station.conf:1: db: the password does not belong in this file: put it into ~/.pgpass (or the "
         "file PGPASSFILE names) or PGPASSWORD"},
        {"station = B\xe4nk\n", "/c/station.conf: the file is no UTF-8 text"},
    };
    for (const auto &c : cases) {
        TStationConfig config;
        config.Station = "kept";
        // The streamed text names the failing case in GoogleTest's report.
        EXPECT_EQ(ParseStationConfig(c.Text, "/c/station.conf", config), c.Problem) << c.Text.toStdString();
        EXPECT_EQ(config.Station, "kept") << c.Text.toStdString(); // nothing of a refused file is taken
    }
}

TEST_F(StationConfig, TheCommandLineWinsOverTheFile)
{
    const QString conf = dir.filePath("conf/station.conf");
    // Relative values here (fw.gbl, counter, line.csv) resolve against the conf folder, as the
    // expectations built from folder show.
    WriteText(conf, "station = Bench 2\nfile = fw.gbl\nwrite-serial = yes\nserial-counter = counter\n"
                    "log = line.csv\ntiming = attempts=5,step=800\ncom = 20-27\n");
    const QString folder = dir.filePath("conf");
    // In each case the command line replaces the file's value. --timing is the exception: it is
    // appended after the file's list, so "attempts=5,step=800" plus "step=150" gives
    // "attempts=5,step=800,step=150".
    const struct {
        QStringList Args;
        QString Station, File, Counter, Serial, Timing;
        QStringList Allow;
    } cases[] = {
        {{}, "Bench 2", folder + "/fw.gbl", folder + "/counter", "", "attempts=5,step=800", {"com=20-27"}},
        {{"--station", "Bench 3", "--file", "/fw/b.gbl", "--timing", "step=150"},
         "Bench 3",
         "/fw/b.gbl",
         folder + "/counter",
         "",
         "attempts=5,step=800,step=150",
         {"com=20-27"}},
        // A number on the command line takes no number from the file's counter.
        {{"--serial", "25120001"},
         "Bench 2",
         folder + "/fw.gbl",
         "",
         "25120001",
         "attempts=5,step=800",
         {"com=20-27"}},
        {{"--allow", "usb=10c4:ea60", "--allow", "com=30"},
         "Bench 2",
         folder + "/fw.gbl",
         folder + "/counter",
         "",
         "attempts=5,step=800",
         {"usb=10c4:ea60", "com=30"}},
    };
    for (const auto &c : cases) {
        TCliOptions o;
        // "station" is the subcommand, and --config names the file, so no lookup of the user or
        // system file takes place.
        ASSERT_EQ(ParseCliArguments(QStringList{"station", "--config", conf} + c.Args, o), QString())
            << c.Args.join(' ').toStdString();
        EXPECT_EQ(o.Config, conf);
        EXPECT_EQ(o.Station, c.Station);
        EXPECT_EQ(o.File, c.File);
        EXPECT_EQ(o.SerialCounter, c.Counter);
        EXPECT_EQ(o.SerialToWrite, c.Serial);
        // write-serial = yes comes from the file in every case, even where --serial clears the
        // counter.
        EXPECT_TRUE(o.WriteSerial);
        EXPECT_EQ(o.Log, folder + "/line.csv");
        EXPECT_EQ(o.Timing, c.Timing);
        // --allow replaces the file's rules, not adds to them: the last case loses com=20-27.
        EXPECT_EQ(o.Allow, c.Allow);
        TUpdaterTiming t;
        EXPECT_TRUE(t.Parse(o.Timing));
        // In "attempts=5,step=800,step=150" the later step wins, so StepPauseMs is 150. Otherwise
        // it is the file's 800.
        EXPECT_EQ(t.StepPauseMs, c.Timing.endsWith("150") ? 150u : 800u);
    }
}

TEST_F(StationConfig, TheUserFileFirstThenTheSystemFile)
{
    TCliOptions none;
    ASSERT_EQ(ParseCliArguments({"station", "--file", "a.gbl"}, none), QString());
    EXPECT_EQ(none.Config, QString());
    // With no file found, the line names both places that were looked at, the user file first.
    EXPECT_EQ(StationConfigLine(none.Config),
              "Configuration: none (no " + UserFile() + " nor " + SystemFile() + ")");

    WriteText(SystemFile(), "station = system\nfile = /fw/system.gbl\n");
    TCliOptions system;
    ASSERT_EQ(ParseCliArguments({"station"}, system), QString());
    EXPECT_EQ(system.Config, SystemFile());
    EXPECT_EQ(system.Station, "system");
    EXPECT_EQ(StationConfigLine(system.Config), "Configuration: " + SystemFile());

    WriteText(UserFile(), "station = user\nfile = /fw/user.gbl\n");
    TCliOptions user;
    // Once both files exist, the user file is taken and the system file is left unread.
    ASSERT_EQ(ParseCliArguments({"station"}, user), QString());
    EXPECT_EQ(user.Config, UserFile());
    EXPECT_EQ(user.Station, "user");

    // A file found is read or refused, never passed over; a named file must exist.
    WriteText(UserFile(), "station = user\nfile = /fw/user.gbl\nport = 3\n");
    const struct {
        QStringList Args;
        QString Problem;
    } refused[] = {
        {{"station"}, UserFile() + ":3: port: no such key"},
        {{"station", "--config", dir.filePath("missing.conf")},
         "Cannot read the station configuration " + dir.filePath("missing.conf") +
             ": open failed: No such file or directory"},
        {{"station", "--config", dir.path()},
         "The station configuration " + dir.path() + " is no regular file"},
        {{"update", "--port", "COM3", "--file", "a.gbl", "--config", SystemFile()},
         "--config and --allow belong to station"},
        {{"station", "--config", SystemFile(), "--allow", "usb=10c4"},
         "--allow: \"10c4\" is no USB ID pair: use vendor:product, four hex digits each (10c4:ea60)"},
        {{"station", "--config", SystemFile(), "--allow", "serial=1"},
         "--allow: serial is no kind of port rule (usb, by-id or com)"},
    };
    // The messages are compared by their start, since some go on after the compared part, e.g. the
    // list of keys after "no such key".
    for (const auto &c : refused) {
        TCliOptions o;
        // The second call only supplies the message for the failure report.
        EXPECT_TRUE(ParseCliArguments(c.Args, o).startsWith(c.Problem))
            << ParseCliArguments(c.Args, o).toStdString();
    }
}

TEST(StationPorts, ARuleOfAnyKindTakesItsPorts)
{
    // The fields go in this order: COM number, device path, USB vendor:product, path below
    // /dev/serial/by-id. Only the adapter has the last two.
    const TStationPortFacts usbAdapter{34, "/dev/ttyUSB1", "10c4:ea60",
                                       "/dev/serial/by-id/usb-Brekkel_ZR315_0042-if00-port0"};
    const TStationPortFacts onBoard{1, "/dev/ttyS0", "", ""};
    const TStationPortFacts simulated{21, "/tmp/ttySIM21", "", ""};
    // The USB ID is matched without regard to case (10C4:EA60 takes 10c4:ea60). By-id patterns use
    // * and ? and match either the name below /dev/serial/by-id or the full path. "Brekkel*" fails
    // because the name starts with "usb-".
    const struct {
        QStringList Rules;
        bool Usb, OnBoard, Simulated;
    } cases[] = {
        {{"usb=10C4:EA60"}, true, false, false},
        {{"usb=0403:6001"}, false, false, false},
        {{"by-id=usb-Brekkel_*"}, true, false, false},
        {{"by-id=usb-Brekkel_ZR315_004?-if0?-port0"}, true, false, false},
        {{"by-id=/dev/serial/by-id/usb-Brekkel*"}, true, false, false},
        {{"by-id=Brekkel*"}, false, false, false},
        {{"com=21"}, false, false, true},
        {{"com=1-21"}, false, true, true},
        {{"com=22-33"}, false, false, false},
        {{"com=20-27", "usb=10c4:ea60"}, true, false, true},
    };
    for (const auto &c : cases) {
        TStationPortRules rules;
        for (const QString &r : c.Rules)
            ASSERT_EQ(ParseStationPortRule(r, rules), QString()) << r.toStdString();
        const std::string name = c.Rules.join(' ').toStdString();
        EXPECT_EQ(StationPortRulesTake(rules, usbAdapter), c.Usb) << name;
        EXPECT_EQ(StationPortRulesTake(rules, onBoard), c.OnBoard) << name;
        EXPECT_EQ(StationPortRulesTake(rules, simulated), c.Simulated) << name;
    }
}

TEST(StationPorts, TheDeviceSourceGivesTheUsbIdsAndARefusedPortIsNamedOnce)
{
    QTemporaryDir dir;
    const QString node = dir.filePath("ttyUSB7");
    // Creates the node as an empty file, so the path exists on disk.
    WriteText(node, "");
    // Replaces the list of serial devices with this one adapter. The call without an argument at
    // the end restores the default source for later tests.
    SetSerialDeviceSource([&] {
        TSerialDeviceInfo adapter{node, "Silicon Labs", "CP2102", "0001", "cp210x", {}};
        adapter.UsbVendorId = "10c4";
        adapter.UsbProductId = "ea60";
        return std::optional<TSerialDeviceList>(TSerialDeviceList{adapter});
    });
    // The vendor and product IDs of the listed device are joined as "10c4:ea60". A path the source
    // does not list gets an empty Usb.
    const TStationPortFacts facts = StationPortFacts(40, node);
    EXPECT_EQ(facts.Usb, "10c4:ea60");
    EXPECT_EQ(StationPortFacts(41, dir.filePath("ttyOther")).Usb, QString());

    TStationPorts adapters(QStringList{"usb=10c4:ea60"});
    EXPECT_EQ(adapters.StartLine(), "This station takes only its sensor adapters: usb 10c4:ea60");
    QString note = "stale";
    // A taken port clears the note left from before.
    EXPECT_TRUE(adapters.Takes(40, node, note));
    EXPECT_EQ(note, QString());
    TStationPorts others(QStringList{"usb=0403:6001", "com=20-27"});
    // The first refusal of COM40 gives a note. The second refusal of the same port gives an empty
    // note, so the log names each refused port once.
    EXPECT_FALSE(others.Takes(40, node, note));
    EXPECT_EQ(note, "COM40 (" + node + ") is not a sensor adapter of this station: left alone");
    EXPECT_FALSE(others.Takes(40, node, note));
    EXPECT_EQ(note, QString());
    // An empty rule list takes every port, and StartLine then warns that no adapters are named.
    TStationPorts every(QStringList{});
    EXPECT_TRUE(every.Takes(40, node, note));
    EXPECT_EQ(every.StartLine(), "This station takes every serial port: name its adapters in station.conf "
                                 "(usb, by-id, com) or with --allow");
    SetSerialDeviceSource();
}

TEST(LineTiming, TheLineTriesTheBootloaderTenTimesUnlessTold)
{
    const struct {
        QString Given;
        int Attempts;
        std::uint32_t Step;
    } cases[] = {
        {"", LineBootloaderAttempts, 1200},
        {"step=150,retry=10", LineBootloaderAttempts, 150},
        {"attempts=3", 3, 1200},
        {"attempts=101,step=150", 101, 150},
    };
    EXPECT_EQ(LineBootloaderAttempts, 10);
    for (const auto &c : cases) {
        TUpdaterTiming t;
        // LineTiming adds the line's ten bootloader attempts only when the given list has no
        // attempts entry.
        ASSERT_TRUE(t.Parse(LineTiming(c.Given))) << c.Given.toStdString();
        EXPECT_EQ(t.BootloaderAttempts, c.Attempts) << c.Given.toStdString();
        EXPECT_EQ(t.StepPauseMs, c.Step) << c.Given.toStdString();
    }
}

TEST(LineProgress, WithoutATerminalEveryAttemptHasItsLine)
{
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        // A temporary file is no terminal, so each kept worker line is written in full with
        // "COM21: " before it.
        TLineProgress progress(f);
        ASSERT_FALSE(progress.Tty());
        progress.Add("COM21");
        // Of this input, the output keeps each first appearance of a line but drops repeats
        // (attempt 1 and attempt 2 each appear twice), drops the "Pause min." lines, and leaves
        // out the 4% upload line while printing 0% and 12%.
        for (const char *line :
             {"Connecting to the device: COM21 (/tmp/ttySIM)",
              "Connecting to the device: Opening COM21: attempt 2 of 10", "Initialization",
              "Initialization: Waiting for the bootloader: attempt 1 of 10",
              "Initialization: Pause min.: 1.200s.",
              "Initialization: Waiting for the bootloader: attempt 1 of 10",
              "Initialization: Waiting for the bootloader: attempt 2 of 10",
              "Initialization: Pause min.: 1.200s.",
              "Initialization: Waiting for the bootloader: attempt 2 of 10",
              "Upload File: 0% 0/5120 bytes 0.0 KiB/s", "Upload File: 4% 256/5120 bytes 9.1 KiB/s",
              "Upload File: 12% 640/5120 bytes 9.3 KiB/s"})
            progress.WorkerLine("COM21", QString::fromLatin1(line));
    }
    // The braces above end progress before the file is rewound and read back from its start.
    std::rewind(f);
    QByteArray out;
    char buffer[512];
    // A line longer than the buffer comes back in pieces, but the pieces are appended in order, so
    // out is the same.
    while (std::fgets(buffer, sizeof buffer, f))
        out += buffer;
    std::fclose(f);
    EXPECT_EQ(out, "COM21: Connecting to the device: COM21 (/tmp/ttySIM)\n"
                   "COM21: Connecting to the device: Opening COM21: attempt 2 of 10\n"
                   "COM21: Initialization\n"
                   "COM21: Initialization: Waiting for the bootloader: attempt 1 of 10\n"
                   "COM21: Initialization: Waiting for the bootloader: attempt 2 of 10\n"
                   "COM21: Upload File: 0% 0/5120 bytes 0.0 KiB/s\n"
                   "COM21: Upload File: 12% 640/5120 bytes 9.3 KiB/s\n");
}

} // namespace
