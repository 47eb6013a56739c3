/*
 * Wraps poll, read and write on a descriptor so that calls interrupted by signals restart and
 * errors come back as TSysError. PollUntil waits against a QDeadlineTimer. ReadRetrying repeats a
 * read only on EINTR. WriteAll alternates write and PollUntil until every byte is out or the
 * deadline passes.
 */
#include "comm/serial_io_posix.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace kiv {

int PollUntil(pollfd *fds, nfds_t count, const QDeadlineTimer &deadline, TSysError &err)
{
    for (;;) {
        int r;
        if (deadline.isForever()) {
            r = ::ppoll(fds, count, nullptr, nullptr);
        } else {
            // The remaining time is recomputed on each pass, so a restart after EINTR waits only
            // for what is left. An expired deadline gives zero, which polls once without waiting.
            // For example, 1.5 s left gives ts = {1, 500000000}.
            const qint64 ns = std::max<qint64>(deadline.remainingTimeNSecs(), 0);
            const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            r = ::ppoll(fds, count, &ts, nullptr);
        }
        if (r >= 0)
            return r;
        if (errno != EINTR) {
            err = TSysError::FromErrno("poll");
            return -1;
        }
        // An interrupt after the deadline returns 0, like a timeout, instead of polling again.
        if (deadline.hasExpired())
            return 0;
    }
}

ssize_t ReadRetrying(int fd, void *buffer, std::size_t size, TSysError &err)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            err = TSysError::FromErrno("read");
            return -1;
        }
    }
}

TSysError WriteAll(int fd, const char *data, std::size_t size, const QDeadlineTimer &deadline,
                   std::size_t &written)
{
    written = 0;
    while (written < size) {
        // Each write starts after the bytes already written, so a partial write is never repeated.
        // For example, with 100 bytes of which 60 are taken, the next call writes the last 40.
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return TSysError::FromErrno("write"); // the line is gone (EIO after a hang-up) or refuses
        // The output queue is full (or flow control holds it): wait for room until the deadline.
        if (deadline.hasExpired())
            return TSysError::Of(ETIMEDOUT, "write");
        pollfd p{fd, POLLOUT, 0};
        TSysError err;
        const int r = PollUntil(&p, 1, deadline, err);
        if (r < 0)
            return err;
        if (r == 0)
            return TSysError::Of(ETIMEDOUT, "write");
        // An error, hang-up or invalid-descriptor flag in revents ends the write with EIO instead
        // of looping again.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return TSysError::Of(EIO, "poll");
    }
    return TSysError{};
}

} // namespace kiv
