/*
 * Builds, defaults, checks and converts the 52-byte communication-configuration record.
 * CommConfigToBytes writes the fields one at a time in record order through a little-endian
 * Writer, and CommConfigFromBytes reads them back in the same order through a Reader, so the
 * stored form depends on neither the host's struct layout nor its byte order. The hex forms wrap
 * these two. ClearCommConfig and SetDefCommDcb prepare a fresh record, and CommConfigUsable checks
 * a record before it is applied.
 */
#include "comm/serial_config.h"

#include "services/hex_buffers.h"

#include <QtEndian>

namespace kiv {

namespace {

// Little-endian writer and reader over the 52 bytes.
class Writer {
public:
    // Writer appends to the caller's array, which must outlive it; each call grows the array by 1,
    // 2 or 4 bytes.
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
    // Reader keeps only a position and checks no length, so its caller must hold every byte it
    // reads; CommConfigFromBytes ensures this with its size check before it starts reading.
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

std::uint32_t ClearCommConfig(TCommConfigRecord &Cfg)
{
    // Zeroes every field, including Fill and the reserved words, before the two sizes are set.
    Cfg = TCommConfigRecord{};
    Cfg.dwSize = CommConfigSize;
    Cfg.dcb.DCBlength = DcbSize;
    return CommConfigSize;
}

void SetDefCommDcb(TDcb &dcb)
{
    // Clearing Flags first turns off every flag not set below, such as the parity check, CTS/DSR
    // flow and abort on error. The result is Flags = 0x1311: binary 0x1, DTR enable 0x10, OutX
    // 0x100, InX 0x200 and RTS enable 0x1000.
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

QByteArray CommConfigToBytes(const TCommConfigRecord &cfg)
{
    QByteArray b;
    b.reserve(CommConfigSize);
    Writer w(b);
    // The write order mirrors the layout the header asserts: bytes 0..7 for size, version and
    // reserved, the 28-byte DCB at 8..35, provider fields from 36, and Fill at 50..51. For
    // example, BaudRate 9600 is written at offset 12 as bytes 80 25 00 00.
    w.U32(cfg.dwSize);
    w.U16(cfg.wVersion);
    w.U16(cfg.wReserved);
    const TDcb &d = cfg.dcb;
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

std::optional<TCommConfigRecord> CommConfigFromBytes(const QByteArray &bytes)
{
    // A wrong length gives nothing, so the Reader never runs past the buffer. No field value is
    // checked here; dwSize and DCBlength are taken as stored.
    if (bytes.size() != static_cast<qsizetype>(CommConfigSize))
        return std::nullopt;
    TCommConfigRecord cfg;
    Reader r(bytes);
    cfg.dwSize = r.U32();
    cfg.wVersion = r.U16();
    cfg.wReserved = r.U16();
    TDcb &d = cfg.dcb;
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

QString CommConfigToHex(const TCommConfigRecord &cfg) { return BinToHexStrW(CommConfigToBytes(cfg)); }

std::optional<TCommConfigRecord> CommConfigFromHex(const QString &text)
{
    QByteArray bytes;
    // HexStrToBinW is given the expected size of 52 bytes. When it refuses the text, nothing is
    // returned; otherwise the size check in CommConfigFromBytes still applies.
    if (!HexStrToBinW(text, bytes, static_cast<int>(CommConfigSize)))
        return std::nullopt;
    return CommConfigFromBytes(bytes);
}

bool CommConfigUsable(const TCommConfigRecord &cfg)
{
    const TDcb &d = cfg.dcb;
    // Flags and the provider fields are not checked. For example, 9600 baud with ByteSize 7,
    // Parity 2 (EVENPARITY) and StopBits 0 passes, while ByteSize 9, Parity 5 or a rate of 0
    // fails.
    return d.BaudRate > 0 && d.ByteSize >= 5 && d.ByteSize <= 8 && d.Parity <= SPACEPARITY &&
           d.StopBits <= TWOSTOPBITS;
}

} // namespace kiv
