// The serial device on POSIX: a terminal device with termios and the modem-line ioctls.

#include "comm/serial_device.h"
#include "comm/serial_io_posix.h"
#include "comm/serial_termios_posix.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kiv {

namespace {

// Pseudo-terminal slaves have the majors 136 to 143.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;

// Holds at most one open descriptor. FFd is -1 when closed, and every operation except Open and
// Close then fails with EBADF. FExclusive records whether TIOCEXCL was set, so a failed Open can
// undo it. FSaved keeps the line settings that Close restores.
class TPosixSerialDevice final : public TSerialDevice {
public:
    // Destruction closes the device, so the saved settings are put back and the locks released
    // even when Close is never called.
    ~TPosixSerialDevice() override { Close(); }

    TSysError Open(const QString &path) override
    {
        // Opening again first closes the current device, restoring its settings.
        Close();
        if (path.isEmpty())
            return TSysError::Of(ENODEV, "open");
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return TSysError::FromErrno("open");
        // Take can fail after it has taken the lock and set TIOCEXCL. Closing the only descriptor
        // releases the flock lock, but TIOCEXCL stays with the device and has to be cleared here.
        const TSysError err = Take(fd);
        if (err.Failed()) {
            if (FExclusive)
                ::ioctl(fd, TIOCNXCL);
            FExclusive = false;
            ::close(fd);
            return err;
        }
        // FFd is set only after Take succeeds, so a failed Open leaves the object closed.
        FFd = fd;
        return TSysError{};
    }

    void Close() override
    {
        if (FFd < 0)
            return;
        const int fd = FFd;
        // FFd is cleared first, so IsOpen is false from here on. The results of the steps below
        // are ignored, so each step runs even when an earlier one fails.
        FFd = -1;
        // The device as it was found; a device that is gone (hang-up, unplugged) refuses,
        // which changes nothing for a port being closed.
        RestoreLine(fd, FSaved);
        FSaved = TLineState{};
        ::ioctl(fd, TIOCNXCL);
        FExclusive = false;
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }

    bool IsOpen() const override { return FFd >= 0; }
    std::intptr_t Handle() const override { return FFd; }

    TSysError Apply(const TDcb &dcb) override
    {
        if (FFd < 0)
            return TSysError::Of(EBADF, "tcsetattr");
        return ApplyDcb(FFd, dcb);
    }

    TSysError Read(TDcb &dcb) override
    {
        if (FFd < 0)
            return TSysError::Of(EBADF, "tcgetattr");
        return ReadDcb(FFd, dcb);
    }

    TSysError SetDtr(bool on) override
    {
        return FFd < 0 ? TSysError::Of(EBADF, "ioctl(TIOCMBIS)") : SetModemLine(FFd, TIOCM_DTR, on);
    }
    TSysError SetRts(bool on) override
    {
        return FFd < 0 ? TSysError::Of(EBADF, "ioctl(TIOCMBIS)") : SetModemLine(FFd, TIOCM_RTS, on);
    }

    TSysError GetModemLines(std::uint32_t &status) override
    {
        // status is zeroed before any check, so a failure leaves it empty. Each TIOCM bit maps to
        // its MS_ bit; for example, CTS and carrier on give 0x0010 | 0x0080 = 0x0090.
        status = 0;
        int lines = 0;
        if (FFd < 0)
            return TSysError::Of(EBADF, "ioctl(TIOCMGET)");
        if (::ioctl(FFd, TIOCMGET, &lines) != 0)
            return TSysError::FromErrno("ioctl(TIOCMGET)");
        if (lines & TIOCM_CTS)
            status |= MS_CTS_ON;
        if (lines & TIOCM_DSR)
            status |= MS_DSR_ON;
        if (lines & TIOCM_RNG)
            status |= MS_RING_ON;
        if (lines & TIOCM_CAR)
            status |= MS_RLSD_ON;
        return TSysError{};
    }

    TSysError ClearBreak() override
    {
        if (FFd < 0)
            return TSysError::Of(EBADF, "ioctl(TIOCCBRK)");
        if (::ioctl(FFd, TIOCCBRK) != 0)
            return TSysError::FromErrno("ioctl(TIOCCBRK)");
        return TSysError{};
    }

    TSysError FlushInput() override
    {
        if (FFd < 0)
            return TSysError::Of(EBADF, "tcflush");
        // TCIFLUSH drops only received, unread data; bytes queued for output stay.
        if (::tcflush(FFd, TCIFLUSH) != 0)
            return TSysError::FromErrno("tcflush");
        return TSysError{};
    }

    TSysError Write(const char *data, int count, const QDeadlineTimer &deadline) override
    {
        if (FFd < 0)
            return TSysError::Of(EBADF, "write");
        // The byte count is dropped, so the caller sees only success or the first error.
        std::size_t written = 0;
        return WriteAll(FFd, data, static_cast<std::size_t>(count), deadline, written);
    }

    bool HasLineTime() const override
    {
        struct stat st {};
        // A closed device, a descriptor fstat refuses, or anything that is not a character device
        // counts as having line time.
        if (FFd < 0 || ::fstat(FFd, &st) != 0 || !S_ISCHR(st.st_mode))
            return true;
        // A character device has line time unless its major is in 136..143. For example, major 188
        // gives true and major 137 gives false.
        return major(st.st_rdev) < PtySlaveMajorFirst || major(st.st_rdev) > PtySlaveMajorLast;
    }

private:
    // Makes fd this port's: a terminal, held exclusively, its settings saved, its input empty.
    TSysError Take(int fd)
    {
        // When fd is no terminal, isatty leaves ENOTTY in errno, and FromErrno captures it.
        if (!::isatty(fd))
            return TSysError::FromErrno("isatty");
        // TIOCEXCL keeps other users out; root ignores it, so the lock covers root as well.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? TSysError::Of(EBUSY, "flock") : TSysError::FromErrno("flock");
        // TIOCEXCL is set after the lock, so an opener held off by flock never touches it. From
        // here on FExclusive tells Open to clear it on failure.
        if (::ioctl(fd, TIOCEXCL) != 0)
            return TSysError::FromErrno("ioctl(TIOCEXCL)");
        FExclusive = true;
        // The settings are saved before anything changes them, so Close can restore what the
        // device had when it was found.
        if (TSysError err = SaveLine(fd, FSaved); err.Failed())
            return err;
        // An opened port starts with an empty receive queue: nothing from before the open.
        if (::tcflush(fd, TCIFLUSH) != 0)
            return TSysError::FromErrno("tcflush");
        return TSysError{};
    }

    int FFd = -1;
    bool FExclusive = false; // TIOCEXCL set by this open
    TLineState FSaved;
};

} // namespace

std::unique_ptr<TSerialDevice> CreateSerialDevice() { return std::make_unique<TPosixSerialDevice>(); }

// Sends dcb through the termios mapping and back, starting from a zeroed record with DCBlength 28.
// When DcbToTermios refuses dcb, only that bare record is returned.
TDcb SerialEffectiveDcb(const TDcb &dcb)
{
    termios t{};
    TDcb out;
    out.DCBlength = DcbSize;
    if (!DcbToTermios(dcb, t))
        return out;
    TermiosToDcb(t, out);
    // The rate goes to the device as it stands (standard or not); the lines follow the modes.
    out.BaudRate = dcb.BaudRate;
    // DTR disable stays disable, and any other mode becomes enable. For RTS, handshake is kept,
    // CTS output flow also forces handshake, disable stays disable, and toggle or enable become
    // enable. For example, TOGGLE without CTS flow gives ENABLE.
    out.SetfDtrControl(dcb.fDtrControl() == DTR_CONTROL_DISABLE ? DTR_CONTROL_DISABLE : DTR_CONTROL_ENABLE);
    out.SetfRtsControl(
        dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE || dcb.fOutxCtsFlow()
            ? RTS_CONTROL_HANDSHAKE
            : (dcb.fRtsControl() == RTS_CONTROL_DISABLE ? RTS_CONTROL_DISABLE : RTS_CONTROL_ENABLE));
    return out;
}

// A rate is standard when StandardSpeed maps it to a nonzero value.
bool SerialStandardRate(std::uint32_t baud) { return StandardSpeed(baud) != 0; }

QString SerialDeviceIdentity(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return QString();
    // Major and minor of the device number, such as "188:0", so every path or link reaching one
    // node gives the same text.
    return QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

} // namespace kiv
