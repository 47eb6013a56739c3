#pragma once
// T_RS232_Read: the reader thread of an open serial port.
//
// The reader waits in poll() for received bytes or for its wake-up descriptor, lets the chunk
// collect (at most RS232_ReadSleepTime, less once the line is quiet), and reads exactly what the
// driver has queued. While the channel's wait is for a single answer byte (the owner's
// ReaderAwaitsAnswerByte: an XMODEM block's ACK or NAK, the receiver's "C") nothing collects:
// what is queued is read and handed over as soon as it arrives. An idle port costs no CPU
// either way: the reader sleeps in poll() until a byte or a wake-up comes.
// It never touches the channel itself: every received chunk, every note and every failure is a
// blocking hand-over to the main thread (SynchronizeWithMain), so chunks arrive in order, one
// at a time. Line errors (framing, parity, overrun, break) come from the kernel's counters
// where the driver keeps them (TIOCGICOUNT); each change is written once, and " CLEAR" once
// when they stop.
//
// A hang-up (adapter unplugged, peer closed) or a read error ends the reader with a read
// failure: the hand-over ReadError raises on the main thread (code 4098) with the cause the
// reader saw (the failed call and its error: "read" EIO after a hang-up, "poll", the
// duplicate's "fcntl" or the wake-up's "eventfd" when the reader could not start), the failure
// is carried back and ends the thread. The port stays open; no further data arrives until it is
// closed and opened again.
//
// The reader works on its own duplicate of the port's handle, so it never reads from a closed
// or reused one. The thread body and the line-error counters are platform code
// (serial_reader_posix.cpp: poll() and an eventfd, FIONREAD, TIOCGICOUNT); the texts and the
// quiet gap here are the same everywhere.

#include "comm/comm_device_error.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {

// The reader's poll interval in milliseconds that a new port takes (20; a port sets its own with
// T_RS232::SetReadSleepTime, the sensor's port 1). Bounds the delay between arrival and
// hand-over: after data arrives the reader waits at most this long for the chunk to collect,
// and less when the line stays quiet for two character times.
extern std::atomic<std::uint32_t> RS232_ReadSleepTime;

// The quiet gap in microseconds that ends a chunk on a line of this rate.
std::int64_t QuietGapFor(std::uint32_t baud);

// Line error flags, as the comm error line lists them.
enum : std::uint32_t {
    CE_RXOVER = 0x0001,
    CE_OVERRUN = 0x0002,
    CE_RXPARITY = 0x0004,
    CE_FRAME = 0x0008,
    CE_BREAK = 0x0010,
    CE_TXFULL = 0x0100,
    CE_PTO = 0x0200,
    CE_IOE = 0x0400,
    CE_DNS = 0x0800,
    CE_OOP = 0x1000,
    CE_MODE = 0x8000,
};

// Event bits of the reader's wait.
enum : std::uint32_t {
    EV_RXCHAR = 0x0001,
    EV_RXFLAG = 0x0002,
    EV_TXEMPTY = 0x0004,
    EV_CTS = 0x0008,
    EV_DSR = 0x0010,
    EV_RLSD = 0x0020,
    EV_BREAK = 0x0040,
    EV_ERR = 0x0080,
    EV_RING = 0x0100,
};

// ":" followed by the text of each flag set, in the fixed order of the comm error line.
QString CommErrorText(std::uint32_t flags);
// The event list of a wait's mask: for each event, a blank, the text so far, the name and ";"
// (EV_CTS and EV_DSR give "  EV_CTS;EV_DSR;", two leading blanks); "0" for none.
QString CommEventText(std::uint32_t mask);

// Line errors from the kernel's counters: Poll() gives the CE_ flags of the counters that grew
// since the previous poll (the first poll only takes the counters in). Drivers without
// counters (pseudo-terminals, some USB adapters) report none.
class TLineErrorCounter {
public:
    explicit TLineErrorCounter(int fd);
    std::uint32_t Poll();
    bool Available() const { return FAvailable; }

private:
    int FFd;
    bool FAvailable = false;
    int FLast[5] = {}; // frame, overrun, parity, break, buffer overrun
};

// The port as the reader sees it. Every operation but ReaderAwaitsAnswerByte runs on the main
// thread, inside a hand-over.
class TSerialReaderOwner {
public:
    virtual ~TSerialReaderOwner() = default;
    // One received chunk (the channel's Process).
    virtual void ReaderProcess(const QByteArray &S) = 0;
    virtual bool ReaderShowDebugComment() const = 0;
    virtual void ReaderAddDebugComment(const QString &S) = 0;
    // The channel's EnableInputTimeLog: a time-stamp debug line before each chunk.
    virtual bool ReaderInputTimeLog() const = 0;
    // A terminal is attached, and comment lines go to it.
    virtual bool ReaderHasTerminal() const = 0;
    virtual void ReaderAddComment(const QString &S) = 0;
    // The port's FailCommError: line errors are not written.
    virtual bool ReaderFailCommError() const = 0;
    // Reports the read failure (code 4098) with its cause and raises.
    virtual void ReaderError(const TSysError &Err) = 0;
    // The one call on the READER THREAD (it must be thread-safe, and must not raise): true
    // while the channel waits for a single answer byte, which the reader then hands over
    // without letting a chunk collect. Asked once per arrival; the base: never.
    virtual bool ReaderAwaitsAnswerByte() const { return false; }
};

class T_RS232_Read {
public:
    // Counts the line errors of the port since the previous call (CE_ flags).
    using TLineErrorProbe = std::function<std::uint32_t()>;

    // Starts reading fd at once (on a duplicate of it). Without a probe, the kernel's counters
    // of fd are used.
    T_RS232_Read(TSerialReaderOwner *Owner, int fd, TLineErrorProbe lineErrors = {});
    // Terminate, then WaitFor.
    ~T_RS232_Read();
    T_RS232_Read(const T_RS232_Read &) = delete;
    T_RS232_Read &operator=(const T_RS232_Read &) = delete;

    // The port's event mask drops to 0: a waiting reader wakes, hands over ExtTerminate
    // ("Event: RdMask = 0", "Reading Is Terminated") and ends.
    void ClearMask();
    // The line's rate, for the quiet gap that ends a chunk (9600 until told). 0: the device has
    // no line time (a pseudo-terminal): what is queued is read at once.
    void SetLineRate(std::uint32_t baud);
    // The longest wait for a chunk to collect, in milliseconds (RS232_ReadSleepTime until told).
    void SetPollInterval(std::uint32_t ms);
    // Requests termination; the reader ends at its next check without further hand-overs.
    void Terminate();
    bool Terminated() const;
    // The thread has ended.
    bool Finished() const;
    // Waits for the thread to end while serving the hand-over queue (on the main thread). When
    // called from inside one of this reader's own hand-overs it cannot wait: the reader is told
    // to end and finishes on its own as soon as the hand-over returns.
    void WaitFor();

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

} // namespace kiv
