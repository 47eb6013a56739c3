#pragma once
// TSerialDevice: the operating system's side of one serial port.
//
// The serial channel (comm/serial_port.h) keeps the port's rules (codes, retries, notes,
// settings); everything it asks of the system goes through this small interface, one
// implementation per platform (serial_device_posix.cpp: a terminal device with termios and
// ioctls). CreateSerialDevice gives the platform's.
//
// Threads: every operation runs on the main thread. The reader thread (comm/serial_reader.h)
// works on its own duplicate of Handle() and never calls these operations.
//
// Failures: every operation that can fail returns a TSysError naming the system call and the
// system's error number; nothing here raises, and nothing leaves the cause in errno.
//
// Open takes the device exclusively (on POSIX TIOCEXCL, and flock because root ignores
// TIOCEXCL), remembers the device's own line settings and empties its receive queue. Close
// puts the remembered settings back, releases the exclusive use and closes; the device is
// closed afterwards even when a step of that fails.

#include "comm/comm_device_error.h"
#include "comm/serial_config.h"

#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <memory>

namespace kiv {

// Modem status bits of GetModemLines (the channel's GetModemStatus).
enum : std::uint32_t {
    MS_CTS_ON = 0x0010,
    MS_DSR_ON = 0x0020,
    MS_RING_ON = 0x0040,
    MS_RLSD_ON = 0x0080,
};

class TSerialDevice {
public:
    virtual ~TSerialDevice() = default;

    // Opens the device at path raw, non-blocking and exclusively. A device that is no serial
    // device fails with ENOTTY ("isatty"); one held by another user with EBUSY.
    virtual TSysError Open(const QString &path) = 0;
    // Restores the line settings found at Open, releases and closes. Nothing when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The open device for the reader (a descriptor on POSIX), or -1.
    virtual std::intptr_t Handle() const = 0;

    // The line settings of the record's device control block.
    virtual TSysError Apply(const TDcb &dcb) = 0;
    // Reads the device's line settings into dcb; fields the system does not hold stay.
    virtual TSysError Read(TDcb &dcb) = 0;

    // Modem lines. A device without them (a pseudo-terminal) takes DTR and RTS without effect.
    virtual TSysError SetDtr(bool on) = 0;
    virtual TSysError SetRts(bool on) = 0;
    virtual TSysError GetModemLines(std::uint32_t &status) = 0; // MS_ bits of the lines on
    virtual TSysError ClearBreak() = 0;
    // Drops what the receive queue holds.
    virtual TSysError FlushInput() = 0;

    // Writes all count bytes before the deadline: a short write continues with the rest, never
    // repeats written bytes; ETIMEDOUT when the deadline passes, the write's own error when the
    // line is gone.
    virtual TSysError Write(const char *data, int count, const QDeadlineTimer &deadline) = 0;

    // True when bytes take line time on this device (false for a pseudo-terminal, which moves
    // a whole write at once).
    virtual bool HasLineTime() const = 0;
};

// The serial device of this platform, closed.
std::unique_ptr<TSerialDevice> CreateSerialDevice();

// The line a device configured with dcb runs, as this platform's driver takes it (what the
// record maps to and back; the rate as given, the DTR/RTS lines as the modes leave them).
TDcb SerialEffectiveDcb(const TDcb &dcb);
// True when baud is one of the platform's standard rates (others need the driver's support).
bool SerialStandardRate(std::uint32_t baud);

// What the system knows the device at path by, whatever name or link reaches it (on POSIX the
// device number of a character device); empty when path names no such device.
QString SerialDeviceIdentity(const QString &path);

} // namespace kiv
