/*
 * Implements the interrupt catcher for POSIX with one handler installed by sigaction for SIGINT
 * and SIGTERM, plus a non-blocking self-pipe that carries wake-ups from that handler to a
 * QSocketNotifier on the main thread. The handler and the catchers share two process-wide atomics:
 * the number of the caught signal and the write end of the pipe in force. The constructor keeps in
 * TPrevious the handlers and the write end it replaces, and the destructor puts them back.
 */
#include "services/interrupt_signals.h"

#include "services/exceptions.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace kiv {

namespace {

// The number of the signal that arrived last; the handler writes nothing else.
std::atomic<int> CaughtInterrupt{0};
// A store that needed a lock could deadlock against the very code the signal interrupted.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free store");

// The write end of the wake-up pipe of the catcher in force; -1: none.
std::atomic<int> WakeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free load");

// C linkage, as sigaction expects for a handler.
extern "C" void OnInterruptSignal(int sig)
{
    CaughtInterrupt.store(sig);
    // Read after the store, so a waiting loop polling Caught() sees the number even when no pipe
    // is in force.
    const int fd = WakeWriteEnd.load();
    if (fd < 0)
        return;
    // A full pipe already holds a wake-up; the handler must not change errno for the code it
    // interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

// Names used in failure messages; any other signal appears as its plain number.
QString InterruptSignalName(int sig)
{
    switch (sig) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QString::number(sig);
    }
}

QString SystemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void RaiseSigactionFailure(int sig, int error)
{
    throw Exception(QStringLiteral("sigaction(%1) failed: %2").arg(InterruptSignalName(sig), SystemMessage(error)));
}

[[noreturn]] void RaisePipeFailure(int error)
{
    throw Exception(QStringLiteral("pipe2 failed: %1").arg(SystemMessage(error)));
}

} // namespace

// What the constructor replaced (both old actions, the earlier write end), plus this catcher's own
// pipe and notifier, which it owns until the destructor.
struct TInterruptSignals::TPrevious {
    struct sigaction Int {};
    struct sigaction Term {};
    int WakeWriteEnd = -1; // the catcher's before this one
    int Pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
};

// The pipe is made before any handler changes, so a pipe failure leaves the signals untouched.
TInterruptSignals::TInterruptSignals(TInterruptedCalls calls) : FPrevious(std::make_unique<TPrevious>())
{
    // Both ends non-blocking: the handler never waits, the reader drains what is there.
    if (::pipe2(FPrevious->Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        RaisePipeFailure(errno);
    // Cleared before the handlers go in, so a signal arriving once they are in place is never lost
    // to this reset.
    CaughtInterrupt.store(0);
    struct sigaction sa {};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    // No extra signals are blocked while the handler runs; Restart maps to SA_RESTART.
    sa.sa_flags = calls == TInterruptedCalls::Restart ? SA_RESTART : 0;
    const auto closePipe = [this] {
        ::close(FPrevious->Pipe[0]);
        ::close(FPrevious->Pipe[1]);
    };
    // errno is copied before close, which may overwrite it, so the message names the sigaction
    // failure.
    if (::sigaction(SIGINT, &sa, &FPrevious->Int) != 0) {
        const int error = errno;
        closePipe();
        RaiseSigactionFailure(SIGINT, error);
    }
    // On this failure SIGINT has already been replaced, so its old action is put back before
    // raising.
    if (::sigaction(SIGTERM, &sa, &FPrevious->Term) != 0) {
        const int error = errno;
        ::sigaction(SIGINT, &FPrevious->Int, nullptr);
        closePipe();
        RaiseSigactionFailure(SIGTERM, error);
    }
    // Published last, once both handlers are in place; the replaced write end is kept for the
    // destructor to restore.
    FPrevious->WakeWriteEnd = WakeWriteEnd.exchange(FPrevious->Pipe[1]);
}

// Handlers and write end are restored before the pipe closes, and the notifier is dropped first,
// so nothing watches or writes to a closed descriptor.
TInterruptSignals::~TInterruptSignals()
{
    ::sigaction(SIGINT, &FPrevious->Int, nullptr);
    ::sigaction(SIGTERM, &FPrevious->Term, nullptr);
    WakeWriteEnd.store(FPrevious->WakeWriteEnd);
    FPrevious->Notifier.reset();
    ::close(FPrevious->Pipe[0]);
    ::close(FPrevious->Pipe[1]);
}

int TInterruptSignals::Caught() const { return CaughtInterrupt.load(); }

void TInterruptSignals::OnCaught(QObject *context, std::function<void()> woken)
{
    const int readEnd = FPrevious->Pipe[0];
    // A new notifier replaces the earlier one; destroying the earlier one also drops its
    // connection.
    FPrevious->Notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(FPrevious->Notifier.get(), &QSocketNotifier::activated, context,
                     [readEnd, woken = std::move(woken)] {
                         char bytes[16];
                         // Drains every pending byte until the non-blocking read fails, so several
                         // close signals lead to one call.
                         while (::read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         woken();
                     });
}

QString SendSignal(qint64 pid, int sig)
{
    if (::kill(pid_t(pid), sig) == 0)
        return QString();
    const int error = errno; // before anything that allocates
    return QStringLiteral("kill(%1, %2) failed: %3").arg(pid).arg(InterruptSignalName(sig), SystemMessage(error));
}

} // namespace kiv
