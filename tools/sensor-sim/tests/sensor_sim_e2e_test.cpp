// End-to-end checks of the simulated sensor: each test starts the simulator, opens its
// linked pty like a serial port and talks to it; uploads come from lrzsz `sx` or from a
// small XMODEM sender of the test's own.

#include "tools/gbl-make/gbl_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn and posix_spawnp so that the simulator and sx inherit the test's
// environment, including the PATH that posix_spawnp searches for sx.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace fs = std::filesystem;

// The client-mode prompt, 9 bytes. Every client answer ends with it, and tests size their reads by
// its length.
const std::string kPrompt = "\r\nCLIENT>";
// The bootloader menu. It is sent on entering the bootloader, after a line end in bootloader mode
// and after an upload ends; its final "BL > " is what several reads wait for.
const std::string kMenu = "\r\nZR315 Bootloader v1.4.0\r\n1. upload gbl\r\n2. run\r\nBL > ";

// XMODEM control bytes: SOH opens a 128-byte block, EOT ends the transfer, ACK and NAK answer a
// block, and CAN cancels.
constexpr char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// When the file cannot be opened, no bytes are inserted and the result is empty; tests rely on
// this when no image was stored.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on '\n' only, so a '\r' stays in the line. A last line without a newline is kept, and a
// trailing newline adds no empty entry.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The simulator as a child process with its own folder for link, log, state and image.
class Sim {
public:
    // Makes a fresh folder and starts the simulator with its link, log, state and image paths
    // inside it, then waits up to 5 s for the first stdout line that ready() checks. If the pipe
    // or the spawn fails, pid_ stays -1 and ready_line stays empty, so ready() is false.
    explicit Sim(const std::vector<std::string> &extra = {})
    {
        char templ[] = "/tmp/sensor-sim-test-XXXXXX";
        dir = ::mkdtemp(templ);
        link = dir + "/ttySIM";
        log_path = dir + "/sim.log";
        state_path = dir + "/sim.state";
        image_path = dir + "/sim.img";
        // The fixed options come first and the test's extra options are appended, so a repeated
        // value option from the test replaces the fixed one, since the parser keeps the last
        // value.
        std::vector<std::string> args = {SENSOR_SIM_PATH, "--link",   link,          "--log",   log_path,
                                         "--state",       state_path, "--image-out", image_path};
        args.insert(args.end(), extra.begin(), extra.end());
        // posix_spawn wants mutable char pointers; they point into args, which is not changed
        // afterwards, and the list ends with nullptr.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's stdout becomes the pipe's write end, and its copy of the read end is closed.
        // The parent closes its write end after spawning, so a read returns 0 once the child
        // closes stdout or exits, instead of waiting out the deadline.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The first line on stdout tells that the link exists.
        std::string first;
        const auto deadline = Clock::now() + 5s;
        // Each poll waits at most 100 ms, so the 5 s deadline is checked often; a read of 0 or an
        // error stops collecting early.
        while (first.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            first.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // Bytes after the first newline are dropped. Without a newline, find gives npos and
        // everything collected is kept.
        ready_line = first.substr(0, first.find('\n'));
    }

    ~Sim()
    {
        // The process is killed and reaped so that no zombie is left; after finish() has reaped
        // it, pid_ is -1 and only the folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        // The error_code form keeps remove_all from throwing inside the destructor.
        fs::remove_all(dir, ec);
    }

    // True only when the first stdout line is exactly "READY " followed by the link path.
    bool ready() const { return ready_line == "READY " + link; }

    // Exit status after the process ended by itself or after `sig`; -1 when it did not end.
    int finish(int sig = 0, milliseconds timeout = 3000ms)
    {
        // With sig 0 no signal is sent, and the method just waits for the process to end by
        // itself.
        if (pid_ <= 0)
            return -1;
        if (sig)
            ::kill(pid_, sig);
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A signal death is reported as 128 plus the signal number, as shells do: SIGKILL
                // gives 137. pid_ is cleared so that the destructor does not signal a reaped
                // process.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // Reads the whole log file again on every call, so it reflects events written up to that
    // moment.
    std::vector<std::string> log() const { return lines_of(read_file(log_path)); }

    // Counts whole lines that match exactly, so "XMODEM OK 1024 8" does not match "XMODEM OK 1024
    // 80".
    int count_log(const std::string &line) const
    {
        auto lines = log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // Waits until the log holds the line (the simulator writes every event at once).
    bool wait_log(const std::string &line, milliseconds timeout = 3000ms) const
    {
        const auto deadline = Clock::now() + timeout;
        // The do-while checks at least once even with a zero timeout, then polls every 5 ms.
        do {
            if (count_log(line) > 0)
                return true;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return false;
    }

    std::map<std::string, std::string> state() const
    {
        std::map<std::string, std::string> m;
        // Each line splits at its first '=', so values may contain '='. Lines without one are
        // skipped. A missing file gives an empty map, and tests then read "" through operator[].
        for (const auto &line : lines_of(read_file(state_path))) {
            auto eq = line.find('=');
            if (eq != std::string::npos)
                m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }

    std::string dir, link, log_path, state_path, image_path, ready_line;

private:
    // -1 when spawning failed or the process has been reaped.
    pid_t pid_ = -1;
};

// The linked device opened raw, as the program opens its serial port.
class Port {
public:
    explicit Port(const std::string &path)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // lets reads be driven by poll. On failure fd_ stays -1 and ok() is false.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        // Raw mode turns off the line discipline's echo and CR/NL translation, so bytes pass
        // through unchanged in both directions.
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Port()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copies are deleted because the object owns the descriptor; two owners would close it twice.
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    bool ok() const { return fd_ >= 0; }

    // sx shares the open file: it needs blocking reads, the test's own reads poll.
    void set_blocking(bool blocking) const
    {
        // The flag belongs to the open file description, which sx's dup2 copies share, so the
        // change reaches sx as well.
        int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    }
    int fd() const { return fd_; }

    void send(std::string_view bytes)
    {
        // Partial writes are resumed. EAGAIN, EINTR or a zero-byte write waits up to 100 ms for
        // POLLOUT and retries; any other error drops the rest without notice.
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Collects received bytes until `done` says so or the time is up.
    std::string read_until(const std::function<bool(const std::string &)> &done,
                           milliseconds timeout = 3000ms)
    {
        // done is asked before each read, so a predicate already true on empty input returns at
        // once. When time runs out, or a read gives 0 or a hard error, the bytes so far are
        // returned, possibly short, and the tests' comparisons then report a mismatch instead of
        // hanging.
        std::string got;
        const auto deadline = Clock::now() + timeout;
        while (!done(got)) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return got;
    }

    std::string read_ending(const std::string &end, milliseconds timeout = 3000ms)
    {
        // Stops only when the collected text ends with end; if further bytes arrive in the same
        // read, ends_with fails and reading goes on until the timeout.
        return read_until([&](const std::string &s) { return s.ends_with(end); }, timeout);
    }

    std::string read_bytes(std::size_t count, milliseconds timeout = 3000ms)
    {
        // Stops at count bytes or more; one read can deliver more than were asked for.
        return read_until([&](const std::string &s) { return s.size() >= count; }, timeout);
    }

    // Everything that arrives until the line stays quiet for `quiet`.
    std::string drain(milliseconds quiet = 100ms)
    {
        // Each round waits up to quiet for at least one byte, and the first quiet gap ends it, so
        // "" means nothing more was sent.
        std::string all;
        for (;;) {
            std::string more = read_bytes(1, quiet);
            if (more.empty())
                return all;
            all += more;
        }
    }

    // True when the other side closed the line (hang-up) within the time.
    bool wait_hangup(milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            // Polls in 20 ms slices. A hang-up is seen as POLLHUP or POLLERR, or as a read giving
            // end-of-file or EIO; any data byte read meanwhile is discarded.
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
            if (p.revents & (POLLHUP | POLLERR))
                return true;
            char b;
            ssize_t n = ::read(fd_, &b, 1);
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

// XMODEM-CRC framing for the test's own sender.
std::uint16_t crc16(const std::string &data)
{
    // CRC-16 with polynomial 0x1021, initial value 0, most significant bit first, as XMODEM-CRC
    // uses; "123456789" gives 0x31C3.
    std::uint16_t crc = 0;
    for (unsigned char b : data) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string block_data(int seed)
{
    // 128 bytes that depend only on the seed, so expected images can be rebuilt. Byte i is
    // (seed*31 + i*7) & 0xFF: seed 1 gives 31, 38, 45, and so on. Different seeds give different
    // blocks, so a wrongly stored duplicate would show.
    std::string d(128, '\0');
    for (int i = 0; i < 128; ++i)
        d[static_cast<std::size_t>(i)] = static_cast<char>((seed * 31 + i * 7) & 0xFF);
    return d;
}

std::string frame(unsigned char number, const std::string &data)
{
    // A frame is 133 bytes: SOH, the block number, its one's complement, 128 data bytes, then the
    // CRC high byte first. BadComplement later flips byte 2, and BadCrc flips the last byte.
    std::string f;
    f += SOH;
    f += static_cast<char>(number);
    f += static_cast<char>(~number);
    f += data;
    const std::uint16_t crc = crc16(data);
    f += static_cast<char>(crc >> 8);
    f += static_cast<char>(crc & 0xFF);
    return f;
}

// Opens the port of a simulator in its bootloader and asks for an upload; returns once
// the receiver's first 'C' arrived.
bool start_upload(Port &port)
{
    // Fails if anything else arrives before the first 'C', such as the menu again or an echo,
    // because the whole reply must match exactly.
    port.send("1\r");
    std::string got = port.read_ending("C");
    return got == "\r\nbegin upload\r\nC";
}

// Runs lrzsz sx on the port; its exit status, or -1.
int run_sx(const Port &port, const std::string &file)
{
    // sx reads and writes the port through its stdin and stdout, and its stderr is discarded. The
    // port is made blocking before the spawn and non-blocking again afterwards. After 20 s sx is
    // killed. The result is -1 when the spawn failed, when sx died by a signal, or when it was
    // killed.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, port.fd(), 0);
    posix_spawn_file_actions_adddup2(&fa, port.fd(), 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"sx", "-q", file};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    port.set_blocking(true);
    int rc = posix_spawnp(&pid, "sx", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int result = -1;
    if (rc == 0) {
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    port.set_blocking(false);
    return result;
}

// Tests that need sx skip themselves when this shell lookup fails.
bool have_sx() { return std::system("command -v sx >/dev/null 2>&1") == 0; }

// ---------------------------------------------------------------------------------------
// Command line and bootloader menu

struct Exchange {
    // Bytes written to the port as they stand.
    std::string send;
    // The exact reply; its length is also how many bytes are read for it.
    std::string reply;
};

TEST(SensorSimDialogue, AnswersCommandsKeepsStateAndWritesItAtTheEnd)
{
    Sim sim({"--serial", "25120001", "--id", "Start-1"});
    ASSERT_TRUE(sim.ready()) << sim.ready_line;
    Port port(sim.link);
    ASSERT_TRUE(port.ok());

    // The 16-character value fits while the 17-character one is refused, though both hold
    // multi-byte UTF-8 characters, so the limit is checked in characters rather than bytes.
    const std::string id16 = "Grüße €-Ωmega 12";  // 16 characters, non-ASCII
    const std::string id17 = "Grüße €-Ωmega 123"; // 17 characters
    const Exchange dialogue[] = {
        {"\r", kPrompt},
        {"get-serialnumber\r", "25120001" + kPrompt},
        {"set-serialnumber \"25129999\"\r", kPrompt},
        {"get-serialnumber\r", "25129999" + kPrompt},
        {"set-serialnumber \"2512\"\r", "ERROR invalid serial number" + kPrompt},
        {"set-serialnumber 25120005\r", "ERROR invalid serial number" + kPrompt},
        {"get-serialnumber\r\n", "25129999" + kPrompt}, // CR LF is one line end
        {"get-identificationnumber\r", "Start-1" + kPrompt},
        {"set-identificationnumber \"" + id16 + "\"\r", kPrompt},
        {"get-identificationnumber\r", id16 + kPrompt},
        {"set-identificationnumber \"" + id17 + "\"\r", "ERROR invalid identification number" + kPrompt},
        {"set-identificationnumber \"\xff\xfe\"\r", "ERROR invalid identification number" + kPrompt},
        {"get-identificationnumber\r", id16 + kPrompt},
        {"status\r", "ERROR unknown command" + kPrompt},
        {"enter-bootloader\r", kMenu},
        {"\r", kMenu},
        {"enter-bootloader\r", kMenu}, // already there: the menu again
        {"2", "\r\nZR315 application started\r\nCLIENT>"},
        {"get-serialnumber\r", "25129999" + kPrompt},
    };
    for (const auto &step : dialogue) {
        port.send(step.send);
        // Reading exactly the reply's length leaves any extra bytes for the drain below, which
        // must find none.
        EXPECT_EQ(port.read_bytes(step.reply.size()), step.reply) << "after " << step.send;
    }
    EXPECT_EQ(port.drain(), "");

    // Four get-serialnumber lines were sent; the one ending in CR LF is logged once, like the
    // others.
    EXPECT_EQ(sim.count_log("RX get-serialnumber"), 4);
    EXPECT_EQ(sim.count_log("SET serial 25129999"), 1);
    EXPECT_EQ(sim.count_log("SET id " + id16), 1);
    // The rejected non-UTF-8 write is logged with its raw bytes as received.
    EXPECT_EQ(sim.count_log("RX set-identificationnumber \"\xff\xfe\""), 1);
    EXPECT_EQ(sim.count_log("MODE bootloader"), 1);
    EXPECT_EQ(sim.count_log("RX 2"), 1);

    // SIGTERM must end the simulator with status 0, and the state file is read only after it has
    // ended.
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    auto st = sim.state();
    EXPECT_EQ(st["serial"], "25129999");
    EXPECT_EQ(st["id"], id16);
    EXPECT_EQ(st["mode"], "client");
    EXPECT_EQ(st["image_status"], "none");
    EXPECT_TRUE(sim.wait_log("EXIT signal 15"));
    // symlink_status looks at the link itself, so even a dangling link would count as left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link))) << "link left behind";
}

TEST(SensorSimDialogue, PortOpenedAndClosedRepeatedlyKeepsDeviceAndState)
{
    Sim sim;
    ASSERT_TRUE(sim.ready());
    {
        Port port(sim.link);
        // The first opener takes exclusive use, as the program does; later opens must still
        // succeed, which the rounds below check.
        ASSERT_EQ(::ioctl(port.fd(), TIOCEXCL), 0); // as the program opens its port
        port.send("set-serialnumber \"24010042\"\r");
        ASSERT_EQ(port.read_bytes(kPrompt.size()), kPrompt);
    }
    // Reopening only after the close is logged makes sure the rounds test a port that was closed
    // and opened again.
    ASSERT_TRUE(sim.wait_log("PORT CLOSED"));
    for (int round = 0; round < 3; ++round) {
        Port port(sim.link);
        ASSERT_TRUE(port.ok());
        int exclusive = -1;
        ASSERT_EQ(::ioctl(port.fd(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "exclusive use outlived the closing";
        port.send("get-serialnumber\r");
        EXPECT_EQ(port.read_bytes(8 + kPrompt.size()), "24010042" + kPrompt) << "round " << round;
    }
    // Closed while the device answers: the answer is lost, the device stays.
    {
        Port port(sim.link);
        port.send("enter-bootloader\r");
    }
    ASSERT_TRUE(sim.wait_log("MODE bootloader"));
    // The whole menu answer is logged as lost, because nobody held the port open when it was sent.
    ASSERT_TRUE(sim.wait_log("TX LOST " + std::to_string(kMenu.size())));
    Port port(sim.link);
    EXPECT_EQ(port.drain(), "");
    port.send("\r");
    EXPECT_EQ(port.read_bytes(kMenu.size()), kMenu);
    // Six opens: the first, three rounds, the one closed during the answer, and this last one.
    EXPECT_EQ(sim.count_log("PORT OPEN"), 6);
    EXPECT_EQ(sim.finish(SIGINT), 0);
    EXPECT_EQ(sim.state()["mode"], "bootloader");
    EXPECT_EQ(sim.state()["serial"], "24010042");
}

TEST(SensorSimDialogue, StartsInBootloaderWhenAsked)
{
    Sim sim({"--start-in-bootloader"});
    ASSERT_TRUE(sim.ready());
    Port port(sim.link);
    port.send("\r");
    EXPECT_EQ(port.read_bytes(kMenu.size()), kMenu);
    EXPECT_EQ(sim.count_log("MODE bootloader"), 1);
}

TEST(SensorSimDialogue, StartsAskingForAnUploadUntilTwoCancelBytes)
{
    // A 50 ms interval makes three requests arrive within the default 3 s read.
    Sim sim({"--start-in-upload", "--c-interval-ms", "50"});
    ASSERT_TRUE(sim.ready());
    Port port(sim.link);
    // Only requests: a line end or a menu key is no first block.
    port.send("\r1\r");
    std::string asked =
        port.read_until([](const std::string &s) { return std::count(s.begin(), s.end(), 'C') >= 3; });
    // The upload's first words go out when the port happened to be open already.
    const std::string begins = "\r\nbegin upload\r\n";
    if (asked.starts_with(begins))
        asked.erase(0, begins.size());
    EXPECT_GE(asked.size(), 3u);
    EXPECT_EQ(asked.find_first_not_of('C'), std::string::npos) << asked;
    // Two CAN bytes in a row cancel the upload and bring back the menu.
    port.send("\x18\x18");
    EXPECT_TRUE(port.read_ending(kMenu).ends_with("\r\nSerial upload aborted\r\n" + kMenu));
    EXPECT_TRUE(sim.wait_log("XMODEM FAIL cancelled by sender"));
    // The upload that was begun never completed: there is no image to run.
    port.send("2");
    EXPECT_EQ(port.read_ending(kMenu), "\r\nERROR image not started: the transfer failed\r\n" + kMenu);
}

TEST(SensorSimDialogue, UploadFaultsBeforeTheFirstRequest)
{
    {
        Sim sim({"--start-in-bootloader", "--no-start-request", "--c-interval-ms", "20"});
        ASSERT_TRUE(sim.ready());
        Port port(sim.link);
        port.send("1");
        EXPECT_EQ(port.read_ending("begin upload\r\n"), "\r\nbegin upload\r\n");
        // With a 20 ms interval, any request would have arrived within the 300 ms of quiet.
        EXPECT_EQ(port.drain(300ms), ""); // never a "C"
    }
    {
        Sim sim({"--start-in-bootloader", "--hangup-at-upload"});
        ASSERT_TRUE(sim.ready());
        Port port(sim.link);
        port.send("1");
        EXPECT_TRUE(sim.wait_log("HANGUP"));
        EXPECT_EQ(sim.count_log("XMODEM START"), 0);
    }
}

TEST(SensorSimDialogue, RejectsBadOptions)
{
    // Each case must end with exit status 2: an invalid list item, an unknown scope, "--baud" with
    // no value, and an unknown option.
    for (const char *bad : {"--nak-blocks 3,x", "--fault-scope nothing", "--baud", "--unknown"}) {
        std::string cmd = std::string(SENSOR_SIM_PATH) + " " + bad + " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}

// ---------------------------------------------------------------------------------------
// Faults on the command line

struct AnswerFault {
    // Used as the test's name and by PrintTo.
    const char *name;
    std::vector<std::string> args;
    std::string send;
    std::string reply;
    // Measured from just before sending until the whole reply has been read.
    milliseconds not_before; // the whole reply must not arrive earlier
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const AnswerFault &f, std::ostream *os) { *os << f.name; }

class SensorSimAnswerFault : public ::testing::TestWithParam<AnswerFault> {};

TEST_P(SensorSimAnswerFault, ChangesTheAnswerAsAsked)
{
    const AnswerFault &f = GetParam();
    Sim sim(f.args);
    ASSERT_TRUE(sim.ready());
    Port port(sim.link);
    const auto start = Clock::now();
    port.send(f.send);
    EXPECT_EQ(port.read_bytes(f.reply.size()), f.reply);
    EXPECT_GE(Clock::now() - start, f.not_before);
    EXPECT_EQ(port.drain(), "");
}

// The reply as the byte faults change it: every n-th byte flipped in bit 0, or left out.
std::string corrupt_every(std::string s, std::size_t n)
{
    // Flips the n-th, 2n-th and later bytes, counting from 1. With n = 3 on "25120001\r\nCLIENT>",
    // index 2 changes '1' to '0', index 5 changes '0' to '1', and index 8 changes '\r' to 0x0C.
    for (std::size_t i = n - 1; i < s.size(); i += n)
        s[i] = static_cast<char>(s[i] ^ 0x01);
    return s;
}

std::string drop_every(const std::string &s, std::size_t n)
{
    // Keeps a byte unless its position, counted from 1, is a multiple of n: n = 4 drops indexes 3,
    // 7, 11 and 15.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((i + 1) % n != 0)
            out += s[i];
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SensorSimAnswerFault,
    ::testing::Values(
        AnswerFault{"NoBootloader",
                    {"--no-bootloader"},
                    "enter-bootloader\r",
                    "ERROR bootloader not available" + kPrompt,
                    0ms},
        AnswerFault{"Echo", {"--echo"}, "get-serialnumber\r", "get-serialnumber\r\n25120001" + kPrompt, 0ms},
        AnswerFault{"CorruptEveryByte",
                    {"--corrupt-every", "1"},
                    "\r",
                    "\x0c\x0b"
                    "BMHDOU?",
                    0ms},
        AnswerFault{"CorruptEveryThird",
                    {"--corrupt-every", "3"},
                    "get-serialnumber\r",
                    corrupt_every("25120001" + kPrompt, 3),
                    0ms},
        AnswerFault{"DropEverySecond", {"--drop-every", "2"}, "\r", "\rCIN>", 0ms},
        AnswerFault{"DropEveryFourth",
                    {"--drop-every", "4", "--fault-scope", "all"},
                    "get-serialnumber\r",
                    drop_every("25120001" + kPrompt, 4),
                    0ms},
        AnswerFault{"XModemScopeLeavesTextAlone",
                    {"--fault-scope", "xmodem", "--corrupt-every", "1"},
                    "\r",
                    kPrompt,
                    0ms},
        AnswerFault{"AnswerDelay", {"--answer-delay-ms", "300"}, "\r", kPrompt, 280ms},
        // 9 bytes at 300 baud take 300 ms.
        AnswerFault{"BaudPacing", {"--baud", "300"}, "\r", kPrompt, 280ms}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// XMODEM receiver against lrzsz sx

class SensorSimSx : public ::testing::TestWithParam<std::size_t> {};

// The file is sent by sx after "1\r" opens the upload. The logged totals are whole 128-byte
// blocks: 129 bytes give "XMODEM OK 256 2", and 0 bytes give 0 blocks and an empty image.
TEST_P(SensorSimSx, StoresTheImageSentBySx)
{
    if (!have_sx())
        GTEST_SKIP() << "lrzsz sx is not installed";
    const std::size_t size = GetParam();
    // Raw bytes: the bootloader's image check is off, so that "2" runs them.
    Sim sim({"--start-in-bootloader", "--no-image-check"});
    ASSERT_TRUE(sim.ready());
    const std::string file = sim.dir + "/firmware.gbl";
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));

    Port port(sim.link);
    port.send("1\r");
    ASSERT_EQ(run_sx(port, file), 0);
    ASSERT_TRUE(sim.wait_log("XMODEM OK " + std::to_string((size + 127) / 128 * 128) + " " +
                             std::to_string((size + 127) / 128)));

    port.send("2");
    EXPECT_TRUE(port.read_ending("application started\r\nCLIENT>").ends_with("CLIENT>"));
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    // sx pads the last block with SUB (0x1A); the image keeps the padding. (The image file is
    // complete once the simulator has ended: "XMODEM OK" is logged before it is stored.)
    std::string expected = content;
    expected.resize((size + 127) / 128 * 128, '\x1a');
    EXPECT_EQ(read_file(sim.image_path), expected);
    auto st = sim.state();
    EXPECT_EQ(st["image_status"], "ok");
    EXPECT_EQ(st["image_bytes"], std::to_string(expected.size()));
    EXPECT_EQ(st["transfers_ok"], "1");
    EXPECT_EQ(st["mode"], "client");
}

// 40000 bytes are 313 blocks: the block number wraps from 255 to 0.
INSTANTIATE_TEST_SUITE_P(Sizes, SensorSimSx, ::testing::Values(0, 1, 128, 129, 40000));

TEST(SensorSimSxFaults, ForcedNaksAreLoggedAndRecovered)
{
    if (!have_sx())
        GTEST_SKIP() << "lrzsz sx is not installed";
    // "3,3,7" makes the receiver NAK block 3 twice and block 7 once; sx resends each time.
    Sim sim({"--start-in-bootloader", "--nak-blocks", "3,3,7", "--no-image-check"});
    ASSERT_TRUE(sim.ready());
    const std::string file = sim.dir + "/firmware.gbl";
    std::string content(1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    std::ofstream(file, std::ios::binary) << content;

    Port port(sim.link);
    port.send("1\r");
    ASSERT_EQ(run_sx(port, file), 0);
    ASSERT_TRUE(sim.wait_log("XMODEM OK 1024 8"));
    const std::vector<std::string> expected_log = {
        "MODE bootloader",     "PORT OPEN",           "RX 1",
        "XMODEM START",        "XMODEM NAK 3 forced", "XMODEM NAK 3 forced",
        "XMODEM NAK 7 forced", "XMODEM OK 1024 8"};
    // The whole log is compared, so any event beyond the forced NAKs fails the test.
    EXPECT_EQ(sim.log(), expected_log);
    // The image file is complete once the simulator has ended ("XMODEM OK" comes first).
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    std::string expected = content;
    expected.resize(1024, '\x1a');
    EXPECT_EQ(read_file(sim.image_path), expected);
}

TEST(SensorSimSxPacing, ReceivedBytesArriveAtTheLineRate)
{
    if (!have_sx())
        GTEST_SKIP() << "lrzsz sx is not installed";
    constexpr unsigned kBaud = 19200;
    Sim sim({"--start-in-bootloader", "--baud", std::to_string(kBaud)});
    ASSERT_TRUE(sim.ready());
    const std::string file = sim.dir + "/firmware.gbl";
    // 1000 bytes fill 8 blocks of 128, the last one padded.
    std::ofstream(file, std::ios::binary) << std::string(1000, 'x'); // 8 blocks

    Port port(sim.link);
    port.send("1\r");
    ASSERT_EQ(run_sx(port, file), 0);
    ASSERT_TRUE(sim.wait_log("XMODEM OK 1024 8"));

    // The simulator's account of the line: bytes from the first SOH to the EOT and the time
    // they took. Each byte reached it one character time after the one before, so the time
    // is at least (bytes - 1) character times of its own schedule.
    std::string line;
    for (const auto &l : sim.log())
        if (l.rfind("XMODEM LINE ", 0) == 0)
            line = l;
    ASSERT_FALSE(line.empty()) << "no XMODEM LINE event";
    unsigned long long bytes = 0, us = 0;
    unsigned baud = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "XMODEM LINE %llu bytes %llu us at %u baud", &bytes, &us, &baud), 3)
        << line;
    EXPECT_EQ(baud, kBaud);
    // 8 frames of 133 bytes plus the EOT give at least 1065 bytes.
    EXPECT_GE(bytes, 8u * 133u + 1u) << line; // every block once at least, and the EOT
    // At 10 bits per byte and 19200 baud, 1065 bytes need at least 1064 * 10,000,000 / 19200 =
    // 554,166 µs.
    EXPECT_GE(us, (bytes - 1) * 10'000'000ull / kBaud) << line;
}

// ---------------------------------------------------------------------------------------
// XMODEM receiver against the test's own sender: every check of a frame

enum class Send { Good, BadCrc, BadComplement, Short, Eot, CanCan, SingleCan, Silence };

struct Step {
    // What the sender does in this step; Eot, CanCan, SingleCan and Silence ignore the number and
    // the seed.
    Send what;
    unsigned char number; // block number on the line
    int seed;             // data of the block
    // Empty when nothing may arrive, as when the fault scope drops the ACK.
    std::string answer;   // bytes expected back before the next step
};

struct ReceiverCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    // Each line need only appear somewhere in the log, not in this order.
    std::vector<std::string> log_lines; // must all be in the log
    // Compared with the image file after the simulator has ended.
    std::string image;                  // stored image afterwards
};

void PrintTo(const ReceiverCase &c, std::ostream *os) { *os << c.name; }

class SensorSimReceiver : public ::testing::TestWithParam<ReceiverCase> {};

TEST_P(SensorSimReceiver, AnswersEveryFrame)
{
    const ReceiverCase &c = GetParam();
    // The case's own arguments are appended, so a case such as the timeout one replaces
    // --rx-timeout-ms.
    std::vector<std::string> args = {"--start-in-bootloader", "--c-interval-ms", "500", "--rx-timeout-ms",
                                     "200"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Sim sim(args);
    ASSERT_TRUE(sim.ready());
    Port port(sim.link);
    ASSERT_TRUE(start_upload(port));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step &s = c.steps[i];
        std::string f = frame(s.number, block_data(s.seed));
        switch (s.what) {
        case Send::Good:
            port.send(f);
            break;
        case Send::BadCrc:
            f[f.size() - 1] ^= 0x01;
            port.send(f);
            break;
        case Send::BadComplement:
            f[2] ^= 0x10;
            port.send(f);
            break;
        case Send::Short:
            // Only 60 of the 133 frame bytes are sent; the rest never comes.
            port.send(f.substr(0, 60));
            break;
        case Send::Eot:
            port.send(std::string(1, EOT));
            break;
        case Send::CanCan:
            port.send(std::string(2, CAN));
            break;
        case Send::SingleCan:
            port.send(std::string(1, CAN));
            break;
        // Nothing is sent; the step only waits for whatever the receiver answers on its own.
        case Send::Silence:
            break;
        }
        // The 3 s read outlasts the receiver's timeouts, so answers given after a timeout still
        // arrive in time.
        EXPECT_EQ(port.read_bytes(s.answer.size()), s.answer) << "step " << i;
    }
    for (const auto &line : c.log_lines)
        EXPECT_TRUE(sim.wait_log(line)) << line;
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    // After a failed transfer the image holds the blocks accepted before the failure.
    EXPECT_EQ(read_file(sim.image_path), c.image);
}

const std::string kAck(1, ACK), kNak(1, NAK), kCanCan(2, CAN);
const std::string kAborted = "\r\nSerial upload aborted\r\n" + kMenu;
const std::string kComplete = "\r\nSerial upload complete\r\n" + kMenu;

INSTANTIATE_TEST_SUITE_P(
    Frames, SensorSimReceiver,
    ::testing::Values(ReceiverCase{"ChecksCrcComplementAndLengthAndReAcksDuplicates",
                                   {},
                                   {{Send::BadCrc, 1, 1, kNak},
                                    {Send::BadComplement, 1, 1, kNak},
                                    {Send::Short, 1, 1, kNak},
                                    {Send::Good, 1, 1, kAck},
                                    {Send::Good, 1, 1, kAck}, // duplicate: acknowledged, not stored
                                    {Send::Good, 2, 2, kAck},
                                    {Send::Eot, 0, 0, kAck + kComplete}},
                                   {"XMODEM NAK 1 crc", "XMODEM NAK 1 complement", "XMODEM NAK 1 short",
                                    "XMODEM DUP 1 block 1", "XMODEM OK 256 2"},
                                   block_data(1) + block_data(2)},
                      ReceiverCase{"OutOfSequenceCancels",
                                   {},
                                   {{Send::Good, 1, 1, kAck}, {Send::Good, 3, 3, kCanCan + kAborted}},
                                   {"XMODEM FAIL sequence: got block 3, expected 2"},
                                   block_data(1)},
                      ReceiverCase{"TwoCanBytesCancel",
                                   {},
                                   {{Send::Good, 1, 1, kAck}, {Send::CanCan, 0, 0, kAborted}},
                                   {"XMODEM FAIL cancelled by sender"},
                                   block_data(1)},
                      ReceiverCase{"SingleCanFollowedBySilenceCancels",
                                   {},
                                   {{Send::SingleCan, 0, 0, kAborted}},
                                   {"XMODEM FAIL cancelled by sender"},
                                   ""},
                      ReceiverCase{"SilenceAfterABlockTimesOut",
                                   {"--rx-timeout-ms", "20"},
                                   {{Send::Good, 1, 1, kAck},
                                    {Send::Silence, 0, 0, std::string(9, NAK) + kCanCan + kAborted}},
                                   {"XMODEM NAK 2 timeout", "XMODEM FAIL timeout"},
                                   block_data(1)},
                      ReceiverCase{"ForcedNakAgain",
                                   {"--nak-blocks", "2"},
                                   {{Send::Good, 1, 1, kAck},
                                    {Send::Good, 2, 2, kNak},
                                    {Send::Good, 2, 2, kAck},
                                    {Send::Eot, 0, 0, kAck + kComplete}},
                                   {"XMODEM NAK 2 forced", "XMODEM OK 256 2"},
                                   block_data(1) + block_data(2)},
                      ReceiverCase{"XModemScopeCorruptsTheHandshake",
                                   {"--fault-scope", "xmodem", "--corrupt-every", "2"},
                                   {{Send::Good, 1, 1, std::string(1, ACK ^ 1)}, {Send::Good, 2, 2, kAck}},
                                   {"XMODEM START"},
                                   block_data(1) + block_data(2)},
                      ReceiverCase{"DroppedAckLeadsToDuplicate",
                                   {"--fault-scope", "xmodem", "--drop-every", "2"},
                                   {{Send::Good, 1, 1, ""}, {Send::Good, 1, 1, kAck}},
                                   {"XMODEM DUP 1 block 1"},
                                   block_data(1)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SensorSimReceiverTiming, GivesUpWithoutSenderAndDelaysAcks)
{
    {
        Sim sim({"--start-in-bootloader", "--c-interval-ms", "50", "--start-timeout-ms", "300"});
        ASSERT_TRUE(sim.ready());
        Port port(sim.link);
        port.send("1");
        std::string got = port.read_ending(kAborted);
        EXPECT_TRUE(got.ends_with(kAborted));
        // With requests every 50 ms and a 300 ms start timeout, at least two 'C' bytes come before
        // the transfer gives up.
        EXPECT_GE(std::count(got.begin(), got.end(), 'C'), 2);
        EXPECT_EQ(sim.count_log("XMODEM FAIL no sender"), 1);
        EXPECT_EQ(sim.finish(SIGTERM), 0);
        EXPECT_EQ(sim.state()["image_status"], "failed");
    }
    {
        Sim sim({"--start-in-bootloader", "--ack-delay-ms", "300"});
        ASSERT_TRUE(sim.ready());
        Port port(sim.link);
        ASSERT_TRUE(start_upload(port));
        const auto start = Clock::now();
        port.send(frame(1, block_data(1)));
        EXPECT_EQ(port.read_bytes(1), kAck);
        // The ACK must not come before the 300 ms delay, less a 20 ms margin.
        EXPECT_GE(Clock::now() - start, 280ms);
    }
}

TEST(SensorSimHangup, ClosesTheLineInTheMiddleOfATransfer)
{
    // Receiving block 2 closes the line without answering it; both blocks are kept in the image.
    Sim sim({"--start-in-bootloader", "--hangup-after-block", "2"});
    ASSERT_TRUE(sim.ready());
    Port port(sim.link);
    ASSERT_TRUE(start_upload(port));
    port.send(frame(1, block_data(1)));
    ASSERT_EQ(port.read_bytes(1), kAck);
    port.send(frame(2, block_data(2)));
    EXPECT_TRUE(port.wait_hangup(3000ms));
    // finish() sends no signal here: the simulator must end by itself with status 0 after the
    // hang-up.
    EXPECT_EQ(sim.finish(), 0); // ends by itself
    EXPECT_EQ(sim.count_log("XMODEM FAIL hangup after block 2"), 1);
    EXPECT_EQ(sim.count_log("HANGUP"), 1);
    auto st = sim.state();
    EXPECT_EQ(st["image_status"], "failed");
    EXPECT_EQ(st["image_blocks"], "2");
    EXPECT_EQ(read_file(sim.image_path), block_data(1) + block_data(2));
}

// ---------------------------------------------------------------------------------------
// The bootloader's check of the received image before "2" runs it

// Sends bytes as XMODEM blocks padded with `pad`, then EOT; true when all were acknowledged.
bool send_image(Port &port, const std::string &image, char pad)
{
    // Pads the bytes to whole blocks with pad. Block numbers start at 1 and wrap through the
    // unsigned char cast. Sending stops at the first answer that is not a lone ACK, and after the
    // EOT the method waits for the menu's "BL > ".
    std::string padded = image;
    padded.resize((image.size() + 127) / 128 * 128, pad);
    for (std::size_t at = 0; at < padded.size(); at += 128) {
        port.send(frame(static_cast<unsigned char>(at / 128 + 1), padded.substr(at, 128)));
        if (port.read_bytes(1) != kAck)
            return false;
    }
    port.send(std::string(1, EOT));
    return port.read_ending("BL > ").ends_with("BL > ");
}

TEST(SensorSimImageCheck, RunsOnlyASoundContainer)
{
    gblmake::ImageSpec want;
    want.program_bytes = 1000;
    // A container holding 1000 program bytes. The other inputs are made from it: one bit flipped,
    // cut to 700 bytes, or 200 zero bytes appended.
    const std::string good = gblmake::image(want);
    std::string flipped = good;
    flipped[300] ^= 0x04;
    const std::string cut = good.substr(0, 700);
    auto hex = [](std::uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", v);
        return std::string(buf);
    };
    // The CRC over everything but the last 4 bytes of the good container; the simulator reports it
    // as the stored value.
    const std::string stored = hex(gblmake::crc32(good.substr(0, good.size() - 4)));
    const std::string flipped_crc =
        "crc " + stored + " but the bytes give " + hex(gblmake::crc32(flipped.substr(0, flipped.size() - 4)));
    const std::string trailing = good + std::string(200, '\0');
    // The bytes after the end tag are the appended 200 zeros plus the padding up to the next
    // 128-byte boundary, since the padding is stored too.
    const std::string trailing_fault =
        std::to_string((trailing.size() + 127) / 128 * 128 - good.size()) + " bytes after the end tag";
    const std::string started = "\r\nZR315 application started\r\nCLIENT>";
    const std::string refused = "\r\nERROR image not started: ";
    const struct {
        const char *name;
        std::string image;
        char pad;
        std::vector<std::string> options;
        std::string log; // the IMAGE line, empty: none
        std::string run; // the answer to "2"
        std::string check;
    } cases[] = {
        {"sound, padded with 0x00", good, '\0', {}, "IMAGE OK 4 tags, crc " + stored, started, "ok"},
        {"sound, padded with SUB", good, '\x1a', {}, "IMAGE OK 4 tags, crc " + stored, started, "ok"},
        {"a flipped bit",
         flipped,
         '\0',
         {},
         "IMAGE BAD " + flipped_crc,
         refused + flipped_crc + "\r\n" + kMenu,
         "bad"},
        {"cut short",
         cut,
         '\0',
         {},
         "IMAGE BAD tag 3 at byte 52 runs past the end",
         refused + "tag 3 at byte 52 runs past the end\r\n" + kMenu,
         "bad"},
        {"raw bytes",
         block_data(1) + block_data(2),
         '\0',
         {},
         "IMAGE BAD no GBL header tag",
         refused + "no GBL header tag\r\n" + kMenu,
         "bad"},
        {"bytes after the end tag",
         trailing,
         '\0',
         {},
         "IMAGE BAD " + trailing_fault,
         refused + trailing_fault + "\r\n" + kMenu,
         "bad"},
        {"raw bytes, check off", block_data(1), '\0', {"--no-image-check"}, "", started, "off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--start-in-bootloader"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Sim sim(args);
        ASSERT_TRUE(sim.ready());
        Port port(sim.link);
        ASSERT_TRUE(start_upload(port));
        ASSERT_TRUE(send_image(port, c.image, c.pad));
        port.send("2");
        // A refused image leaves the bootloader, so the read waits for its prompt; otherwise the
        // application's prompt ends the answer.
        EXPECT_EQ(port.read_ending(c.check == "bad" ? "BL > " : "CLIENT>"), c.run);
        // Counts log lines that begin with prefix, for events whose text varies.
        auto starting = [&](const std::string &prefix) {
            const auto lines = sim.log();
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.starts_with(prefix); });
        };
        if (!c.log.empty()) {
            EXPECT_TRUE(sim.wait_log(c.log)) << c.log;
        } else {
            EXPECT_EQ(starting("IMAGE "), 0);
        }
        // A refusal is logged once for each bad image and never otherwise.
        EXPECT_EQ(starting("RUN REFUSED "), c.check == "bad" ? 1 : 0);
        EXPECT_EQ(sim.finish(SIGTERM), 0);
        auto st = sim.state();
        EXPECT_EQ(st["image_check"], c.check);
        EXPECT_EQ(st["mode"], c.check == "bad" ? "bootloader" : "client");
    }
}

// The state and image files are replaced through a new file of a name nobody can know
// beforehand: a link planted at the names an earlier version wrote through, or at the file
// itself, is never followed (the simulator may run as root), and no temporary file is left.
TEST(SensorSimFiles, PlantedLinksAreNeverFollowed)
{
    Sim sim;
    ASSERT_TRUE(sim.ready());
    const std::string victim = sim.dir + "/victim";
    {
        std::ofstream(victim) << "keep";
    }
    // Links to victim are planted at both .tmp names and at the image path itself before anything
    // is written.
    for (const std::string &planted : {sim.state_path + ".tmp", sim.image_path + ".tmp", sim.image_path})
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0) << planted;
    {
        Port port(sim.link);
        port.send("set-serialnumber \"24010042\"\r");
        ASSERT_EQ(port.read_bytes(kPrompt.size()), kPrompt);
    }
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    // victim keeps its content, so no write reached it through any planted link.
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_EQ(sim.state()["serial"], "24010042");
    EXPECT_FALSE(fs::is_symlink(sim.image_path)) << "the image file is a file of its own again";
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(sim.dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The planted .tmp links are still there, and no other file appears besides the log, state,
    // image and victim.
    EXPECT_EQ(left, (std::vector<std::string>{"sim.img", "sim.img.tmp", "sim.log", "sim.state", "sim.state.tmp",
                                              "victim"}));
}

} // namespace
