// The configuration record on a terminal device: the termios mapping, applying and reading
// back, the modem lines, and the line state saved and restored around a port's use.

#include "comm/serial_termios_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

using namespace kiv;

// Each case lists the DCB fields and the termios bits that must be set and cleared. OutX maps to
// IXON, InX to IXOFF, Cts to CRTSCTS. Mark parity is CMSPAR with PARODD, space is CMSPAR without
// it, and one and a half stop bits map to CSTOPB.
TEST(SerialTermios, LineSettingsMapBothWays)
{
    struct Case {
        std::uint8_t ByteSize, Parity, StopBits;
        bool OutX, InX, Cts;
        tcflag_t CflagSet, CflagClear, IflagSet, IflagClear;
    };
    const Case cases[] = {
        {8, NOPARITY, ONESTOPBIT, false, false, false, CS8, PARENB | CSTOPB | CRTSCTS, 0, IXON | IXOFF},
        {7, EVENPARITY, ONESTOPBIT, true, true, false, CS7 | PARENB, PARODD | CMSPAR | CSTOPB, IXON | IXOFF,
         0},
        {5, ODDPARITY, TWOSTOPBITS, true, false, false, CS5 | PARENB | PARODD | CSTOPB, CMSPAR, IXON, IXOFF},
        {6, MARKPARITY, ONESTOPBIT, false, true, true, CS6 | PARENB | PARODD | CMSPAR | CRTSCTS, CSTOPB,
         IXOFF, IXON},
        {8, SPACEPARITY, ONE5STOPBITS, false, false, false, CS8 | PARENB | CMSPAR | CSTOPB, PARODD, 0,
         IXON | IXOFF},
    };
    for (const Case &c : cases) {
        TDcb d;
        d.BaudRate = 57600;
        d.ByteSize = c.ByteSize;
        d.Parity = c.Parity;
        d.StopBits = c.StopBits;
        d.SetfOutX(c.OutX);
        d.SetfInX(c.InX);
        d.SetfOutxCtsFlow(c.Cts);
        d.XonChar = 0x11;
        d.XoffChar = 0x13;
        termios t{};
        // Cooked-mode flags are filled in first, so the checks below show DcbToTermios clears
        // them.
        t.c_lflag = ECHO | ICANON | ISIG;
        t.c_iflag = ICRNL | IXANY;
        t.c_oflag = OPOST | ONLCR;
        ASSERT_TRUE(DcbToTermios(d, t));
        const std::string what = "bits " + std::to_string(c.ByteSize) + " parity " +
                                 std::to_string(c.Parity) + " stop " + std::to_string(c.StopBits);
        // CSIZE is a multi-bit field whose values are not independent bits, so it is compared as a
        // whole rather than by mask.
        EXPECT_EQ(t.c_cflag & CSIZE, c.CflagSet & CSIZE) << what;
        EXPECT_EQ(t.c_cflag & (c.CflagSet & ~CSIZE), c.CflagSet & ~CSIZE) << what;
        // Bits the case requires cleared.
        EXPECT_EQ(t.c_cflag & c.CflagClear, 0u) << what;
        EXPECT_EQ(t.c_iflag & c.IflagSet, c.IflagSet) << what;
        EXPECT_EQ(t.c_iflag & c.IflagClear, 0u) << what;
        // Always raw.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u) << what;
        EXPECT_EQ(t.c_iflag & (ICRNL | IXANY), 0u) << what;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << what;
        // CLOCAL and CREAD are set in every case.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD)) << what;
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600)) << what;

        TDcb back;
        TermiosToDcb(t, back);
        EXPECT_EQ(back.BaudRate, 57600u) << what;
        EXPECT_EQ(back.ByteSize, c.ByteSize) << what;
        EXPECT_EQ(back.Parity, c.Parity) << what;
        // CSTOPB cannot tell one and a half from two, so ONE5STOPBITS reads back as TWOSTOPBITS.
        EXPECT_EQ(back.StopBits, c.StopBits == ONESTOPBIT ? ONESTOPBIT : TWOSTOPBITS) << what;
        EXPECT_EQ(back.fOutX(), c.OutX) << what;
        EXPECT_EQ(back.fInX(), c.InX) << what;
        EXPECT_EQ(back.fOutxCtsFlow(), c.Cts) << what;
    }
}

// Each bad field is changed alone on a copy of an accepted record, so any refusal comes from that
// field.
TEST(SerialTermios, ValuesTermiosCannotHoldAreRefused)
{
    TDcb d;
    d.BaudRate = 9600;
    d.ByteSize = 8;
    termios t{};
    EXPECT_TRUE(DcbToTermios(d, t));
    TDcb bad = d;
    bad.ByteSize = 4;
    EXPECT_FALSE(DcbToTermios(bad, t));
    bad = d;
    bad.Parity = 5;
    EXPECT_FALSE(DcbToTermios(bad, t));
    bad = d;
    bad.StopBits = 3;
    EXPECT_FALSE(DcbToTermios(bad, t));
    bad = d;
    bad.BaudRate = 0;
    EXPECT_FALSE(DcbToTermios(bad, t));
}

// A pseudo-terminal takes every setting a serial driver does, except the modem lines.
class SerialTermiosDevice : public ::testing::Test {
protected:
    // A fresh pseudo-terminal for each test, closed in TearDown.
    void SetUp() override { ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override
    {
        ::close(Master);
        ::close(Slave);
    }
    int Master = -1;
    int Slave = -1;
};

TEST_F(SerialTermiosDevice, AppliedSettingsReadBack)
{
    for (std::uint32_t baud : {115200u, 9600u, 250000u /* no standard constant */}) {
        TDcb d;
        d.BaudRate = baud;
        // The rate is set before the defaults are filled in, and the readback expects it kept,
        // with 8 bits and no parity.
        SetDefCommDcb(d);
        d.SetfOutX(false);
        d.SetfInX(true);
        d.StopBits = TWOSTOPBITS;
        const TSysError applied = ApplyDcb(Slave, d);
        // On failure, prints the rate, the failing call and its system message.
        ASSERT_TRUE(applied.Ok()) << baud << ": " << applied.Call << " " << applied.Message().toStdString();
        TDcb back;
        ASSERT_TRUE(ReadDcb(Slave, back).Ok());
        EXPECT_EQ(back.BaudRate, baud);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.Parity, NOPARITY);
        EXPECT_EQ(back.StopBits, TWOSTOPBITS);
        EXPECT_FALSE(back.fOutX());
        EXPECT_TRUE(back.fInX());
        termios t{};
        ASSERT_EQ(tcgetattr(Slave, &t), 0);
        // ApplyDcb also leaves the line raw, with IEXTEN off as well.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

TEST_F(SerialTermiosDevice, SettingsTheDeviceDropsAreAFailure)
{
    // A pseudo-terminal always runs 8 data bits without parity, as a driver without parity
    // support would: the settings must not count as applied.
    TDcb d;
    d.BaudRate = 9600;
    SetDefCommDcb(d);
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    // The failure is reported as EINVAL under tcsetattr.
    const TSysError err = ApplyDcb(Slave, d);
    EXPECT_EQ(err.Code, EINVAL);
    EXPECT_STREQ(err.Call, "tcsetattr");
}

// A pipe is not a terminal, so both calls fail at the first attribute read with ENOTTY. Message
// gives the system's text for the code.
TEST_F(SerialTermiosDevice, NoTerminalNoSettings)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TDcb d;
    d.BaudRate = 9600;
    d.ByteSize = 8;
    const TSysError applied = ApplyDcb(fds[0], d);
    const TSysError read = ReadDcb(fds[0], d);
    EXPECT_EQ(applied.Code, ENOTTY);
    EXPECT_STREQ(applied.Call, "tcgetattr");
    EXPECT_EQ(read.Code, ENOTTY);
    EXPECT_EQ(read.Message(), QStringLiteral("Inappropriate ioctl for device"));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(SerialTermiosDevice, ModemLinesOfADeviceWithoutThemCountAsSet)
{
    // A pseudo-terminal answers the modem-line ioctls with ENOTTY or EINVAL: no failure.
    TDcb d;
    d.BaudRate = 9600;
    SetDefCommDcb(d);
    EXPECT_TRUE(ApplyModemLines(Slave, d).Ok());
    EXPECT_TRUE(SetModemLine(Slave, TIOCM_DTR, false).Ok());
    // ENOTTY and EINVAL mean the device has no modem lines; EIO is a real failure.
    EXPECT_TRUE(NoModemLines(ENOTTY));
    EXPECT_TRUE(NoModemLines(EINVAL));
    EXPECT_FALSE(NoModemLines(EIO));
    // Any other refusal is one: a descriptor that is not open.
    const TSysError err = SetModemLine(-1, TIOCM_RTS, true);
    EXPECT_EQ(err.Code, EBADF);
    EXPECT_STREQ(err.Call, "ioctl(TIOCMBIS)");
}

// Saves a cooked 2400 baud line, applies raw settings at 250000, then restores. Local flags, speed
// and the whole input and control flags must match the saved line.
TEST_F(SerialTermiosDevice, SavedLineComesBackExactly)
{
    // A line in cooked mode at 2400 baud (a non-standard rate is kept too).
    termios cooked{};
    ASSERT_EQ(tcgetattr(Slave, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cfsetispeed(&cooked, B2400);
    cfsetospeed(&cooked, B2400);
    ASSERT_EQ(tcsetattr(Slave, TCSANOW, &cooked), 0);
    TLineState saved;
    ASSERT_TRUE(SaveLine(Slave, saved).Ok());
    // Valid marks a state that holds a saved line.
    ASSERT_TRUE(saved.Valid);

    TDcb d;
    d.BaudRate = 250000;
    SetDefCommDcb(d);
    ASSERT_TRUE(ApplyDcb(Slave, d).Ok());
    ASSERT_TRUE(RestoreLine(Slave, saved).Ok());
    termios back{};
    ASSERT_EQ(tcgetattr(Slave, &back), 0);
    EXPECT_EQ(back.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(cfgetospeed(&back), static_cast<speed_t>(B2400));
    EXPECT_EQ(back.c_iflag, cooked.c_iflag);
    EXPECT_EQ(back.c_cflag, cooked.c_cflag);

    // Nothing saved: nothing restored.
    EXPECT_TRUE(RestoreLine(Slave, TLineState{}).Ok());
}
