// The kind of a system failure as a port sees it: every POSIX error number that decides a kind,
// and what the serial device's own opens report for a missing, a held and a wrong device.

#include "comm/comm_device_error.h"
#include "comm/serial_device.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <pty.h>
#include <unistd.h>

using namespace kiv;

// Each row pairs an error number and the call that gave it with the kind TSysError::Of must
// derive. One number can give different kinds by call, as EWOULDBLOCK does for flock and read.
TEST(SysErrorKind, EachNumberHasItsKind)
{
    const struct {
        int Code;
        const char *Call;
        TSysErrorKind Kind;
    } cases[] = {
        {0, "", TSysErrorKind::None},
        {0, "open", TSysErrorKind::None},
        {ENOENT, "open", TSysErrorKind::Missing},
        {ENODEV, "open", TSysErrorKind::Missing},
        {ENXIO, "open", TSysErrorKind::Missing},
        {EACCES, "open", TSysErrorKind::Permission},
        {EPERM, "ioctl(TIOCEXCL)", TSysErrorKind::Permission},
        {EBUSY, "open", TSysErrorKind::Busy},
        {EBUSY, "flock", TSysErrorKind::Busy},
        {EWOULDBLOCK, "flock", TSysErrorKind::Busy},
        {EWOULDBLOCK, "read", TSysErrorKind::Other},
        {EIO, "read", TSysErrorKind::Gone},
        {EIO, "write", TSysErrorKind::Gone},
        {EIO, "poll", TSysErrorKind::Gone},
        {ENOTTY, "isatty", TSysErrorKind::Other},
        {ETIMEDOUT, "write", TSysErrorKind::Other},
        {EBADF, "tcsetattr", TSysErrorKind::Other},
        {EINVAL, "tcsetattr", TSysErrorKind::Other},
    };
    for (const auto &c : cases) {
        const TSysError err = TSysError::Of(c.Code, c.Call);
        EXPECT_EQ(err.Kind(), c.Kind) << c.Code << " from " << c.Call;
        // The kind must also come through unchanged in an ECommError built around the TSysError.
        const ECommError e(QStringLiteral("text"), QStringLiteral("channel"), QString(), 4097, err);
        EXPECT_EQ(e.Kind(), c.Kind) << c.Code << " from " << c.Call;
    }
}

TEST(SysErrorKind, SerialDeviceOpensReportTheKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int master = -1;
    int slave = -1;
    // A pseudo-terminal pair gives a real terminal device to open. The slave end is closed once
    // its name is known, and only the master stays open to the end.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    ::close(slave);

    auto holder = CreateSerialDevice();
    // The holder opens the device first, so the third row finds it held and must report Busy.
    ASSERT_TRUE(holder->Open(QString::fromLocal8Bit(name)).Ok());
    const struct {
        QString Path;
        TSysErrorKind Kind;
    } cases[] = {
        {dir.filePath(QStringLiteral("ttyNone")), TSysErrorKind::Missing},
        {QString(), TSysErrorKind::Missing},
        {QString::fromLocal8Bit(name), TSysErrorKind::Busy}, // held by the first device
        {QStringLiteral("/dev/null"), TSysErrorKind::Other}, // no terminal
    };
    for (const auto &c : cases) {
        auto device = CreateSerialDevice();
        const TSysError err = device->Open(c.Path);
        EXPECT_EQ(err.Kind(), c.Kind) << c.Path.toStdString() << ": " << err.CallName().toStdString() << " "
                                      << err.Message().toStdString();
        // No failed open may leave the device open.
        EXPECT_FALSE(device->IsOpen());
    }
    holder->Close();
    ::close(master);
}
