#include "services/interrupt_signals.h"

#include "services/exceptions.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <signal.h>
#include <sys/types.h>

namespace kiv {

namespace {

// The number of the signal that arrived last; the handler writes nothing else.
std::atomic<int> CaughtInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free store");

extern "C" void OnInterruptSignal(int sig) { CaughtInterrupt.store(sig); }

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

} // namespace

struct TInterruptSignals::TPrevious {
    struct sigaction Int {};
    struct sigaction Term {};
};

TInterruptSignals::TInterruptSignals(TInterruptedCalls calls) : FPrevious(std::make_unique<TPrevious>())
{
    CaughtInterrupt.store(0);
    struct sigaction sa {};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = calls == TInterruptedCalls::Restart ? SA_RESTART : 0;
    if (::sigaction(SIGINT, &sa, &FPrevious->Int) != 0)
        RaiseSigactionFailure(SIGINT, errno);
    if (::sigaction(SIGTERM, &sa, &FPrevious->Term) != 0) {
        const int error = errno;
        ::sigaction(SIGINT, &FPrevious->Int, nullptr);
        RaiseSigactionFailure(SIGTERM, error);
    }
}

TInterruptSignals::~TInterruptSignals()
{
    ::sigaction(SIGINT, &FPrevious->Int, nullptr);
    ::sigaction(SIGTERM, &FPrevious->Term, nullptr);
}

int TInterruptSignals::Caught() const { return CaughtInterrupt.load(); }

QString SendSignal(qint64 pid, int sig)
{
    if (::kill(pid_t(pid), sig) == 0)
        return QString();
    const int error = errno; // before anything that allocates
    return QStringLiteral("kill(%1, %2) failed: %3").arg(pid).arg(InterruptSignalName(sig), SystemMessage(error));
}

} // namespace kiv
