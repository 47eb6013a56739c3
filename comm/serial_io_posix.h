#pragma once
// Waits, reads and writes on POSIX descriptors against one deadline (QDeadlineTimer), each
// retrying after a signal (EINTR) with the time that is left. Used by the serial device and
// the serial reader; no other part of the channel sees a descriptor.
//
// Every failure comes back as a TSysError naming the call ("poll", "read", "write").

#include "comm/comm_device_error.h"

#include <QDeadlineTimer>

#include <cstddef>
#include <poll.h>
#include <sys/types.h>

namespace kiv {

// poll()/ppoll() until an event or the deadline (a forever deadline waits without limit). The
// number of descriptors with events, 0 when the deadline passed, -1 with err set.
int PollUntil(pollfd *fds, nfds_t count, const QDeadlineTimer &deadline, TSysError &err);

// One read(); EINTR retried. The byte count (0: end of file), or -1 with err set (EAGAIN
// included: the caller decides whether "nothing queued" is a failure).
ssize_t ReadRetrying(int fd, void *buffer, std::size_t size, TSysError &err);

// Writes all size bytes to a non-blocking descriptor before the deadline: a short write
// continues with the unwritten rest (nothing is sent twice), a full queue is waited for with
// poll(). ETIMEDOUT ("write") when the deadline passes first; EIO ("poll") when the line hangs
// up while waiting. written holds what went out in every case.
TSysError WriteAll(int fd, const char *data, std::size_t size, const QDeadlineTimer &deadline,
                   std::size_t &written);

} // namespace kiv
