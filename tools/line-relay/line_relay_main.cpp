// line-relay: a serial line between an XMODEM sender and a receiver, for the end-to-end tests
// and the sender benchmark.
//
//   line-relay --sender-link PATH (--receiver-link PATH | --receiver-device PATH)
//              [--hold-ms N] [--events FILE [--each-block]]
//
// The sender's side is a pseudo-terminal of the relay, linked at --sender-link. The receiver's
// side is a second pseudo-terminal linked at --receiver-link (for lrzsz rx), or an existing
// device opened at --receiver-device (the simulated sensor's link). Bytes pass both ways
// unchanged.
//
// Holding back: lrzsz rx empties its input queue (tcflush) right after writing each answer, so
// a sender that follows an ACK at once can lose the start of its next block to that flush, and
// the transfer then stalls until a time-out. On its own pseudo-terminal the relay sees each
// such flush (the pseudo-terminal's packet mode reports TIOCPKT_FLUSHREAD): after every answer
// of the receiver it holds the sender's bytes until the receiver has flushed, at most
// --hold-ms (default 500), so no byte of the sender is flushed away. Through
// --receiver-device nothing is held.
//
// Events: with --events, the relay writes a line per XMODEM landmark of the sender's stream,
// timestamped by the monotonic clock in microseconds when the byte reached the relay:
//   first-block <us>   the first byte (SOH) of the first block
//   eot <us>           the first EOT after the blocks
// The sender's stream is followed frame by frame (SOH + 132 bytes), so data bytes that happen
// to equal EOT do not count. With --each-block, also (for the sender's reaction time):
//   block <us>         the first byte (SOH) of every block, repeats included
//   ack <us>           every ACK of the receiver after the first block
// These two are written through the file's buffer (no system call per line while the transfer
// runs); the landmarks flush it, and so does the end of the relay.
//
// Prints "READY" on standard output once both sides are in place; ends on SIGTERM or SIGINT
// and removes its links.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kEot = 0x04;
constexpr unsigned char kAck = 0x06;
constexpr std::size_t kFrameSize = 133; // SOH, block, ~block, 128 data bytes, CRC high, low

volatile std::sig_atomic_t Stop = 0;
void OnSignal(int) { Stop = 1; }

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "line-relay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// One pseudo-terminal: the relay keeps the master and a slave descriptor (so the line does
// not hang up while the peer reopens it) and links the slave's name at link.
struct Pty {
    int Master = -1;
    int SlaveKeep = -1;
    std::string Link;

    void Open(const std::string &link, bool packetMode)
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (Master < 0)
            Fail("posix_openpt");
        if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            Fail("grantpt/unlockpt");
        char name[256];
        if (::ptsname_r(Master, name, sizeof name) != 0)
            Fail("ptsname_r");
        SlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (SlaveKeep < 0)
            Fail(std::string("open ") + name);
        termios tio{};
        if (::tcgetattr(SlaveKeep, &tio) != 0)
            Fail("tcgetattr");
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        if (::tcsetattr(SlaveKeep, TCSANOW, &tio) != 0)
            Fail("tcsetattr");
        int on = packetMode ? 1 : 0;
        if (::ioctl(Master, TIOCPKT, &on) != 0)
            Fail("ioctl TIOCPKT");
        ::unlink(link.c_str());
        if (::symlink(name, link.c_str()) != 0)
            Fail("symlink " + link);
        Link = link;
    }
    ~Pty()
    {
        if (!Link.empty())
            ::unlink(Link.c_str());
        if (SlaveKeep >= 0)
            ::close(SlaveKeep);
        if (Master >= 0)
            ::close(Master);
    }
};

// Writes all of data to a non-blocking descriptor, waiting while it is full.
bool WriteAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            if (Stop)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Follows the sender's stream frame by frame and writes its landmarks.
class XModemEvents {
public:
    XModemEvents(FILE *out, bool eachBlock) : FOut(out), FEachBlock(eachBlock) {}
    // Bytes of the sender.
    void Feed(const unsigned char *data, std::size_t size, Clock::time_point when)
    {
        if (!FOut)
            return;
        for (std::size_t i = 0; i < size; ++i) {
            if (FInFrame > 0) {
                --FInFrame;
                continue;
            }
            if (data[i] == kSoh) {
                if (!FFirstSeen) {
                    Write("first-block", when, true);
                    FFirstSeen = true;
                }
                if (FEachBlock)
                    Write("block", when, false);
                FInFrame = kFrameSize - 1;
            } else if (data[i] == kEot && FFirstSeen && !FEotSeen) {
                Write("eot", when, true);
                FEotSeen = true;
            }
        }
    }
    // Bytes of the receiver.
    void FeedAnswer(const unsigned char *data, std::size_t size, Clock::time_point when)
    {
        if (!FOut || !FEachBlock || !FFirstSeen || FEotSeen)
            return;
        for (std::size_t i = 0; i < size; ++i)
            if (data[i] == kAck)
                Write("ack", when, false);
    }

private:
    void Write(const char *what, Clock::time_point when, bool flush)
    {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
        std::fprintf(FOut, "%s %lld\n", what, static_cast<long long>(us));
        if (flush)
            std::fflush(FOut);
    }
    FILE *FOut;
    bool FEachBlock;
    std::size_t FInFrame = 0;
    bool FFirstSeen = false;
    bool FEotSeen = false;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: line-relay --sender-link PATH (--receiver-link PATH | --receiver-device PATH)"
                 " [--hold-ms N] [--events FILE [--each-block]]\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::string senderLink, receiverLink, receiverDevice, eventsFile;
    int holdMs = 500;
    bool eachBlock = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--sender-link" && hasValue)
            senderLink = argv[++i];
        else if (a == "--receiver-link" && hasValue)
            receiverLink = argv[++i];
        else if (a == "--receiver-device" && hasValue)
            receiverDevice = argv[++i];
        else if (a == "--events" && hasValue)
            eventsFile = argv[++i];
        else if (a == "--each-block")
            eachBlock = true;
        else if (a == "--hold-ms" && hasValue)
            holdMs = std::atoi(argv[++i]);
        else {
            Usage();
            return 2;
        }
    }
    if (senderLink.empty() || receiverLink.empty() == receiverDevice.empty() || holdMs < 0 ||
        (eachBlock && eventsFile.empty())) {
        Usage();
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    FILE *events = nullptr;
    if (!eventsFile.empty() && !(events = std::fopen(eventsFile.c_str(), "w")))
        Fail("open " + eventsFile);
    // Room for the lines of a long transfer between two landmarks.
    static char eventsBuffer[1 << 16];
    if (events)
        std::setvbuf(events, eventsBuffer, _IOFBF, sizeof eventsBuffer);
    XModemEvents landmarks(events, eachBlock);

    Pty sender;
    sender.Open(senderLink, false);
    Pty receiverPty;
    int receiver = -1;
    const bool watchFlushes = !receiverLink.empty();
    if (watchFlushes) {
        receiverPty.Open(receiverLink, true);
        receiver = receiverPty.Master;
    } else {
        receiver = ::open(receiverDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (receiver < 0)
            Fail("open " + receiverDevice);
        termios tio{};
        if (::tcgetattr(receiver, &tio) == 0) {
            ::cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(receiver, TCSANOW, &tio);
        }
    }
    std::printf("READY\n");
    std::fflush(stdout);

    // rx writes each answer and then flushes its input. Packet mode reports a pending flush
    // before pending data, so a flush may be read before or after the answer it follows:
    // the relay counts answers and flushes and holds the sender while an answer's flush is
    // still to come (one flush ahead at most, for the status read first).
    std::vector<unsigned char> held; // sender bytes waiting for the receiver's flush
    int unflushed = 0;
    Clock::time_point holdEnd{};
    unsigned char buf[4096 + 1];

    while (!Stop) {
        int timeout = 100;
        const bool awaitingFlush = unflushed > 0;
        if (awaitingFlush) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(holdEnd - Clock::now()).count();
            timeout = int(std::max<long long>(0, std::min<long long>(left + 1, 100)));
        }
        pollfd fds[2] = {{sender.Master, POLLIN, 0}, {receiver, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR)
            Fail("poll");
        const auto now = Clock::now();

        if (r > 0 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(receiver, buf, sizeof buf);
            if (n > 0 && watchFlushes) {
                // Packet mode: a leading 0 is data, anything else is a status report.
                if (buf[0] == TIOCPKT_DATA) {
                    if (!WriteAll(sender.Master, buf + 1, std::size_t(n - 1)))
                        break;
                    landmarks.FeedAnswer(buf + 1, std::size_t(n - 1), now);
                    if (holdMs > 0) {
                        ++unflushed;
                        holdEnd = now + std::chrono::milliseconds(holdMs);
                    }
                } else if (buf[0] & TIOCPKT_FLUSHREAD) {
                    unflushed = std::max(unflushed - 1, -1);
                }
            } else if (n > 0) {
                if (!WriteAll(sender.Master, buf, std::size_t(n)))
                    break;
                landmarks.FeedAnswer(buf, std::size_t(n), now);
            }
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(sender.Master, buf, sizeof buf);
            if (n > 0) {
                landmarks.Feed(buf, std::size_t(n), now);
                held.insert(held.end(), buf, buf + n);
            }
        }
        if (unflushed > 0 && Clock::now() >= holdEnd)
            unflushed = 0; // a receiver that does not flush: hold no longer than --hold-ms
        if (unflushed <= 0 && !held.empty()) {
            if (!WriteAll(receiver, held.data(), held.size()))
                break;
            held.clear();
        }
        // A side whose peer closed reports POLLHUP until it is opened again: do not spin.
        if (r > 0 && ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) &&
            !((fds[0].revents | fds[1].revents) & POLLIN))
            ::usleep(2000);
    }
    if (!watchFlushes && receiver >= 0)
        ::close(receiver);
    if (events)
        std::fclose(events);
    return 0;
}
