#pragma once
// Failures of a channel as values.
//
// TSysError is the result of a system call: the call's name and the system's error number
// (errno on POSIX). A function that fails returns it, or hands it to TCOMM_DEVICE::CallError,
// instead of leaving the cause in errno for somebody to read later; so the cause survives
// other calls, threads and clean-up steps on its way to the report. Its Kind() says what the
// failure means for a port (missing, no permission, busy, gone, other), decided by the
// platform's file (comm_device_error_posix.cpp) from the number and the call, so that a front
// end decides by kind and never by the system's text.
//
// ECommError is what CallError raises: the abort class (the application drops it silently, the
// report has been written), carrying the channel's name, the channel's code and the system
// error, so that a front end can name the cause in its own sentence:
//
//   catch (const kiv::ECommError &e) {
//       e.Channel();          // the channel's name (GetChannelName: "Serial port COM3")
//       e.Device();           // the system device ("/dev/ttyUSB2"); empty when the channel has none
//       e.Code();             // the channel's code (4097: the port did not open, ...)
//       e.SysCall();          // "open", "tcsetattr", "ioctl(TIOCEXCL)", "read", ...; empty: none
//       e.SysMessage();       // "Device or resource busy", "Input/output error"; "Ok": none
//       e.SysCode();          // EBUSY, EIO, ...; 0: none
//       e.Kind();             // TSysErrorKind::Busy, ::Gone, ...; ::None: none
//   }
//
// The channel keeps the last one as well (TCOMM_DEVICE::LastSysError).

#include "services/exceptions.h"

#include <QString>
#include <cstdint>

namespace kiv {

// What a failed system call means for a port.
enum class TSysErrorKind {
    None,       // no failure
    Missing,    // the device does not exist (ENOENT, ENODEV, ENXIO)
    Permission, // no access to the device (EACCES, EPERM)
    Busy,       // another user holds the device (EBUSY, a refused lock)
    Gone,       // the line hung up or the device went away while open (EIO)
    Other,      // any other failure
};

struct TSysError {
    int Code = 0;          // the system's error number; 0: no failure
    const char *Call = ""; // the call that failed, a string literal

    bool Ok() const { return Code == 0; }
    bool Failed() const { return Code != 0; }
    // The system's text for Code; "Ok" for 0.
    QString Message() const;
    // The call's name as text.
    QString CallName() const { return QString::fromLatin1(Call ? Call : ""); }
    // What the failure means for a port; None for 0. Decided by the platform's file.
    TSysErrorKind Kind() const;

    // The error of a call that just failed (reads errno).
    static TSysError FromErrno(const char *call);
    // A failure with a known number (a check of our own: ENOTTY for a file that is no terminal).
    static TSysError Of(int code, const char *call) { return TSysError{code, call}; }
};

// Codes every channel uses with CallError; the serial port's own are in comm/serial_port.h.
enum : std::uint16_t {
    CommErr_SoftRecord = 4096, // records only: never raises (RecordError)
    CommErr_Write = 4099,      // a write failed, or the channel did not open for it
};

class ECommError : public EAbort {
public:
    ECommError(const QString &message, const QString &channel, const QString &device, std::uint16_t code,
               TSysError err)
            : EAbort(message), FChannel(channel), FDevice(device), FCode(code), FSysError(err)
    {}
    // Reports show it as the abort class it is.
    QString ClassName() const override { return QStringLiteral("EAbort"); }

    const QString &Channel() const { return FChannel; }
    const QString &Device() const { return FDevice; }
    std::uint16_t Code() const { return FCode; }
    const TSysError &SysError() const { return FSysError; }
    QString SysCall() const { return FSysError.CallName(); }
    QString SysMessage() const { return FSysError.Message(); }
    int SysCode() const { return FSysError.Code; }
    TSysErrorKind Kind() const { return FSysError.Kind(); }

private:
    QString FChannel;
    QString FDevice;
    std::uint16_t FCode;
    TSysError FSysError;
};

} // namespace kiv
