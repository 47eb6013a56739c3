/*
 * Converts between the configuration record and termios, and applies or reads it on an open
 * terminal descriptor. ApplyDcb reads the current termios, rewrites it through DcbToTermios and
 * sets it. For a rate with no B-constant it then patches the rate through TCGETS2/TCSETS2, reads
 * back size, parity and stop bits to catch settings the driver dropped, and finally sets DTR and
 * RTS. ReadDcb goes the other way through TermiosToDcb, adding a non-standard rate from termios2
 * and the line levels from TIOCMGET. SaveLine and RestoreLine copy the whole termios2 record into
 * and out of TLineState's raw bytes.
 */
#include "comm/serial_termios_posix.h"

#include <asm/ioctls.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

// The kernel's extended line settings, which carry any baud rate (BOTHER). The C library's
// termios header and the kernel's termbits header cannot be included together, so the record
// is declared here as the kernel defines it; TCGETS2/TCSETS2 refer to it by this name.
struct termios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

namespace kiv {

// SaveLine and RestoreLine memcpy the whole kernel record into Raw, so the build fails here rather
// than overrun it if the record outgrows 64 bytes.
static_assert(sizeof(termios2) <= sizeof(TLineState::Raw));

namespace {

constexpr tcflag_t KernelBOTHER = 0010000; // "other" rate: the rate is in c_ispeed/c_ospeed
constexpr int KernelIBSHIFT = 16;          // position of the input rate in c_cflag

struct SpeedEntry {
    std::uint32_t Baud;
    speed_t Speed;
};

// Searched linearly in both directions; a rate not listed (250000, say) gives 0 from
// StandardSpeed, which sends ApplyDcb down the termios2 path.
constexpr SpeedEntry Speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

unsigned StandardSpeed(std::uint32_t baud)
{
    for (const auto &e : Speeds)
        if (e.Baud == baud)
            return e.Speed;
    return 0;
}

// 0 for BOTHER or any unlisted constant; TermiosToDcb then leaves the record's BaudRate unchanged.
std::uint32_t SpeedToBaud(unsigned speed)
{
    for (const auto &e : Speeds)
        if (e.Speed == speed)
            return e.Baud;
    return 0;
}

bool DcbToTermios(const TDcb &dcb, termios &t)
{
    // Every check happens before t is touched, so a false result leaves t exactly as the caller
    // passed it.
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS)
        return false;

    // Raw line.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is queued, with no
    // inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    // ByteSize is already limited to 5..8, so the index is 0..3: 7 gives Sizes[2], CS7.
    t.c_cflag |= Sizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY:
        t.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        t.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // Anything but ONESTOPBIT, one and a half included, sets CSTOPB.
    if (dcb.StopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    if (dcb.fParity())
        t.c_iflag |= INPCK;
    if (dcb.fOutX())
        t.c_iflag |= IXON;
    if (dcb.fInX())
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = dcb.XonChar;
    t.c_cc[VSTOP] = dcb.XoffChar;
    if (dcb.fOutxCtsFlow() || dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE)
        t.c_cflag |= CRTSCTS;

    // A non-standard rate leaves the speed bits as tcgetattr read them; ApplyDcb replaces them
    // afterwards through TCSETS2.
    if (const speed_t s = StandardSpeed(dcb.BaudRate)) {
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    return true;
}

void TermiosToDcb(const termios &t, TDcb &dcb)
{
    if (const std::uint32_t baud = SpeedToBaud(cfgetospeed(&t)))
        dcb.BaudRate = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.SetfBinary(true);
    dcb.SetfParity((t.c_iflag & INPCK) != 0);
    dcb.SetfOutX((t.c_iflag & IXON) != 0);
    dcb.SetfInX((t.c_iflag & IXOFF) != 0);
    dcb.XonChar = t.c_cc[VSTART];
    dcb.XoffChar = t.c_cc[VSTOP];
    const bool rtscts = (t.c_cflag & CRTSCTS) != 0;
    dcb.SetfOutxCtsFlow(rtscts);
    // Without CRTSCTS a handshake RTS mode becomes ENABLE, so the record never claims a handshake
    // the line lacks; toggle and disable are kept.
    if (rtscts)
        dcb.SetfRtsControl(RTS_CONTROL_HANDSHAKE);
    else if (dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE)
        dcb.SetfRtsControl(RTS_CONTROL_ENABLE);
}

TSysError ApplyDcb(int fd, const TDcb &dcb)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return TSysError::FromErrno("tcgetattr");
    if (!DcbToTermios(dcb, t))
        return TSysError::Of(EINVAL, "tcsetattr");
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return TSysError::FromErrno("tcsetattr");
    // TCSETS2 must come after tcsetattr: the other order would let tcsetattr overwrite the rate
    // with the old speed bits. TCGETS2 reads back the flags just set, so only the rate fields
    // change.
    if (!StandardSpeed(dcb.BaudRate)) {
        // Any other rate goes through the kernel's extended settings.
        struct termios2 t2 {};
        if (ioctl(fd, TCGETS2, &t2) != 0)
            return TSysError::FromErrno("ioctl(TCGETS2)");
        t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
        t2.c_cflag |= KernelBOTHER;
        // The input rate sits CBAUD's width higher in c_cflag; marking it BOTHER too makes the
        // kernel take the input rate from c_ispeed.
        t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD << KernelIBSHIFT);
        t2.c_cflag |= KernelBOTHER << KernelIBSHIFT;
        t2.c_ispeed = dcb.BaudRate;
        t2.c_ospeed = dcb.BaudRate;
        if (ioctl(fd, TCSETS2, &t2) != 0)
            return TSysError::FromErrno("ioctl(TCSETS2)");
    }
    // tcsetattr succeeds when any part was taken; read back what matters.
    termios check{};
    if (tcgetattr(fd, &check) != 0)
        return TSysError::FromErrno("tcgetattr");
    // Only size, parity enable and stop bits are compared; a driver that keeps CS8 when asked for
    // CS5 yields EINVAL "tcsetattr". Rate and flow control are not checked.
    if ((check.c_cflag & (CSIZE | PARENB | CSTOPB)) != (t.c_cflag & (CSIZE | PARENB | CSTOPB)))
        return TSysError::Of(EINVAL, "tcsetattr");
    return ApplyModemLines(fd, dcb);
}

TSysError ReadDcb(int fd, TDcb &dcb)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return TSysError::FromErrno("tcgetattr");
    TermiosToDcb(t, dcb);
    // BOTHER in the speed bits means the real rate is only in termios2; if TCGETS2 fails, BaudRate
    // keeps what TermiosToDcb left.
    if ((t.c_cflag & CBAUD) == KernelBOTHER) {
        struct termios2 t2 {};
        if (ioctl(fd, TCGETS2, &t2) == 0)
            dcb.BaudRate = t2.c_ospeed;
    }
    // A device without modem lines keeps the record's modes.
    int lines = 0;
    // A failed TIOCMGET leaves both control modes as the record had them. Handshake DTR and
    // handshake or toggle RTS are kept because a line level cannot describe them.
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        if (dcb.fDtrControl() != DTR_CONTROL_HANDSHAKE)
            dcb.SetfDtrControl((lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
        if (dcb.fRtsControl() != RTS_CONTROL_HANDSHAKE && dcb.fRtsControl() != RTS_CONTROL_TOGGLE)
            dcb.SetfRtsControl((lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    }
    return TSysError{};
}

bool NoModemLines(int code) { return code == ENOTTY || code == EINVAL; }

TSysError SetModemLine(int fd, int line, bool on)
{
    int bit = line;
    // errno is read only when the ioctl failed; ENOTTY or EINVAL counts as success.
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || NoModemLines(errno))
        return TSysError{};
    return TSysError::FromErrno(on ? "ioctl(TIOCMBIS)" : "ioctl(TIOCMBIC)");
}

TSysError ApplyModemLines(int fd, const TDcb &dcb)
{
    if (TSysError err = SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl() != DTR_CONTROL_DISABLE); err.Failed())
        return err;
    // Under RTS handshake the driver drives RTS through CRTSCTS, so it is left alone.
    if (dcb.fRtsControl() != RTS_CONTROL_HANDSHAKE)
        return SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl() != RTS_CONTROL_DISABLE);
    return TSysError{};
}

TSysError SaveLine(int fd, TLineState &state)
{
    // Cleared first, so after a failed save RestoreLine puts nothing back.
    state.Valid = false;
    struct termios2 t2 {};
    if (ioctl(fd, TCGETS2, &t2) != 0)
        return TSysError::FromErrno("ioctl(TCGETS2)");
    std::memcpy(state.Raw, &t2, sizeof t2);
    state.Valid = true;
    return TSysError{};
}

TSysError RestoreLine(int fd, const TLineState &state)
{
    // Nothing was saved: success without touching the device.
    if (!state.Valid)
        return TSysError{};
    struct termios2 t2 {};
    std::memcpy(&t2, state.Raw, sizeof t2);
    if (ioctl(fd, TCSETS2, &t2) != 0)
        return TSysError::FromErrno("ioctl(TCSETS2)");
    return TSysError{};
}

} // namespace kiv
