// The serial port against real peers: a socat pseudo-terminal pair, stty, and lrzsz rx behind
// the line relay (tools/line-relay).

#include "comm/serial_device.h"
#include "comm/serial_port.h"
#include "comm/xmodem.h"

#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

// The application object, with the hand-over waker of the reader threads installed.
QCoreApplication &WakingApp()
{
    // The argument count and array are static because QCoreApplication keeps references to them
    // for its whole life. As function-local statics, the application and the waker are each set up
    // once per test binary, however many tests call this.
    static int argc = 1;
    static char name[] = "serial_port_e2e_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The comma expression runs InstallHandOverWaker once, on the first call and after the
    // application above exists; the bool only gives the static something to hold.
    static const bool waker = (InstallHandOverWaker(), true);
    (void)waker;
    return app;
}

// findExecutable searches PATH and returns an empty string when nothing matches, so tests can skip
// rather than fail when a tool is absent.
bool Have(const char *program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// A socat pair of pseudo-terminals: the program's device and the peer's device, each a slave.
class LinePair {
public:
    // socat is given two PTY addresses whose link= options put symlinks at these two paths, both
    // with the rawer option. The test opens the devices through those paths.
    explicit LinePair(const QString &dir)
            : Program(dir + QStringLiteral("/ttyProgram")), PeerDevice(dir + QStringLiteral("/ttyPeer"))
    {
        Socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Socat.start(QStringLiteral("socat"),
                    {QStringLiteral("PTY,link=") + Program + QStringLiteral(",rawer"),
                     QStringLiteral("PTY,link=") + PeerDevice + QStringLiteral(",rawer")});
        // Nothing is read from socat itself. The constructor polls every 10 ms, for up to 5 s,
        // until both links exist, and leaves it to Ready to tell the test whether they did.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!(QFileInfo::exists(Program) && QFileInfo::exists(PeerDevice)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
    }
    // terminate sends SIGTERM, and the wait of up to 3 s keeps socat from outliving the pair while
    // the temporary directory is still in use.
    ~LinePair()
    {
        Socat.terminate();
        Socat.waitForFinished(3000);
    }
    // Both links must exist; one alone means the pair is not usable.
    bool Ready() const { return QFileInfo::exists(Program) && QFileInfo::exists(PeerDevice); }

    QString Program;
    QString PeerDevice;
    QProcess Socat;
};

// The line relay between the program and lrzsz rx (tools/line-relay): rx empties its input
// around its answers, and the relay holds the program's bytes back until rx has done so, so
// that no block is lost to that flush.
class RxRelay {
public:
    // The relay's binary comes from the build-time LINE_RELAY_PATH macro. It is told where to put
    // its sender link and its receiver link.
    explicit RxRelay(const QString &dir)
            : Program(dir + QStringLiteral("/ttyRelayProgram")),
              PeerDevice(dir + QStringLiteral("/ttyRelayRx"))
    {
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QStringLiteral(LINE_RELAY_PATH), {QStringLiteral("--sender-link"), Program,
                                                        QStringLiteral("--receiver-link"), PeerDevice});
        // Readiness is the text READY on the relay's standard output, polled in 100 ms slices for
        // up to 5 s. Its standard error goes straight to the test's own.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!FReady && std::chrono::steady_clock::now() < end) {
            Process.waitForReadyRead(100);
            FReady = Process.readAllStandardOutput().contains("READY");
        }
    }
    ~RxRelay()
    {
        Process.terminate();
        Process.waitForFinished(3000);
    }
    bool Ready() const { return FReady; }

    QString Program;
    QString PeerDevice;
    QProcess Process;

private:
    bool FReady = false;
};

// Cancels a transfer that hangs (a receiver that never starts) after the limit.
class Watchdog {
public:
    // The thread starts in the initializer, so it waits from the moment the object exists.
    // wait_for with a predicate returns false only when the limit passes with FStop still false;
    // only then is the global abort flag set, which the test reads back with opAbort_IsAborted.
    explicit Watchdog(std::chrono::seconds limit)
            : FThread([this, limit] {
                  std::unique_lock lock(FMutex);
                  if (!FDone.wait_for(lock, limit, [this] { return FStop; }))
                      opAbort_SetAborted();
              })
    {}
    // FStop is set under the mutex before the notify, so the predicate sees it even if the thread
    // has not begun waiting yet. join makes the destructor block until the thread has returned.
    ~Watchdog()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FStop = false;
    // This must stay the last member. The thread starts in the constructor and uses FMutex, FDone
    // and FStop, which are constructed before it only because they are declared first.
    std::thread FThread;
};

class SerialPortE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application and waker exist before any port is created, including in tests that skip
        // right after.
        WakingApp();
        if (!Have("socat"))
            GTEST_SKIP() << "socat is not installed";
        // The abort flag is global, so an abort left behind by an earlier test's watchdog is
        // dropped here and again in TearDown.
        opAbort_Clear();
        // These globals are set to small values so the tests do not wait on the port's read sleep
        // or close pause.
        RS232_ReadSleepTime = 1;
        CommPauses.ClosePause = 0;
        ASSERT_TRUE(Dir.isValid());
        // The ports file lives in the temporary directory, so the tests never touch one outside
        // it.
        SetPortsIniFile(Dir.filePath(QStringLiteral("Ports.ini")));
        Pair = std::make_unique<LinePair>(Dir.path());
        ASSERT_TRUE(Pair->Ready());
        // FLASHWRIGHT_PORTS maps port number 200 to the program's end of the pair, so
        // TCommPort(200) opens that device; the XModem test points it at the relay instead.
        qputenv("FLASHWRIGHT_PORTS", (QStringLiteral("200=") + Pair->Program).toUtf8());
    }
    void TearDown() override
    {
        // The pair goes first, so socat ends while Dir, a member destroyed after TearDown, still
        // exists.
        Pair.reset();
        qunsetenv("FLASHWRIGHT_PORTS");
        // Called without an argument, and with the variable unset, this restores the global state
        // for the next test.
        SetPortsIniFile();
        opAbort_Clear();
    }
    // The updater's opening sequence: plain text mode, open, 115200 baud without XON/XOFF.
    static void OpenLikeTheUpdater(TCommPort &port)
    {
        // The mode is set before opening. The DCB is then read back from the open port and only
        // the baud rate and the two XON/XOFF flags are changed, so every other line setting stays
        // as the port opened it.
        port.SetCommProtocollMode(tcCommon);
        port.SetActive(true);
        TDcb dcb = port.GetDCB();
        dcb.BaudRate = 115200;
        dcb.SetfOutX(false);
        dcb.SetfInX(false);
        port.SetDCB(dcb);
    }

    QTemporaryDir Dir;
    std::unique_ptr<LinePair> Pair;
};

// One attempt, no retries.
TSerialPortTiming OneAttempt()
{
    TSerialPortTiming t;
    // A single attempt makes a busy port fail on its first open, without the retry loop.
    t.OpenAttempts = 1;
    t.OpenRetryPause = 10;
    return t;
}

// What stty -a says about the device; empty when it cannot look.
QString SttyAll(const QString &device)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-a"), QStringLiteral("-F"), device});
    // A 5 s time-out and a non-zero exit both give an empty string.
    if (!stty.waitForFinished(5000) || stty.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

} // namespace

TEST_F(SerialPortE2E, SttySeesTheUpdatersLineSettings)
{
    if (!Have("stty"))
        GTEST_SKIP() << "stty is not installed";
    TCommPort port(200);
    OpenLikeTheUpdater(port);
    ASSERT_TRUE(port.Active());
    QProcess stty;
    // stty reads the line settings by the device's path while the port still holds it open.
    stty.start(QStringLiteral("stty"), {QStringLiteral("-a"), QStringLiteral("-F"), Pair->Program});
    ASSERT_TRUE(stty.waitForFinished(5000));
    const QString out = QString::fromLocal8Bit(stty.readAllStandardOutput());
    // When the test is not root, a non-zero exit is taken as the exclusive hold refusing stty's
    // own open, and the test skips. As root, stty gets through, so a failure there fails the test.
    if (stty.exitCode() != 0 && geteuid() != 0)
        GTEST_SKIP() << "the device is held exclusively; only root can look at it";
    ASSERT_EQ(stty.exitCode(), 0) << stty.readAllStandardError().toStdString();
    // Splitting on whitespace and semicolons makes each flag a separate word.
    // QStringList::contains then matches whole words, so "ixon" and "-ixon" are told apart.
    const QStringList words = out.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
    EXPECT_TRUE(out.contains(QStringLiteral("speed 115200 baud"))) << out.toStdString();
    // A leading minus is stty's way of printing a setting as off. The list covers eight data bits,
    // no parity, one stop bit, no software flow control, no canonical input, echo or signals, no
    // output processing or CR translation, and a local line with the receiver on.
    for (const char *w : {"cs8", "-parenb", "-cstopb", "-ixon", "-ixoff", "-icanon", "-echo", "-isig",
                          "-opost", "-icrnl", "-iexten", "clocal", "cread"})
        EXPECT_TRUE(words.contains(QString::fromLatin1(w))) << w << "\n" << out.toStdString();
}

TEST_F(SerialPortE2E, SecondOpenFailsWhileTheFirstHoldsThePort)
{
    TCommPort first(200);
    OpenLikeTheUpdater(first);
    ASSERT_TRUE(first.Active());

    // In this process: the program's own list of held ports refuses at once, as a busy open.
    TCommPort second(200);
    // With a single attempt, the busy error below comes from the first and only open.
    second.Timing = OneAttempt();
    try {
        second.SetActive(true);
        ADD_FAILURE() << "the second port opened";
    } catch (const ECommError &e) {
        // The exception carries the program's code together with the system's side of the failure:
        // errno, the failing call's name and its strerror text, plus the channel and the device
        // path.
        EXPECT_EQ(e.Code(), 4097);
        EXPECT_EQ(e.SysCode(), EBUSY);
        EXPECT_EQ(e.SysCall(), QStringLiteral("open"));
        EXPECT_EQ(e.SysMessage(), QStringLiteral("Device or resource busy"));
        // The message ends with the system's text, then "//", then the program's code.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Device or resource busy//4097"))) << e.what();
        EXPECT_EQ(e.Channel(), second.GetChannelName());
        EXPECT_EQ(e.Device(), Pair->Program);
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.ErrorStatus(), 4097);
    EXPECT_EQ(second.LastSysError().Code, EBUSY);

    // From another process the device itself refuses: root passes TIOCEXCL's check at open()
    // and meets the lock; others meet TIOCEXCL.
    const pid_t child = ::fork();
    // The child opens a bare TSerialDevice instead of a TCommPort, so any refusal comes from the
    // device itself. It reports through its exit status because gtest results in a forked child
    // never reach the parent.
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::unique_ptr<TSerialDevice> other = CreateSerialDevice();
        const TSysError err = other->Open(Pair->Program);
        // Exit status 0 means EBUSY from the expected call, 2 that the open succeeded, and 3 any
        // other error. _exit skips the atexit handlers and static destructors that the child
        // shares with the parent, such as the application object.
        const QString call = geteuid() == 0 ? QStringLiteral("flock") : QStringLiteral("open");
        ::_exit(err.Code == EBUSY && err.CallName() == call ? 0 : err.Ok() ? 2 : 3);
    }
    int status = 0;
    // waitpid blocks until the child ends. WIFEXITED fails the test if the child died by a signal
    // instead of exiting.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process opened the held port";

    // Once the first port is closed, the same object that failed before opens, so a failed open
    // leaves the port reusable.
    first.SetActive(false);
    second.SetActive(true);
    EXPECT_TRUE(second.Active());
}

TEST_F(SerialPortE2E, ClosingPutsTheDevicesOwnSettingsBack)
{
    if (!Have("stty"))
        GTEST_SKIP() << "stty is not installed";
    // The device as another program left it: cooked, echoing, 2400 baud, XON/XOFF.
    QProcess set;
    set.start(QStringLiteral("stty"),
              {QStringLiteral("-F"), Pair->Program, QStringLiteral("2400"), QStringLiteral("icanon"),
               QStringLiteral("echo"), QStringLiteral("ixon"), QStringLiteral("opost")});
    ASSERT_TRUE(set.waitForFinished(5000));
    ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
    // The whole stty output is compared before and after, so any setting not put back fails the
    // test, not only the four flags checked afterwards.
    const QString before = SttyAll(Pair->Program);
    ASSERT_TRUE(before.contains(QStringLiteral("speed 2400 baud"))) << before.toStdString();

    TCommPort port(200);
    OpenLikeTheUpdater(port);
    ASSERT_TRUE(port.Active());
    port.SetActive(false);
    ASSERT_FALSE(port.Active());

    const QString after = SttyAll(Pair->Program);
    EXPECT_EQ(after, before);
    const QStringList words = after.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
    // The four flags are also checked one by one, so a failure names which one was lost.
    for (const char *w : {"icanon", "echo", "ixon", "opost"})
        EXPECT_TRUE(words.contains(QString::fromLatin1(w))) << w << "\n" << after.toStdString();
}

// The parameter is the size of the file to send, in bytes.
class SerialXModemE2E : public SerialPortE2E, public ::testing::WithParamInterface<int> {};

TEST_P(SerialXModemE2E, RxReceivesTheFile)
{
    if (!Have("rx"))
        GTEST_SKIP() << "lrzsz is not installed";
    const int size = GetParam();
    QByteArray data(size, '\0');
    // The generator is seeded with the size, so each case's data is reproducible. The cast keeps
    // the low byte of each 32-bit value.
    std::mt19937 rng(size);
    for (char &c : data)
        c = static_cast<char>(rng());
    const QString input = Dir.filePath(QStringLiteral("image.gbl"));
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // The program's port is the relay's end of the line; rx sits behind the relay.
    RxRelay relay(Dir.path());
    // The relay is local to this test, so it is destroyed after the port and rx, which are
    // declared later.
    ASSERT_TRUE(relay.Ready());
    // This replaces the fixture's mapping, so port 200 now opens the relay's sender link instead
    // of the socat pair.
    qputenv("FLASHWRIGHT_PORTS", (QStringLiteral("200=") + relay.Program).toUtf8());
    TCommPort port(200);
    OpenLikeTheUpdater(port);
    ASSERT_TRUE(port.Active());

    // rx refuses absolute names: it runs in the folder with a relative one. It sends its first
    // "C" once, after the start-up delay, while the sender already waits.
    QProcess rx;
    // exec makes the shell replace itself with rx, so the exit code and standard error read below
    // are rx's own. Its input and output are both the relay's receiver device, quoted in case the
    // path has spaces.
    rx.setWorkingDirectory(Dir.path());
    rx.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              QStringLiteral("exec rx -c --delay-startup 1 received.bin <'%1' >'%1'").arg(relay.PeerDevice)});
    ASSERT_TRUE(rx.waitForStarted(5000));
    // As the expectation below reads it, XModemSend returns true when the transfer failed.
    bool failed = true;
    {
        // The watchdog's scope ends with the send, so it is stopped and joined before the abort
        // flag is checked. A send that returns in time leaves the flag clear.
        Watchdog watchdog(60s);
        failed = XModemSend(input, &port);
    }
    ASSERT_FALSE(opAbort_IsAborted()) << "the receiver never started";
    // rx gets up to 30 s more after the sender returns to finish writing and exit.
    ASSERT_TRUE(rx.waitForFinished(30000));
    const QString log = QString::fromLocal8Bit(rx.readAllStandardError());
    EXPECT_FALSE(failed) << log.toStdString();
    EXPECT_EQ(rx.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Transfer complete"))) << log.toStdString();
    port.SetActive(false);

    QFile out(Dir.filePath(QStringLiteral("received.bin")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    QByteArray expected = data;
    // The receiver's file holds whole 128-byte blocks, the last one padded with zeros. For size
    // 129 that is (128 - 1) % 128 = 127 zeros, giving 256 bytes; sizes 0 and 128 get none.
    expected.append(QByteArray((128 - size % 128) % 128, '\0'));
    const QByteArray received = out.readAll();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// The sizes are an empty file, less than one block, exactly one block, one byte past a block, and
// 100000 bytes, which is 782 blocks with 96 bytes of padding.
INSTANTIATE_TEST_SUITE_P(Sizes, SerialXModemE2E, ::testing::Values(0, 1, 128, 129, 100000));
