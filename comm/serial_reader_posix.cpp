// The reader thread on POSIX: poll() on a duplicate of the port's descriptor and an eventfd
// for wake-ups, the queue from FIONREAD, line errors from the kernel's counters (TIOCGICOUNT).

#include "comm/serial_reader.h"

#include "comm/serial_io_posix.h"
#include "services/handover.h"
#include "services/report_errors.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kiv {

namespace {

bool ReadCounters(int fd, int (&out)[5])
{
    serial_icounter_struct c{};
    if (::ioctl(fd, TIOCGICOUNT, &c) != 0)
        return false;
    out[0] = c.frame;
    out[1] = c.overrun;
    out[2] = c.parity;
    out[3] = c.brk;
    out[4] = c.buf_overrun;
    return true;
}

} // namespace

TLineErrorCounter::TLineErrorCounter(int fd) : FFd(fd) { FAvailable = ReadCounters(FFd, FLast); }

std::uint32_t TLineErrorCounter::Poll()
{
    if (!FAvailable)
        return 0;
    int now[5];
    if (!ReadCounters(FFd, now))
        return 0;
    static constexpr std::uint32_t Flags[5] = {CE_FRAME, CE_OVERRUN, CE_RXPARITY, CE_BREAK, CE_RXOVER};
    std::uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
        if (now[i] != FLast[i])
            result |= Flags[i];
        FLast[i] = now[i];
    }
    return result;
}

struct T_RS232_Read::TState {
    TSerialReaderOwner *Owner = nullptr;
    int Fd = -1;     // the reader's own duplicate of the port
    int WakeFd = -1; // eventfd: mask cleared or termination requested
    TLineErrorProbe LineErrors;
    std::unique_ptr<TLineErrorCounter> Counter;
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> MaskCleared{false};
    std::atomic<bool> Done{false};
    std::atomic<bool> InHandOver{false}; // main thread only: one of this reader's steps runs
    std::atomic<std::int64_t> QuietGapUs{QuietGapFor(9600)};
    std::atomic<std::uint32_t> PollMs{RS232_ReadSleepTime.load()};
    std::thread Thread;

    // Reader-side fields.
    std::uint32_t FCommErr = 0;
    std::uint32_t FLastErr = 0;
    std::uint32_t FLastReadMask = 0;
    QByteArray Buffer;
    TSysError Failure; // the cause handed to ReadError

    ~TState()
    {
        if (Fd >= 0)
            ::close(Fd);
        if (WakeFd >= 0)
            ::close(WakeFd);
    }

    bool Terminated() const { return TerminateRequested.load(); }

    void Wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(WakeFd, &one, sizeof one);
    }

    void DrainWake()
    {
        std::uint64_t v;
        [[maybe_unused]] auto n = ::read(WakeFd, &v, sizeof v);
    }

    // Runs a step on the main thread and waits for it; its failure comes back here.
    void HandOver(const std::function<void()> &step)
    {
        SynchronizeWithMain([this, &step] {
            InHandOver = true;
            const auto reset = qScopeGuard([this] { InHandOver = false; });
            step();
        });
    }

    // ---- Steps run on the main thread ----
    void DataAvialable()
    {
        if (Owner->ReaderInputTimeLog() && Owner->ReaderShowDebugComment()) {
            const double now = NowAsDateTime();
            Owner->ReaderAddDebugComment(QStringLiteral("!INP! ") + ShortDateText(now) + QStringLiteral(" ") +
                                         LongTimeText(now));
        }
        Owner->ReaderProcess(Buffer);
    }
    void OnCommEvent()
    {
        if (Owner->ReaderShowDebugComment())
            Owner->ReaderAddDebugComment(QStringLiteral("Event: RdMask = ") + CommEventText(FLastReadMask));
    }
    void ExtTerminate()
    {
        OnCommEvent();
        if (Owner->ReaderShowDebugComment())
            Owner->ReaderAddDebugComment(QStringLiteral("Reading Is Terminated"));
    }
    void ErrorAvialable()
    {
        if (!Owner->ReaderHasTerminal() || Owner->ReaderFailCommError())
            return;
        Owner->ReaderAddComment(QStringLiteral("COMM ERROR ") + CommErrorText(FCommErr));
    }
    void ErrorAvialableExit()
    {
        if (Owner->ReaderHasTerminal() && !Owner->ReaderFailCommError() && Owner->ReaderShowDebugComment())
            Owner->ReaderAddDebugComment(QStringLiteral(" CLEAR"));
    }
    void ReadError() { Owner->ReaderError(Failure); }
    // Hands the failure over; the reader ends after it.
    void Fail(const TSysError &err)
    {
        Failure = err;
        HandOver([this] { ReadError(); });
    }

    // ---- The thread body ----

    // Lets the chunk collect before it is read: waits at most the poll interval, and stops as
    // soon as the queue stays unchanged for the quiet gap (two character times of the line), so
    // a short answer is handed over without waiting the whole interval. A wake-up (closing)
    // cuts the wait short. A wait for a single answer byte collects nothing: the byte is
    // the whole answer, and every microsecond before its hand-over delays the next block.
    void Collect()
    {
        if (QuietGapUs.load() <= 0)
            return; // no line time (a pseudo-terminal): a chunk is what the peer wrote
        if (Owner->ReaderAwaitsAnswerByte())
            return;
        int queued = 0;
        if (::ioctl(Fd, FIONREAD, &queued) != 0 || queued <= 0)
            return; // nothing to collect (or the line is gone): the caller finds out
        const QDeadlineTimer limit(std::chrono::milliseconds(PollMs.load()), Qt::PreciseTimer);
        while (!limit.hasExpired()) {
            const auto gap = std::chrono::microseconds(QuietGapUs.load());
            QDeadlineTimer wait(gap, Qt::PreciseTimer);
            if (wait.deadlineNSecs() > limit.deadlineNSecs())
                wait = limit;
            pollfd p{WakeFd, POLLIN, 0};
            TSysError ignored; // a failed wait ends the collection; the read that follows tells
            if (PollUntil(&p, 1, wait, ignored) != 0)
                return;
            int now_queued = 0;
            if (::ioctl(Fd, FIONREAD, &now_queued) != 0 || now_queued == queued)
                return;
            queued = now_queued;
        }
    }

    // Reads what is queued and hands it over. False (with Failure set) when the read failed.
    bool ReadQueued(bool dataSignalled)
    {
        int n = 0;
        // Without line time the queue is read as it stands when data was signalled; otherwise
        // exactly what the driver reports queued.
        if (!(dataSignalled && QuietGapUs.load() <= 0)) {
            if (::ioctl(Fd, FIONREAD, &n) != 0) {
                Failure = QueueFailure();
                return false;
            }
            // A descriptor that signals data with an empty queue is at its end (hang-up):
            // reading tells an end (0 or an error) from a spurious wake-up (EAGAIN).
            if (n <= 0 && !dataSignalled)
                return true;
        }
        Buffer.resize(n > 0 ? n : 4096);
        TSysError err;
        const ssize_t got = ReadRetrying(Fd, Buffer.data(), static_cast<size_t>(Buffer.size()), err);
        if (got < 0) {
            Buffer.clear();
            if (err.Code == EAGAIN || err.Code == EWOULDBLOCK)
                return true;
            Failure = err;
            return false;
        }
        if (got == 0 && n <= 0) {
            Buffer.clear();
            // End of file: the peer is gone. The system names no error; a hang-up it is.
            Failure = TSysError::Of(EIO, "read");
            return false;
        }
        Buffer.resize(got);
        if (!Buffer.isEmpty() && !Terminated())
            HandOver([this] { DataAvialable(); });
        return true;
    }

    void CheckLineErrors()
    {
        FCommErr = LineErrors ? LineErrors() : (Counter ? Counter->Poll() : 0);
        if (FCommErr != FLastErr) {
            if (FCommErr != 0)
                HandOver([this] { ErrorAvialable(); });
            else
                HandOver([this] { ErrorAvialableExit(); });
            FLastErr = FCommErr;
        }
    }

    // What a read says about a line that hung up with nothing queued: its error (EIO on a
    // pseudo-terminal whose far end closed, ENODEV or EIO for an unplugged adapter).
    TSysError HangUpCause()
    {
        char byte;
        TSysError err;
        const ssize_t got = ReadRetrying(Fd, &byte, 1, err);
        if (got < 0 && err.Code != EAGAIN && err.Code != EWOULDBLOCK)
            return err;
        if (got == 0)
            return TSysError::Of(EIO, "read"); // end of file: the peer is gone
        return TSysError::Of(EIO, "poll"); // hang-up signalled, the read names nothing
    }

    // Why the queue could not be asked for (call right after the failed FIONREAD). Once the
    // kernel has hung a terminal up it refuses every ioctl with EIO; then the line is gone,
    // and what a read says names it the same way whichever of the two came first.
    TSysError QueueFailure()
    {
        const TSysError failed = TSysError::FromErrno("ioctl(FIONREAD)");
        return failed.Code == EIO ? HangUpCause() : failed;
    }

    void Execute()
    {
        while (!Terminated()) {
            // The wait for received characters (or for the mask to drop).
            FLastReadMask = EV_RXCHAR;
            pollfd p[2] = {{Fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
            TSysError waitError;
            const int r = PollUntil(p, 2, QDeadlineTimer(QDeadlineTimer::Forever), waitError);
            // A cleared mask ends the wait with its notes, also when termination is already
            // requested (closing clears the mask and then terminates at once).
            if (MaskCleared.load()) {
                FLastReadMask = 0;
                HandOver([this] { ExtTerminate(); });
                TerminateRequested = true;
                return;
            }
            if (Terminated())
                return;
            if (r < 0) {
                Fail(waitError);
                return;
            }
            if (p[1].revents & POLLIN)
                DrainWake();
            const bool hangUp = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            bool signalled = (p[0].revents & POLLIN) != 0;
            if (!signalled && !hangUp)
                continue;

            // Poll the queue until it is empty.
            for (;;) {
                Collect();
                if (Terminated())
                    return;
                CheckLineErrors();
                if (Terminated())
                    return;
                if (!ReadQueued(signalled)) {
                    Fail(Failure);
                    return;
                }
                if (Terminated())
                    return;
                signalled = false;
                // Without line time the wait itself tells whether more has come.
                const bool more = !Buffer.isEmpty() && QuietGapUs.load() > 0;
                Buffer.clear();
                if (!more)
                    break;
            }
            if (hangUp) {
                // Everything that was queued has been handed over; the line is gone.
                int n = 0;
                if (::ioctl(Fd, FIONREAD, &n) != 0) {
                    Fail(QueueFailure());
                    return;
                }
                if (n <= 0) {
                    Fail(HangUpCause());
                    return;
                }
            }
        }
    }
};

T_RS232_Read::T_RS232_Read(TSerialReaderOwner *Owner, int fd, TLineErrorProbe lineErrors)
        : FState(std::make_shared<TState>())
{
    FState->Owner = Owner;
    FState->Fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (FState->Fd < 0)
        FState->Failure = TSysError::FromErrno("fcntl(F_DUPFD_CLOEXEC)");
    FState->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FState->WakeFd < 0 && FState->Failure.Ok())
        FState->Failure = TSysError::FromErrno("eventfd");
    FState->LineErrors = std::move(lineErrors);
    if (!FState->LineErrors && FState->Fd >= 0)
        FState->Counter = std::make_unique<TLineErrorCounter>(FState->Fd);
    std::shared_ptr<TState> state = FState;
    FState->Thread = std::thread([state] {
        try {
            if (state->Fd < 0 || state->WakeFd < 0)
                state->Fail(state->Failure);
            else
                state->Execute();
        } catch (...) {
            // A failure carried back from a hand-over ends the reader.
        }
        state->Done = true;
    });
}

T_RS232_Read::~T_RS232_Read()
{
    Terminate();
    WaitFor();
}

void T_RS232_Read::ClearMask()
{
    FState->MaskCleared = true;
    FState->Wake();
}

void T_RS232_Read::Terminate()
{
    FState->TerminateRequested = true;
    FState->Wake();
}

void T_RS232_Read::SetLineRate(std::uint32_t baud) { FState->QuietGapUs = baud ? QuietGapFor(baud) : 0; }

void T_RS232_Read::SetPollInterval(std::uint32_t ms) { FState->PollMs = ms; }

bool T_RS232_Read::Terminated() const { return FState->Terminated(); }

bool T_RS232_Read::Finished() const { return FState->Done.load(); }

void T_RS232_Read::WaitFor()
{
    if (!FState->Thread.joinable())
        return;
    if (FState->InHandOver.load()) {
        // Called from one of this reader's own steps: the reader waits for that step, so it
        // cannot be waited for here. It ends by itself when the step returns.
        Terminate();
        FState->Thread.detach();
        return;
    }
    ServeHandOversUntil([this] { return Finished(); });
    FState->Thread.join();
}

} // namespace kiv
