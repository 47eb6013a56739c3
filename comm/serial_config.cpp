#include "comm/serial_config.h"

#include "services/hex_buffers.h"

#include <QtEndian>

#include <asm/ioctls.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>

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

namespace {

constexpr tcflag_t KernelBOTHER = 0010000; // "other" rate: the rate is in c_ispeed/c_ospeed
constexpr int KernelIBSHIFT = 16;          // position of the input rate in c_cflag

struct SpeedEntry {
    std::uint32_t Baud;
    speed_t Speed;
};

constexpr SpeedEntry Speeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Little-endian writer and reader over the 52 bytes.
class Writer {
public:
    explicit Writer(QByteArray &b) : B(b) {}
    void U8(std::uint8_t v) { B.append(static_cast<char>(v)); }
    void U16(std::uint16_t v)
    {
        char c[2];
        qToLittleEndian(v, c);
        B.append(c, 2);
    }
    void U32(std::uint32_t v)
    {
        char c[4];
        qToLittleEndian(v, c);
        B.append(c, 4);
    }

private:
    QByteArray &B;
};

class Reader {
public:
    explicit Reader(const QByteArray &b) : P(b.constData()) {}
    std::uint8_t U8() { return static_cast<std::uint8_t>(*P++); }
    std::uint16_t U16()
    {
        auto v = qFromLittleEndian<std::uint16_t>(P);
        P += 2;
        return v;
    }
    std::uint32_t U32()
    {
        auto v = qFromLittleEndian<std::uint32_t>(P);
        P += 4;
        return v;
    }

private:
    const char *P;
};

} // namespace

std::uint32_t ClearCommConfig(_COMMCONFIG &Cfg)
{
    Cfg = _COMMCONFIG{};
    Cfg.dwSize = CommConfigSize;
    Cfg.dcb.DCBlength = DcbSize;
    return CommConfigSize;
}

void SetDefCommDcb(_DCB &dcb)
{
    dcb.Flags = 0;
    dcb.SetfBinary(true);
    dcb.SetfDtrControl(DTR_CONTROL_ENABLE);
    dcb.SetfOutX(true);
    dcb.SetfInX(true);
    dcb.SetfRtsControl(RTS_CONTROL_ENABLE);
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // A device without a rate (a pseudo-terminal at "0 baud") gets the customary one; applying
    // rate 0 would hang the line up.
    if (dcb.BaudRate == 0)
        dcb.BaudRate = DefaultBaudRate;
}

QByteArray CommConfigToBytes(const _COMMCONFIG &cfg)
{
    QByteArray b;
    b.reserve(CommConfigSize);
    Writer w(b);
    w.U32(cfg.dwSize);
    w.U16(cfg.wVersion);
    w.U16(cfg.wReserved);
    const _DCB &d = cfg.dcb;
    w.U32(d.DCBlength);
    w.U32(d.BaudRate);
    w.U32(d.Flags);
    w.U16(d.wReserved);
    w.U16(d.XonLim);
    w.U16(d.XoffLim);
    w.U8(d.ByteSize);
    w.U8(d.Parity);
    w.U8(d.StopBits);
    w.U8(d.XonChar);
    w.U8(d.XoffChar);
    w.U8(d.ErrorChar);
    w.U8(d.EofChar);
    w.U8(d.EvtChar);
    w.U16(d.wReserved1);
    w.U32(cfg.dwProviderSubType);
    w.U32(cfg.dwProviderOffset);
    w.U32(cfg.dwProviderSize);
    w.U16(cfg.wcProviderData);
    w.U16(cfg.Fill);
    return b;
}

std::optional<_COMMCONFIG> CommConfigFromBytes(const QByteArray &bytes)
{
    if (bytes.size() != static_cast<qsizetype>(CommConfigSize))
        return std::nullopt;
    _COMMCONFIG cfg;
    Reader r(bytes);
    cfg.dwSize = r.U32();
    cfg.wVersion = r.U16();
    cfg.wReserved = r.U16();
    _DCB &d = cfg.dcb;
    d.DCBlength = r.U32();
    d.BaudRate = r.U32();
    d.Flags = r.U32();
    d.wReserved = r.U16();
    d.XonLim = r.U16();
    d.XoffLim = r.U16();
    d.ByteSize = r.U8();
    d.Parity = r.U8();
    d.StopBits = r.U8();
    d.XonChar = r.U8();
    d.XoffChar = r.U8();
    d.ErrorChar = r.U8();
    d.EofChar = r.U8();
    d.EvtChar = r.U8();
    d.wReserved1 = r.U16();
    cfg.dwProviderSubType = r.U32();
    cfg.dwProviderOffset = r.U32();
    cfg.dwProviderSize = r.U32();
    cfg.wcProviderData = r.U16();
    cfg.Fill = r.U16();
    return cfg;
}

QString CommConfigToHex(const _COMMCONFIG &cfg) { return BinToHexStrW(CommConfigToBytes(cfg)); }

std::optional<_COMMCONFIG> CommConfigFromHex(const QString &text)
{
    QByteArray bytes;
    if (!HexStrToBinW(text, bytes, static_cast<int>(CommConfigSize)))
        return std::nullopt;
    return CommConfigFromBytes(bytes);
}

bool CommConfigUsable(const _COMMCONFIG &cfg)
{
    const _DCB &d = cfg.dcb;
    return d.BaudRate > 0 && d.ByteSize >= 5 && d.ByteSize <= 8 && d.Parity <= SPACEPARITY &&
           d.StopBits <= TWOSTOPBITS;
}

unsigned StandardSpeed(std::uint32_t baud)
{
    for (const auto &e : Speeds)
        if (e.Baud == baud)
            return e.Speed;
    return 0;
}

std::uint32_t SpeedToBaud(unsigned speed)
{
    for (const auto &e : Speeds)
        if (e.Speed == speed)
            return e.Baud;
    return 0;
}

bool DcbToTermios(const _DCB &dcb, termios &t)
{
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS)
        return false;

    // Raw line.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR | IUCLC |
                                        IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOKE |
                                        ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= Sizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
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

    if (const speed_t s = StandardSpeed(dcb.BaudRate)) {
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    return true;
}

void TermiosToDcb(const termios &t, _DCB &dcb)
{
    if (const std::uint32_t baud = SpeedToBaud(cfgetospeed(&t)))
        dcb.BaudRate = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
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
    if (rtscts)
        dcb.SetfRtsControl(RTS_CONTROL_HANDSHAKE);
    else if (dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE)
        dcb.SetfRtsControl(RTS_CONTROL_ENABLE);
}

bool ApplyDcb(int fd, const _DCB &dcb)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    if (!DcbToTermios(dcb, t)) {
        errno = EINVAL;
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    if (!StandardSpeed(dcb.BaudRate)) {
        // Any other rate goes through the kernel's extended settings.
        struct termios2 t2 {};
        if (ioctl(fd, TCGETS2, &t2) != 0)
            return false;
        t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
        t2.c_cflag |= KernelBOTHER;
        t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD << KernelIBSHIFT);
        t2.c_cflag |= KernelBOTHER << KernelIBSHIFT;
        t2.c_ispeed = dcb.BaudRate;
        t2.c_ospeed = dcb.BaudRate;
        if (ioctl(fd, TCSETS2, &t2) != 0)
            return false;
    }
    // tcsetattr succeeds when any part was taken; read back what matters.
    termios check{};
    if (tcgetattr(fd, &check) != 0)
        return false;
    if ((check.c_cflag & (CSIZE | PARENB | CSTOPB)) != (t.c_cflag & (CSIZE | PARENB | CSTOPB))) {
        errno = EINVAL;
        return false;
    }
    ApplyModemLines(fd, dcb);
    return true;
}

bool ReadDcb(int fd, _DCB &dcb)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    TermiosToDcb(t, dcb);
    if ((t.c_cflag & CBAUD) == KernelBOTHER) {
        struct termios2 t2 {};
        if (ioctl(fd, TCGETS2, &t2) == 0)
            dcb.BaudRate = t2.c_ospeed;
    }
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        if (dcb.fDtrControl() != DTR_CONTROL_HANDSHAKE)
            dcb.SetfDtrControl((lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
        if (dcb.fRtsControl() != RTS_CONTROL_HANDSHAKE && dcb.fRtsControl() != RTS_CONTROL_TOGGLE)
            dcb.SetfRtsControl((lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    }
    return true;
}

void ApplyModemLines(int fd, const _DCB &dcb)
{
    int dtr = TIOCM_DTR;
    ioctl(fd, dcb.fDtrControl() == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
    if (dcb.fRtsControl() != RTS_CONTROL_HANDSHAKE) {
        int rts = TIOCM_RTS;
        ioctl(fd, dcb.fRtsControl() == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
    }
}

} // namespace kiv
