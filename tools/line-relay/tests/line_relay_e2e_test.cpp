// The line relay between real pseudo-terminals: bytes pass both ways, the sender is held back
// until the receiver has flushed after an answer, and the XMODEM landmarks are timestamped.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so the relay runs with the test's own environment.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// mkdtemp replaces the XXXXXX in place and creates the directory, so name must be a writable
// array; on failure this returns an empty string, which SetUp asserts against.
std::string TempDir()
{
    char name[] = "/tmp/line-relay-test.XXXXXX";
    const char *dir = ::mkdtemp(name);
    return dir ? dir : "";
}

// The relay as a child process; stopped with SIGTERM.
class Relay {
public:
    // argv[0] is the relay path, followed by the options and a null terminator; argv points into
    // args, which lives until the spawn returns. Ok only says the spawn worked, not that the relay
    // accepted its options.
    explicit Relay(const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {LINE_RELAY_PATH};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Ok = ::posix_spawn(&Pid, LINE_RELAY_PATH, nullptr, nullptr, argv.data(), environ) == 0;
    }
    // Only a spawned, not yet reaped relay is signalled and then reaped; tests that reap it
    // themselves clear Ok first.
    ~Relay()
    {
        if (Ok) {
            ::kill(Pid, SIGTERM);
            int status = 0;
            ::waitpid(Pid, &status, 0);
        }
    }
    bool Ok = false;
    pid_t Pid = -1;
};

// Retries every 20 ms for up to 250 tries (5 s), because the relay creates the links some time
// after it starts. Raw mode lets bytes such as 0x04 or '\r' pass unchanged and without line
// buffering, and O_NONBLOCK lets ReadBytes poll.
int OpenRaw(const std::string &path)
{
    for (int i = 0; i < 250; ++i) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
            return fd;
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// Reads until want bytes arrived or 5 s passed.
std::string ReadBytes(int fd, std::size_t want)
{
    // A short result is returned as it is, so the EXPECT_EQ below shows what did arrive.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, std::size_t(n));
        }
    }
    return got;
}

// With the descriptor non-blocking, a full queue or a partial write fails this assertion instead
// of waiting.
void WriteBytes(int fd, const std::string &data)
{
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
}

// SetUp only builds paths in a fresh directory; the relay started in each test creates the links
// at Sender and Receiver, so Connect must come after the Relay.
class LineRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = TempDir();
        ASSERT_FALSE(Dir.empty());
        Sender = Dir + "/ttySender";
        Receiver = Dir + "/ttyReceiver";
        Events = Dir + "/events";
    }
    void TearDown() override
    {
        for (int fd : {SenderFd, ReceiverFd})
            if (fd >= 0)
                ::close(fd);
        ::unlink(Events.c_str());
        ::rmdir(Dir.c_str());
    }
    void Connect()
    {
        SenderFd = OpenRaw(Sender);
        ReceiverFd = OpenRaw(Receiver);
        ASSERT_GE(SenderFd, 0);
        ASSERT_GE(ReceiverFd, 0);
    }
    std::string Dir, Sender, Receiver, Events;
    int SenderFd = -1;
    int ReceiverFd = -1;
};

// One 133-byte XMODEM frame: SOH, the block number, its complement, 128 fill bytes and two fixed
// trailer bytes.
std::string Frame(unsigned char block, unsigned char fill)
{
    std::string f;
    f += char(0x01);
    f += char(block);
    f += char(~block);
    f += std::string(128, char(fill));
    f += "\x12\x34";
    return f;
}

TEST_F(LineRelay, HoldsTheSenderUntilTheReceiverHasFlushedAfterItsAnswer)
{
    // The 5000 ms hold is far longer than the 200 ms before the flush, so the outcome does not
    // depend on the hold running out first.
    Relay relay({"--sender-link", Sender, "--receiver-link", Receiver, "--hold-ms", "5000"});
    ASSERT_TRUE(relay.Ok);
    Connect();

    WriteBytes(ReceiverFd, "C");
    EXPECT_EQ(ReadBytes(SenderFd, 1), "C");
    // The sender answers at once; the receiver flushes its input only a moment later, as rx
    // does. Had the relay passed the bytes on before, the flush would have destroyed them.
    WriteBytes(SenderFd, "block 1");
    std::this_thread::sleep_for(200ms);
    // TCIFLUSH drops whatever is already queued for reading on the receiver's side.
    ASSERT_EQ(::tcflush(ReceiverFd, TCIFLUSH), 0);
    EXPECT_EQ(ReadBytes(ReceiverFd, 7), "block 1");

    // Without an answer in between, nothing is held.
    WriteBytes(SenderFd, "stray");
    // Read promptly here, not after the 5000 ms hold, since the hold only follows an answer.
    EXPECT_EQ(ReadBytes(ReceiverFd, 5), "stray");
}

TEST_F(LineRelay, TimestampsTheFirstBlockAndTheEotOfTheSendersStream)
{
    // With a zero hold nothing is delayed; only the landmarks in the events file are checked.
    Relay relay({"--sender-link", Sender, "--receiver-link", Receiver, "--hold-ms", "0", "--events", Events});
    ASSERT_TRUE(relay.Ok);
    Connect();

    // Text before the blocks, blocks whose data bytes equal EOT and SOH, then the EOT.
    const std::string stream = std::string("1\r") + Frame(1, 0x04) + Frame(2, 0x01) + "\x04";
    // The stream is 2 + 133 + 133 + 1 = 269 bytes; cutting at 70 splits the first frame inside its
    // data (offsets 5 to 132), so a frame must be recognised across two reads.
    WriteBytes(SenderFd, stream.substr(0, 70));
    WriteBytes(SenderFd, stream.substr(70));
    EXPECT_EQ(ReadBytes(ReceiverFd, stream.size()), stream);

    std::vector<std::pair<std::string, long long>> events;
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The file is read again from the start every 20 ms until two lines of a name and a number
    // appear or 5 s pass.
    while (events.size() < 2 && std::chrono::steady_clock::now() < end) {
        events.clear();
        std::ifstream in(Events);
        std::string what;
        long long us = 0;
        while (in >> what >> us)
            events.emplace_back(what, us);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "first-block");
    EXPECT_EQ(events[1].first, "eot");
    // Only the order of the two numbers is checked, not their size.
    EXPECT_LE(events[0].second, events[1].second);
}

TEST_F(LineRelay, TimestampsEveryBlockAndEveryAckForTheReactionTime)
{
    // With --each-block, every block and every ACK that answers a block is logged, besides the
    // first block and the EOT.
    Relay relay({"--sender-link", Sender, "--receiver-link", Receiver, "--hold-ms", "0", "--events", Events,
                 "--each-block"});
    ASSERT_TRUE(relay.Ok);
    Connect();

    // An ACK before the first block is no answer to a block; a block whose data bytes equal
    // ACK and SOH is one block; the NAKed block's repeat is a block of its own.
    const std::string ack(1, char(0x06));
    const std::string nak(1, char(0x15));
    struct Step {
        bool FromSender;
        std::string Bytes;
    };
    const Step steps[] = {
        {false, "C" + ack},     {true, Frame(1, 0x06)}, {false, ack},   {true, Frame(2, 0x01)}, {false, nak},
        {true, Frame(2, 0x01)}, {false, ack},           {true, "\x04"}, {false, ack},
    };
    // Each step waits until its bytes reached the other end, so the relay sees the two directions
    // in exactly this order.
    for (const Step &step : steps) {
        WriteBytes(step.FromSender ? SenderFd : ReceiverFd, step.Bytes);
        EXPECT_EQ(ReadBytes(step.FromSender ? ReceiverFd : SenderFd, step.Bytes.size()), step.Bytes);
    }

    // Block 1 gives both first-block and block; the NAK, the ACK before block 1 and the ACK after
    // the EOT give no line.
    const std::vector<std::string> expected = {"first-block", "block", "ack", "block", "block", "ack", "eot"};
    std::vector<std::string> names;
    std::vector<long long> times;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (names.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        names.clear();
        times.clear();
        std::ifstream in(Events);
        std::string what;
        long long us = 0;
        while (in >> what >> us) {
            names.push_back(what);
            times.push_back(us);
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(names, expected);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i - 1], times[i]) << names[i];
}

// The five cases are: no receiver link, a receiver device beside the link, no sender link, an
// unknown option, and --each-block without --events.
TEST_F(LineRelay, RefusesIncompleteOptions)
{
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--sender-link", "/tmp/x"},
          {"--sender-link", "/tmp/x", "--receiver-link", "/tmp/y", "--receiver-device", "/tmp/z"},
          {"--receiver-link", "/tmp/y"},
          {"--sender-link", "/tmp/x", "--receiver-link", "/tmp/y", "--bogus"},
          {"--sender-link", "/tmp/x", "--receiver-link", "/tmp/y", "--each-block"}}) {
        Relay relay(options);
        ASSERT_TRUE(relay.Ok);
        int status = 0;
        // The relay has to exit by itself; Ok is cleared right after the reap so the destructor
        // does not signal a pid that is already gone.
        ASSERT_EQ(::waitpid(relay.Pid, &status, 0), relay.Pid);
        relay.Ok = false;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << options.size();
    }
}

} // namespace
