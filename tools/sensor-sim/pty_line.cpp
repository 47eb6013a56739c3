#include "tools/sensor-sim/pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sensorsim {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait in poll(), so that a stop request is seen even when its signal
// arrived just before the wait began.
constexpr std::chrono::milliseconds kPollSlice{100};

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

PtyLine::PtyLine(const SimOptions &options, EventLog &log, const volatile std::sig_atomic_t &stop_flag)
        : options_(options), log_(log), stop_flag_(stop_flag)
{}

PtyLine::~PtyLine()
{
    hang_up();
    if (linked_) {
        // Remove the link only while it still names our device.
        char target[4096];
        ssize_t n = ::readlink(options_.link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slave_name_)
            ::unlink(options_.link.c_str());
    }
}

bool PtyLine::open(std::string &error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = errno_text("posix_openpt");
        return false;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = errno_text("grantpt/unlockpt");
        return false;
    }
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = errno_text("ptsname_r");
        return false;
    }
    slave_name_ = name;
    slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_keep_ < 0) {
        error = errno_text("open slave");
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_keep_, &tio) != 0) {
        error = errno_text("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave_keep_, TCSANOW, &tio) != 0) {
        error = errno_text("tcsetattr");
        return false;
    }
    // Our own descriptor is open before the watch starts, so the watch counts only the
    // program's opens. Without the watch every byte is delivered.
    watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd_ >= 0 && ::inotify_add_watch(watch_fd_, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch_fd_);
        watch_fd_ = -1;
    }
    openers_known_ = watch_fd_ >= 0;

    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);

    if (!options_.link.empty()) {
        struct stat st {};
        if (::lstat(options_.link.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error = "link path is a folder: " + options_.link;
                return false;
            }
            ::unlink(options_.link.c_str());
        }
        if (::symlink(slave_name_.c_str(), options_.link.c_str()) != 0) {
            error = errno_text("symlink");
            return false;
        }
        linked_ = true;
    }
    return true;
}

std::string PtyLine::port_path() const { return options_.link.empty() ? slave_name_ : options_.link; }

bool PtyLine::fill_input()
{
    // Opens and closes first, so that the log shows an open before the bytes it brought.
    watch_openers();
    char buf[512];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
        input_.append(buf, static_cast<std::size_t>(n));
        if (options_.baud != 0) {
            // The program wrote these bytes no later than now; on the line each takes a
            // character time after the one before it.
            const auto now = Clock::now();
            if (rx_last_due_ < now)
                rx_last_due_ = now;
            for (ssize_t i = 0; i < n; ++i) {
                rx_last_due_ += byte_time();
                input_due_.push_back(rx_last_due_);
            }
        }
        return true;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // EIO: the slave side is gone. With our own slave descriptor open this does not
        // happen; wait a little so that a broken line does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int PtyLine::read_byte(std::chrono::milliseconds timeout)
{
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
    for (;;) {
        if (stop_requested() || master_ < 0)
            return kStopped;
        if (input_pos_ < input_.size() || fill_input()) {
            if (!input_due_.empty()) {
                // Not there before its last bit has come over the line.
                const auto due = input_due_[input_pos_];
                if (!unlimited && due > deadline) {
                    std::this_thread::sleep_until(deadline);
                    return kTimeout;
                }
                std::this_thread::sleep_until(due);
            }
            const auto b = static_cast<unsigned char>(input_[input_pos_++]);
            ++received_;
            if (input_pos_ == input_.size()) {
                input_.clear();
                input_due_.clear();
                input_pos_ = 0;
            }
            return b;
        }
        auto wait = kPollSlice;
        if (!unlimited) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return kTimeout;
            if (left < wait)
                wait = left;
        }
        pollfd p[2] = {{master_, POLLIN, 0}, {watch_fd_, POLLIN, 0}};
        ::poll(p, watch_fd_ >= 0 ? 2 : 1, static_cast<int>(wait.count()) + (unlimited ? 0 : 1));
    }
}

void PtyLine::watch_openers()
{
    if (watch_fd_ < 0)
        return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(watch_fd_, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t pos = 0; pos < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + pos);
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Lost count: deliver everything from now on.
                openers_known_ = false;
            } else if (ev->mask & IN_OPEN) {
                if (++openers_ == 1)
                    log_.event("PORT OPEN");
            } else if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (openers_ > 0 && --openers_ == 0) {
                    log_.event("PORT CLOSED");
                    // What the program did not read is gone with its port.
                    if (slave_keep_ >= 0) {
                        int unread = 0;
                        ::ioctl(slave_keep_, FIONREAD, &unread);
                        ::tcflush(slave_keep_, TCIFLUSH);
                        // A real port forgets exclusive use at its last close; ours is
                        // never last, so clear it here or the next open would fail.
                        ::ioctl(slave_keep_, TIOCNXCL);
                        if (unread > 0)
                            log_.event("TX LOST " + std::to_string(unread));
                    }
                }
            }
        }
    }
}

bool PtyLine::port_open()
{
    watch_openers();
    return !openers_known_ || openers_ > 0;
}

bool PtyLine::input_pending()
{
    if (master_ < 0)
        return false;
    return input_pos_ < input_.size() || fill_input();
}

bool PtyLine::write_all(const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (master_ < 0)
            return false;
        ssize_t n = ::write(master_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // Nobody reads the slave and its queue is full: give up after a second.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 0)
            return false;
        if (stop_requested())
            return false;
    }
    return true;
}

void PtyLine::send(std::string_view bytes, Traffic kind)
{
    if (!port_open()) {
        if (!bytes.empty())
            log_.event("TX LOST " + std::to_string(bytes.size()));
        return;
    }
    std::string out;
    out.reserve(bytes.size());
    const bool in_scope = options_.fault_scope == FaultScope::All ||
                          (options_.fault_scope == FaultScope::Text && kind == Traffic::Text) ||
                          (options_.fault_scope == FaultScope::XModem && kind == Traffic::XModem);
    for (char c : bytes) {
        if (in_scope && (options_.drop_every || options_.corrupt_every)) {
            ++fault_counter_;
            if (options_.drop_every && fault_counter_ % options_.drop_every == 0)
                continue;
            if (options_.corrupt_every && fault_counter_ % options_.corrupt_every == 0)
                c = static_cast<char>(c ^ 0x01);
        }
        out += c;
    }
    if (options_.log_tx && !out.empty())
        log_.event("TX " + escape_bytes(out));
    if (options_.baud == 0) {
        write_all(out.data(), out.size());
        return;
    }
    // On an absolute schedule, so that the sleeping overhead does not add up. A byte is
    // delivered when its last bit has gone over the line.
    for (char c : out) {
        auto now = Clock::now();
        if (next_byte_time_ < now)
            next_byte_time_ = now;
        next_byte_time_ += byte_time();
        std::this_thread::sleep_until(next_byte_time_);
        if (!write_all(&c, 1) || stop_requested())
            return;
    }
}

bool PtyLine::pause(std::chrono::milliseconds duration)
{
    const auto deadline = Clock::now() + duration;
    while (!stop_requested()) {
        auto now = Clock::now();
        if (now >= deadline)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kPollSlice));
    }
    return false;
}

void PtyLine::hang_up()
{
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_keep_ >= 0) {
        ::close(slave_keep_);
        slave_keep_ = -1;
    }
    if (watch_fd_ >= 0) {
        ::close(watch_fd_);
        watch_fd_ = -1;
    }
}

} // namespace sensorsim
