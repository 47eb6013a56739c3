// The serial port channel on pseudo-terminals: opening, exclusive use, configuration, writes,
// settings and the reader.

#include "comm/serial_port.h"
#include "test_loopback_channel.h"

#include "services/exceptions.h"
#include "services/handover.h"
#include "services/ini_file.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

// The far end of a pseudo-terminal whose device the port opens.
class Peer {
public:
    Peer()
    {
        int slave = -1;
        char name[128] = {};
        // If openpty fails, Master stays -1 and Device stays empty.
        if (openpty(&Master, &slave, name, nullptr, nullptr) == 0) {
            Device = QString::fromLatin1(name);
            ::close(slave); // the port opens the device by its path
            // cfmakeraw turns off line editing, echo and character translation on the peer's side,
            // so bytes pass unchanged in both directions.
            termios t{};
            tcgetattr(Master, &t);
            cfmakeraw(&t);
            tcsetattr(Master, TCSANOW, &t);
            // Non-blocking, so a read with nothing pending returns at once; Read waits with poll
            // instead of blocking in read.
            fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Peer() { Close(); }
    // Close can be called early to make the far end go away, as the hang-up test does. Master is
    // set to -1, so the destructor's later call does nothing.
    void Close()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    void Send(const QByteArray &b) const
    {
        // The result is discarded. A short or failed write shows up only as bytes missing on the
        // port's side.
        [[maybe_unused]] auto n = ::write(Master, b.constData(), b.size());
    }
    // What arrived within the time limit (stops early once want bytes are there).
    QByteArray Read(qsizetype want, std::chrono::milliseconds limit = 2000ms) const
    {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        // The loop polls in 10 ms slices, so the deadline is checked often. It reads up to 4096
        // bytes per turn, so the result can hold more than want when a chunk runs past it.
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{Master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const auto n = ::read(Master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }
    int Master = -1;
    QString Device;
};

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMainThreadToCurrent();
        opAbort_Clear();
        RS232_ReadSleepTime = 1;
        SetPortsIniFile(Dir.filePath(QStringLiteral("Ports.ini")));
        // A and B are members built before SetUp runs, so their device names already exist. Ports
        // 200 and 201 map to them, and 202 maps to a path that does not exist, for the absent-port
        // test.
        qputenv("FLASHWRIGHT_PORTS",
                QStringLiteral("200=%1;201=%2;202=/nonexistent/ttyNone").arg(A.Device, B.Device).toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("FLASHWRIGHT_PORTS");
        SetPortsIniFile();
        // Every global a test may change is reset here, the read sleep time back to 20.
        SetOnInitCommConfig();
        RS232_ReadSleepTime = 20;
        ShowCommDebugComments = false;
        opAbort_Clear();
    }
    static bool ServeUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Hand-overs are served on the test thread in 5 ms waits until done holds or the limit
        // passes. done is then checked once more, so a condition met during the last wait still
        // counts.
        while (!done() && std::chrono::steady_clock::now() < end)
            WaitAndServeHandOvers(5ms);
        return done();
    }
    static termios LineOf(TCommPort &port)
    {
        // The struct is zero-initialised, so a failed tcgetattr returns all flags clear.
        termios t{};
        tcgetattr(port.Handle(), &t);
        return t;
    }

    test::TShortCommPauses Pauses;
    QTemporaryDir Dir;
    Peer A, B;
};

// A port's waits cut short: retries follow each other at once.
TSerialPortTiming QuickRetries(int attempts)
{
    // Many attempts with a 1 ms pause, so the retry loop runs through quickly.
    TSerialPortTiming t;
    t.OpenAttempts = attempts;
    t.OpenRetryPause = 1;
    return t;
}

// Records what the process box shows.
class BoxView : public TProcessBoxView {
public:
    // The view is registered for its own lifetime and unregistered when it is destroyed.
    BoxView() { SetProcessBoxView(this); }
    ~BoxView() override { SetProcessBoxView(nullptr); }
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    // Each status once (a paced pause shows the status again when it ends).
    void SetStatus(const QString &text) override
    {
        // Only consecutive repeats are dropped: try, failed, try, failed still gives four entries.
        if (!Status.isEmpty() && Status.last() == text)
            return;
        Status << text;
        // OnStatus runs after the text is recorded, so a callback that reads Status.size() counts
        // the new entry.
        if (OnStatus)
            OnStatus();
    }
    void SetProgress(int value) override { Progress << value; }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
    QStringList Status;
    QList<int> Progress;
    std::function<void()> OnStatus;
};

} // namespace

TEST_F(SerialPort, OpensRawWithDefaultsThenTakesTheUpdatersSettings)
{
    TCommPort port(200);
    // A port that has only been constructed reports no error.
    EXPECT_EQ(port.ErrorStatus(), 0);
    EXPECT_EQ(port.PortName(), QStringLiteral("COM200"));
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    EXPECT_TRUE(port.ConfigInited());
    EXPECT_NE(port.ReadThread(), nullptr);
    EXPECT_EQ(port.DevicePath(), A.Device);

    // Defaults: 8N1, XON/XOFF both ways, raw.
    TDcb dcb = port.GetDCB();
    // The default flag word is checked as a whole, then the termios flags seen on the open device.
    EXPECT_EQ(dcb.Flags, 0x1311u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    termios t = LineOf(port);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // The properties are "B" followed by the stored baud rate.
    EXPECT_EQ(port.GetProperties(), QStringLiteral("B") + QString::number(port.CommConfig().dcb.BaudRate));

    // The updater's change through GetDCB/SetDCB.
    dcb.BaudRate = 115200;
    dcb.SetfOutX(false);
    dcb.SetfInX(false);
    port.SetDCB(dcb);
    t = LineOf(port);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(port.GetDCB().BaudRate, 115200u);

    // Traffic both ways.
    A.Send("CLIENT>");
    // The peer's text reaches Parser only through the reader, so the check waits with ServeUntil
    // instead of reading at once.
    EXPECT_TRUE(ServeUntil([&] { return port.Parser->GetText().contains(QStringLiteral("CLIENT>")); }));
    EXPECT_TRUE(port._SendEx(QByteArray("enter-bootloader\r")));
    // 17 is the length of "enter-bootloader\r", so Read stops as soon as the whole command is
    // there.
    EXPECT_EQ(A.Read(17), QByteArray("enter-bootloader\r"));

    port.SetActive(false);
    EXPECT_FALSE(port.Active());
    // Closing also ends and drops the reader.
    EXPECT_EQ(port.ReadThread(), nullptr);
}

TEST_F(SerialPort, AnOpenedPortStartsWithoutEarlierBytes)
{
    A.Send("stale C");
    // The pause lets the stale bytes reach the device's input queue before the port opens.
    // Requiring the text to equal "fresh" exactly shows that the open discarded them.
    std::this_thread::sleep_for(20ms);
    TCommPort port(200);
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    A.Send("fresh");
    EXPECT_TRUE(ServeUntil([&] { return port.Parser->GetText().contains(QStringLiteral("fresh")); }));
    EXPECT_EQ(port.Parser->GetText(), QStringLiteral("fresh"));
}

// Holds a device the way another program does: its own descriptor with the exclusive lock.
// (A port that another channel of this program holds is refused at once, without retries:
// serial_port_hold_e2e_test.)
class ForeignHolder {
public:
    // O_NONBLOCK keeps the open from waiting. If the non-blocking exclusive flock fails, the
    // descriptor is closed again and Holds reports false.
    explicit ForeignHolder(const QString &device)
            : fd(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~ForeignHolder() { Release(); }
    void Release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool Holds() const { return fd >= 0; }

private:
    // -1 means nothing is held.
    int fd;
};

TEST_F(SerialPort, SecondOpenFailsWhileTheFirstHoldsThePort)
{
    ForeignHolder first(A.Device);
    ASSERT_TRUE(first.Holds());

    BoxView view;
    TCommPort second(200);
    second.Timing = QuickRetries(10);
    EXPECT_THROW(second.SetActive(true), EAbort);
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.ErrorStatus(), 4097);
    // The statuses alternate between the try text and the failure text, starting with the try,
    // each prefixed with the port name. Progress climbs in steps of 10 up to 100.
    ASSERT_EQ(view.Status.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(view.Status[i],
                  QStringLiteral("COM200: ") + (i % 2 == 0 ? TryToConnectText : ConnectionFailedText));
    }
    EXPECT_EQ(view.Progress, QList<int>({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    // After the foreign lock goes, the same object opens, so the failed attempts left nothing
    // held.
    first.Release();
    second.SetActive(true);
    EXPECT_TRUE(second.Active());
}

TEST_F(SerialPort, CancelStopsTheRetries)
{
    ForeignHolder first(A.Device);
    ASSERT_TRUE(first.Holds());
    BoxView view;
    // Cancel is pressed from inside the third status update. Progress stops at 20, so no later
    // step runs after the cancel.
    view.OnStatus = [&] {
        if (view.Status.size() == 3)
            ProcessBoxCancel();
    };
    TCommPort second(200);
    second.Timing = QuickRetries(10);
    EXPECT_THROW(second.SetActive(true), EAbort);
    EXPECT_EQ(second.ErrorStatus(), 4097);
    EXPECT_EQ(view.Progress, QList<int>({10, 20}));
}

TEST_F(SerialPort, AbsentPortAndNoPort)
{
    TCommPort absent(202);
    absent.Timing = QuickRetries(2);
    EXPECT_EQ(absent.ErrorStatus(), 4096); // recorded, not raised
    EXPECT_THROW(absent.SetActive(true), EAbort);
    EXPECT_EQ(absent.ErrorStatus(), 4097);

    // A port made without a number has nothing to open. SetActive returns without throwing, the
    // port stays inactive, and both names read "*".
    TCommPort none;
    none.SetActive(true);
    EXPECT_FALSE(none.Active());
    EXPECT_EQ(none.GetChannelName(), QStringLiteral("*"));
    EXPECT_EQ(none.GetProperties(), QStringLiteral("*"));
    EXPECT_EQ(none.GetCommClassID(), 1);
}

TEST_F(SerialPort, WritesNeverRepeatBytesAndFailAtTheirDeadline)
{
    TCommPort port(200);
    port.SetActive(true);
    TDcb dcb = port.GetDCB();
    dcb.SetfOutX(false);
    dcb.SetfInX(false);
    dcb.BaudRate = 100000000; // transmission time next to nothing: the deadline is the time-out
    port.SetDCB(dcb);
    // 1 MiB of seeded random bytes, so a byte sent twice or skipped shows up in the comparison.
    QByteArray data(1 << 20, '\0');
    std::mt19937 rng(3);
    for (char &c : data)
        c = static_cast<char>(rng());

    // Nobody reads: the queue fills, the write fails when its deadline passes.
    port.Timing.WriteTimeout = 200;
    // Nobody reads the peer, so the pseudo-terminal's buffers fill. The send must return false,
    // and not before its 200 ms deadline.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.InternalSendBuffer(data.constData(), int(data.size())));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    // Whatever reached the peer is drained within 300 ms. It must be a non-empty, shorter prefix
    // of the data.
    const QByteArray partial = A.Read(data.size(), 300ms);
    EXPECT_FALSE(partial.isEmpty());
    EXPECT_LT(partial.size(), data.size());
    EXPECT_EQ(partial, data.left(partial.size())); // a prefix: nothing sent twice

    // A slow reader: the write continues with the rest until everything is through.
    port.Timing.WriteTimeout = 5000;
    // The reader thread starts before the send, so the buffers drain while it runs. Both the send
    // and the read have 5 s.
    QByteArray received;
    std::thread reader([&] { received = A.Read(data.size(), 5000ms); });
    EXPECT_TRUE(port.InternalSendBuffer(data.constData(), int(data.size())));
    reader.join();
    EXPECT_EQ(received, data);

    // A send of zero bytes returns false.
    EXPECT_FALSE(port.InternalSendBuffer(data.constData(), 0));
}

TEST_F(SerialPort, StoredRecordCountsOnlyWhenValid)
{
    TCommConfigRecord stored;
    // The record gets 57600 baud, 8 bits, binary mode and DTR enabled, and no XON flag. So when it
    // is used, IXON is off, unlike the defaults.
    ClearCommConfig(stored);
    stored.dcb.BaudRate = 57600;
    stored.dcb.ByteSize = 8;
    stored.dcb.SetfBinary(true);
    stored.dcb.SetfDtrControl(DTR_CONTROL_ENABLE);

    struct Case {
        const char *Name;
        std::function<void(TKIV_CustomIniFile &)> Write;
        bool Inited;
    };
    // Each case writes a different CGFx value into an in-memory ini. Only the complete record
    // counts: "short" keeps 102 of the 104 hex digits, "not hex" replaces the first two with ZZ,
    // and "no baud rate" stores a record without a baud rate.
    const Case cases[] = {
        {"valid", [&](TKIV_CustomIniFile &f) { f.WriteString("P", "CGFx", CommConfigToHex(stored)); }, true},
        {"missing", [](TKIV_CustomIniFile &) {}, false},
        {"short",
         [&](TKIV_CustomIniFile &f) { f.WriteString("P", "CGFx", CommConfigToHex(stored).left(102)); },
         false},
        {"not hex",
         [&](TKIV_CustomIniFile &f) {
             f.WriteString("P", "CGFx", QStringLiteral("ZZ") + CommConfigToHex(stored).mid(2));
         },
         false},
        {"no baud rate",
         [](TKIV_CustomIniFile &f) {
             TCommConfigRecord zero;
             f.WriteString("P", "CGFx", CommConfigToHex(zero));
         },
         false},
    };
    for (const Case &c : cases) {
        TKIV_CustomIniFile ini(QString(), iMemory);
        ini.WriteInteger(QStringLiteral("P"), QStringLiteral("COMx"), 200);
        c.Write(ini);
        // A port made without a number takes 200 from COMx. Whether the record counted decides
        // what the open applies.
        TCommPort port;
        port.ReadFromIniFile(ini, QStringLiteral("P"));
        EXPECT_EQ(port.SerialID(), 200u) << c.Name;
        EXPECT_EQ(port.ConfigInited(), c.Inited) << c.Name;
        port.SetActive(true);
        ASSERT_TRUE(port.Active()) << c.Name;
        const termios t = LineOf(port);
        if (c.Inited) {
            EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600)) << c.Name;
            EXPECT_EQ(t.c_iflag & IXON, 0u) << c.Name; // the record, not the defaults
        } else {
            EXPECT_EQ(t.c_iflag & IXON, static_cast<tcflag_t>(IXON)) << c.Name; // port + defaults
        }
        port.SetActive(false);
    }

    // Storing writes the number and the record.
    TCommPort port(200);
    port.SetActive(true);
    port.SetActive(false);
    TKIV_CustomIniFile out(QString(), iMemory);
    port.StoreInIniFile(out, QStringLiteral("S"));
    EXPECT_EQ(out.ReadInteger(QStringLiteral("S"), QStringLiteral("COMx"), 0), 200);
    const QString hex = out.ReadString(QStringLiteral("S"), QStringLiteral("CGFx"), QString());
    // The record is stored as 104 uppercase hex digits and reads back equal to the port's record.
    EXPECT_EQ(hex.size(), 104);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(CommConfigFromHex(hex), port.CommConfig());
}

TEST_F(SerialPort, ConfigurationFailureDuringOpenReleasesThePort)
{
    // A stored record the device cannot take: a pseudo-terminal always runs 8 bits, no parity.
    TCommConfigRecord stored;
    // 7 bits with even parity is the setting the device refuses during the open.
    ClearCommConfig(stored);
    stored.dcb.BaudRate = 9600;
    stored.dcb.ByteSize = 7;
    stored.dcb.Parity = EVENPARITY;
    TKIV_CustomIniFile ini(QString(), iMemory);
    ini.WriteInteger(QStringLiteral("P"), QStringLiteral("COMx"), 200);
    ini.WriteString(QStringLiteral("P"), QStringLiteral("CGFx"), CommConfigToHex(stored));
    TCommPort port;
    port.ReadFromIniFile(ini, QStringLiteral("P"));
    ASSERT_TRUE(port.ConfigInited());
    // The open fails after the device itself was opened, and no reader is left running.
    EXPECT_THROW(port.SetActive(true), EAbort);
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(port.ReadThread(), nullptr);
    EXPECT_EQ(port.ErrorStatus(), 4101);

    // Nobody holds the device.
    TCommPort other(200);
    // A new port opens the same device at once, so the failed one released both the device and the
    // program's hold.
    other.SetActive(true);
    EXPECT_TRUE(other.Active());
}

TEST_F(SerialPort, LineStepsFailWithTheirCodes)
{
    TCommPort port(200);
    struct Case {
        const char *Name;
        std::function<void()> Step;
        int Code;
    };
    // On a port never opened, each step throws and leaves its own code in ErrorStatus; the table
    // pairs each call with that code.
    const Case closed[] = {
        {"GetDCB", [&] { port.GetDCB(); }, 8},
        {"SetDCB", [&] { port.SetDCB(TDcb{}); }, 9},
        {"GetConfig", [&] { port.GetConfig(); }, 4101},
        {"GetModemStatus", [&] { port.GetModemStatus(); }, 4100},
        {"SetBuffSize", [&] { port.SetBuffSize(4096, 4096); }, 6},
        {"ClearCommBreak", [&] { port.ClearCommBreak(); }, 5},
    };
    for (const Case &c : closed) {
        EXPECT_THROW(c.Step(), EAbort) << c.Name;
        EXPECT_EQ(port.ErrorStatus(), c.Code) << c.Name;
    }
    // A closed port stores a record for the next open.
    TCommConfigRecord cfg;
    ClearCommConfig(cfg);
    cfg.dcb.BaudRate = 19200;
    cfg.dcb.ByteSize = 8;
    // On a closed port, SetConfig only stores the record, and it is applied at the next open.
    EXPECT_NO_THROW(port.SetConfig(cfg));
    EXPECT_EQ(port.CommConfig().dcb.BaudRate, 19200u);

    port.SetActive(true);
    TDcb bad = port.GetDCB();
    // A 9-bit byte size is refused on the open port.
    bad.ByteSize = 9;
    EXPECT_THROW(port.SetDCB(bad), EAbort);
    EXPECT_EQ(port.ErrorStatus(), 9);
    TCommConfigRecord badCfg = port.CommConfig();
    // A zero baud rate is refused, and the stored record keeps its earlier rate.
    badCfg.dcb.BaudRate = 0;
    EXPECT_THROW(port.SetConfig(badCfg), EAbort);
    EXPECT_EQ(port.ErrorStatus(), 4101);
    EXPECT_NE(port.CommConfig().dcb.BaudRate, 0u); // unchanged
    // SetBuffSize, refused while closed, succeeds once the port is open.
    EXPECT_NO_THROW(port.SetBuffSize(4096, 4096));
}

TEST_F(SerialPort, ModemLinesReadOnWhenOn)
{
    // Overriding GetModemStatus lets the four getters be checked without a device. Each getter
    // reads its own bit, and RLSD drives DCD.
    class Lines : public TCommPort {
    public:
        std::uint32_t Status = 0;
        std::uint32_t GetModemStatus() override { return Status; }
    };
    struct Case {
        std::uint32_t Status;
        bool Cts, Dsr, Ri, Dcd;
    };
    const Case cases[] = {
        {0, false, false, false, false},
        {MS_CTS_ON, true, false, false, false},
        {MS_DSR_ON | MS_RLSD_ON, false, true, false, true},
        {MS_RING_ON, false, false, true, false},
        {MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON, true, true, true, true},
    };
    Lines port;
    for (const Case &c : cases) {
        port.Status = c.Status;
        EXPECT_EQ(port.GetCTS(), c.Cts) << c.Status;
        EXPECT_EQ(port.GetDSR(), c.Dsr) << c.Status;
        EXPECT_EQ(port.GetRI(), c.Ri) << c.Status;
        EXPECT_EQ(port.GetDCD(), c.Dcd) << c.Status;
    }
}

TEST_F(SerialPort, NotesAndReaderLinesInTheTerminal)
{
    // The debug lines below appear only with this global on; TearDown turns it off again.
    ShowCommDebugComments = true;
    test::TRecordingTerminal terminal;
    TCommPort port(200);
    port.SetTerminal(&terminal);
    TCommConfigRecord cfg;
    ClearCommConfig(cfg);
    // At 115200 baud, both the connected note and the disconnected note end in "B115200".
    cfg.dcb.BaudRate = 115200;
    cfg.dcb.ByteSize = 8;
    TKIV_CustomIniFile ini(QString(), iMemory);
    ini.WriteInteger(QStringLiteral("P"), QStringLiteral("COMx"), 200);
    ini.WriteString(QStringLiteral("P"), QStringLiteral("CGFx"), CommConfigToHex(cfg));
    port.ReadFromIniFile(ini, QStringLiteral("P"));

    port.SetActive(true);
    const QString name = port.GetChannelName();
    ASSERT_FALSE(terminal.Comments.isEmpty());
    EXPECT_EQ(terminal.Comments.last(), QStringLiteral("* ") + name + QStringLiteral(": ") +
                                            RdStr(QStringLiteral("cmsgConnected")) +
                                            QStringLiteral(": B115200 *"));
    std::this_thread::sleep_for(10ms); // the reader waits for data
    port.SetActive(false);
    // These debug lines come from the reader as it stops when the port closes.
    EXPECT_TRUE(terminal.DebugComments.contains(QStringLiteral("Event: RdMask = 0")));
    EXPECT_TRUE(terminal.DebugComments.contains(QStringLiteral("Reading Is Terminated")));
    EXPECT_EQ(terminal.Comments.last(), QStringLiteral("* ") + name + QStringLiteral(": ") +
                                            RdStr(QStringLiteral("cmsgDisconnected")) +
                                            QStringLiteral(": B115200 *"));
}

TEST_F(SerialPort, HangUpEndsTheReaderButKeepsThePortOpen)
{
    QStringList reports;
    SetDisplayErrorProc([&](const TErrorInfo &info) {
        if (info.ERROR_Class == ercl_Exception)
            reports << *info.sMsg;
    });
    // The guard restores the default display even when an ASSERT returns early from the test.
    const auto restore = qScopeGuard([] { SetDisplayErrorProc(); });
    TCommPort port(200);
    port.SetActive(true);
    ASSERT_NE(port.ReadThread(), nullptr);
    // Closing the master hangs up the device under the port, and the reader's next read fails.
    A.Close();
    EXPECT_TRUE(ServeUntil([&] { return port.ReadThread()->Finished(); }));
    // The failure is recorded and reported once, but the port stays active until it is closed.
    EXPECT_EQ(port.ErrorStatus(), 4098);
    EXPECT_TRUE(port.Active());
    // The reader's own cause reached the main thread: its read failed with EIO.
    EXPECT_EQ(port.LastSysError().Code, EIO);
    EXPECT_STREQ(port.LastSysError().Call, "read");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(port.GetChannelName() + QStringLiteral("Input/output error//4098")))
        << reports[0].toStdString();
    reports.clear();

    // A write to the line that is gone names the write and its error.
    try {
        // The line is gone, so the write throws, naming the write call and EIO.
        port._SendEx(QByteArray("x"));
        ADD_FAILURE() << "the write went through";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Code(), 4099);
        EXPECT_EQ(e.SysCall(), QStringLiteral("write"));
        EXPECT_EQ(e.SysCode(), EIO);
        EXPECT_EQ(e.Message(), port.GetChannelName() + QStringLiteral("Input/output error//4099"));
        EXPECT_EQ(e.Device(), A.Device);
    }
    port.SetActive(false);
    EXPECT_FALSE(port.Active());
}

TEST_F(SerialPort, ThePortIsHeldExclusivelyAndReleasedWithItsOwnSettings)
{
    // The device as another program left it.
    const int other = ::open(A.Device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // This descriptor is opened before the port takes exclusive use, so it can still read the
    // device's settings afterwards.
    ASSERT_GE(other, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(other, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cfsetospeed(&cooked, B4800);
    cfsetispeed(&cooked, B4800);
    ASSERT_EQ(tcsetattr(other, TCSANOW, &cooked), 0);

    TCommPort port(200);
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    int exclusive = 0;
    // TIOCGEXCL reports 1 while exclusive mode is set on the device.
    ASSERT_EQ(::ioctl(port.Handle(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(LineOf(port).c_lflag & (ICANON | ECHO), 0u);

    // After the close, the other descriptor sees exclusive mode off and the cooked, 4800-baud
    // settings back.
    port.SetActive(false);
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    termios back{};
    ASSERT_EQ(tcgetattr(other, &back), 0);
    EXPECT_EQ(back.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(cfgetospeed(&back), static_cast<speed_t>(B4800));
    ::close(other);
}

namespace {

// A device whose system calls fail as a test says; everything else succeeds.
class FailingDevice : public TSerialDevice {
public:
    // The handle is a pipe that never carries data, so a reader started on it waits quietly.
    FailingDevice() { EXPECT_EQ(::pipe(FPipe), 0); }
    ~FailingDevice() override
    {
        ::close(FPipe[0]);
        ::close(FPipe[1]);
    }
    // Each error starts out as success, and a test sets one of them to make a chosen step fail.
    TSysError OpenError, ApplyError, DtrError;
    int Opens = 0;
    TSysError Open(const QString &) override
    {
        ++Opens;
        // The device counts as open only when OpenError is Ok, so after a failed open IsOpen is
        // false and Handle is -1.
        FOpen = OpenError.Ok();
        return OpenError;
    }
    void Close() override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    std::intptr_t Handle() const override { return FOpen ? FPipe[0] : -1; }
    TSysError Apply(const TDcb &) override { return ApplyError; }
    TSysError Read(TDcb &dcb) override
    {
        // Reading the device always reports 9600 baud and 8 bits.
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        return {};
    }
    TSysError SetDtr(bool) override { return DtrError; }
    TSysError SetRts(bool) override { return {}; }
    TSysError GetModemLines(std::uint32_t &status) override
    {
        status = 0;
        return {};
    }
    TSysError ClearBreak() override { return {}; }
    TSysError FlushInput() override { return {}; }
    // Every write succeeds, so the port never sees a failed write.
    TSysError Write(const char *, int, const QDeadlineTimer &) override { return {}; }
    bool HasLineTime() const override { return true; }

private:
    bool FOpen = false;
    int FPipe[2] = {-1, -1};
};

class DevicePort : public TCommPort {
public:
    // The port takes ownership of the device through the unique_ptr.
    explicit DevicePort(std::unique_ptr<FailingDevice> device) : TCommPort(200, std::move(device)) {}
};

} // namespace

TEST_F(SerialPort, FailuresCarryTheCallAndTheSystemsReason)
{
    struct Case {
        const char *Name;
        TSysError OpenError, ApplyError;
        int Code;
        const char *Call;
        const char *Text;
    };
    // Failures during the open carry 4097 and a refused configuration carries 4101. The expected
    // text is strerror of the errno.
    const Case cases[] = {
        {"exclusive use refused",
         TSysError{EIO, "ioctl(TIOCEXCL)"},
         {},
         4097,
         "ioctl(TIOCEXCL)",
         "Input/output error"},
        {"device gone", TSysError{ENODEV, "open"}, {}, 4097, "open", "No such device"},
        {"settings refused", {}, TSysError{EIO, "tcsetattr"}, 4101, "tcsetattr", "Input/output error"},
    };
    for (const Case &c : cases) {
        auto device = std::make_unique<FailingDevice>();
        device->OpenError = c.OpenError;
        device->ApplyError = c.ApplyError;
        // A raw pointer is kept so the device can be checked after the port owns it; the port
        // lives until the end of the loop body.
        FailingDevice *seen = device.get();
        DevicePort port(std::move(device));
        port.Timing = QuickRetries(1);
        try {
            port.SetActive(true);
            ADD_FAILURE() << c.Name << ": opened";
        } catch (const ECommError &e) {
            EXPECT_EQ(e.Code(), c.Code) << c.Name;
            EXPECT_EQ(e.SysCall(), QString::fromLatin1(c.Call)) << c.Name;
            EXPECT_EQ(e.SysMessage(), QString::fromLatin1(c.Text)) << c.Name;
            EXPECT_EQ(e.Message(), port.GetChannelName() + QString::fromLatin1(c.Text) +
                                       QStringLiteral("//") + QString::number(c.Code))
                << c.Name;
        }
        EXPECT_FALSE(port.Active()) << c.Name;
        EXPECT_FALSE(seen->IsOpen()) << c.Name; // a failed configuration closes the device again
    }
}

TEST_F(SerialPort, RefusedModemLineIsRecordedNotRaised)
{
    auto device = std::make_unique<FailingDevice>();
    FailingDevice *dev = device.get();
    DevicePort port(std::move(device));
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    // The DTR error is set after the open, so the open itself succeeds.
    dev->DtrError = TSysError{EIO, "ioctl(TIOCMBIS)"};
    EXPECT_NO_THROW(port.SetDTR(true));
    // A refused DTR throws nothing and leaves ErrorStatus at 0. Only LastSysError records the
    // errno and the call.
    EXPECT_EQ(port.ErrorStatus(), 0);
    EXPECT_EQ(port.LastSysError().Code, EIO);
    EXPECT_STREQ(port.LastSysError().Call, "ioctl(TIOCMBIS)");
    port.SetActive(false);
}

TEST_F(SerialPort, ProtocolModesAndNames)
{
    TCommPort port(200);
    // tcCommon and tcKORVAN each set their own group of flags, and the checks read them back.
    port.SetCommProtocollMode(tcCommon);
    EXPECT_TRUE(port.FailChangeInpChrs);
    EXPECT_TRUE(port.FullSpeed);
    EXPECT_EQ(port.TrmShowAllChars, soShowAll);
    EXPECT_FALSE(port.FilterPresenceChar());
    EXPECT_FALSE(port.WaitFlagForEtx);
    port.SetCommProtocollMode(tcKORVAN);
    EXPECT_TRUE(port.FilterPresenceChar());
    EXPECT_TRUE(port.WaitFlagForEtx);
    EXPECT_TRUE(port.ReconnectOnNoAcknowlege());

    // A new number closes the port.
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    // Changing the number closes the port and leaves ErrorStatus at 0.
    port.SetSerialID(201);
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(port.PortName(), QStringLiteral("COM201"));
    EXPECT_EQ(port.ErrorStatus(), 0);
}

TEST_F(SerialPort, ConfigurationDialogEditsTheRecord)
{
    TCommPort port(200);
    int shown = 0;
    std::uint32_t offered = 0;
    // The dialog gets the port and a record to edit, and returns true to confirm the change.
    SetCommConfigDialogProc([&](TCommPort &p, TCommConfigRecord &cfg) {
        ++shown;
        EXPECT_EQ(&p, &port);
        offered = cfg.dcb.BaudRate;
        cfg.dcb.BaudRate = 57600;
        cfg.dcb.SetfOutX(false);
        return true;
    });
    // Never configured: the port's own settings are read first, and the port is closed again.
    port.SetupDialog();
    EXPECT_EQ(shown, 1);
    // A non-zero offer shows that the dialog was given the settings read from the device, not a
    // cleared record.
    EXPECT_NE(offered, 0u);
    EXPECT_FALSE(port.Active());
    EXPECT_TRUE(port.ConfigInited());
    port.SetActive(true);
    termios t = LineOf(port);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(t.c_iflag & IXON, 0u);

    // On an open port a confirmed change applies at once; a cancelled one changes nothing.
    SetCommConfigDialogProc([](TCommPort &, TCommConfigRecord &cfg) {
        // Confirmed on an open port, the new baud rate reaches the device at once, as the termios
        // read shows.
        cfg.dcb.BaudRate = 19200;
        return true;
    });
    port.SetupDialog();
    t = LineOf(port);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    SetCommConfigDialogProc([](TCommPort &, TCommConfigRecord &cfg) {
        // A cancelled dialog leaves the record at 19200 even though it edited the copy.
        cfg.dcb.BaudRate = 300;
        return false;
    });
    port.SetupDialog();
    EXPECT_EQ(port.CommConfig().dcb.BaudRate, 19200u);
    // Called without an argument, this removes the dialog.
    SetCommConfigDialogProc();
    port.SetupDialog(); // headless: no dialog, nothing changes
    EXPECT_EQ(port.CommConfig().dcb.BaudRate, 19200u);
}
