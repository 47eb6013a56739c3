#pragma once
// The line configuration of a serial port.
//
// The configuration record keeps the layout of the communication-configuration record that the
// channel has always stored in its settings (key "CGFx"): 52 bytes, little-endian, with the
// device control block (DCB) at offset 8. The record and its stored forms are the same on every
// platform; applying it to a device is the serial device's part (comm/serial_device.h; on POSIX
// the termios mapping of comm/serial_termios_posix.h). Fields a platform cannot express stay in the
// record unchanged, so that a stored configuration survives a round trip.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv {

// Device control block: 28 bytes.
struct TDcb {
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0; // the bit fields below, in the order of the record's flag word
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;   // NOPARITY .. SPACEPARITY
    std::uint8_t StopBits = 0; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    std::uint8_t XonChar = 0;
    std::uint8_t XoffChar = 0;
    std::uint8_t ErrorChar = 0;
    std::uint8_t EofChar = 0;
    std::uint8_t EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    bool fBinary() const { return Bit(0); }
    bool fParity() const { return Bit(1); }
    bool fOutxCtsFlow() const { return Bit(2); }
    bool fOutxDsrFlow() const { return Bit(3); }
    std::uint32_t fDtrControl() const { return (Flags >> 4) & 3u; }
    bool fDsrSensitivity() const { return Bit(6); }
    bool fTXContinueOnXoff() const { return Bit(7); }
    bool fOutX() const { return Bit(8); }
    bool fInX() const { return Bit(9); }
    bool fErrorChar() const { return Bit(10); }
    bool fNull() const { return Bit(11); }
    std::uint32_t fRtsControl() const { return (Flags >> 12) & 3u; }
    bool fAbortOnError() const { return Bit(14); }

    void SetfBinary(bool on) { SetBit(0, on); }
    void SetfParity(bool on) { SetBit(1, on); }
    void SetfOutxCtsFlow(bool on) { SetBit(2, on); }
    void SetfOutxDsrFlow(bool on) { SetBit(3, on); }
    void SetfDtrControl(std::uint32_t v) { Flags = (Flags & ~(3u << 4)) | ((v & 3u) << 4); }
    void SetfDsrSensitivity(bool on) { SetBit(6, on); }
    void SetfTXContinueOnXoff(bool on) { SetBit(7, on); }
    void SetfOutX(bool on) { SetBit(8, on); }
    void SetfInX(bool on) { SetBit(9, on); }
    void SetfErrorChar(bool on) { SetBit(10, on); }
    void SetfNull(bool on) { SetBit(11, on); }
    void SetfRtsControl(std::uint32_t v) { Flags = (Flags & ~(3u << 12)) | ((v & 3u) << 12); }
    void SetfAbortOnError(bool on) { SetBit(14, on); }

    bool operator==(const TDcb &) const = default;

private:
    bool Bit(int n) const { return (Flags >> n) & 1u; }
    void SetBit(int n, bool on) { Flags = on ? (Flags | (1u << n)) : (Flags & ~(1u << n)); }
};

// Communication-configuration record: 52 bytes.
struct TCommConfigRecord {
    std::uint32_t dwSize = 0;
    std::uint16_t wVersion = 0;
    std::uint16_t wReserved = 0;
    TDcb dcb;
    std::uint32_t dwProviderSubType = 0;
    std::uint32_t dwProviderOffset = 0;
    std::uint32_t dwProviderSize = 0;
    std::uint16_t wcProviderData = 0;
    std::uint16_t Fill = 0; // the record's two alignment bytes, kept as they come

    bool operator==(const TCommConfigRecord &) const = default;
};

static_assert(sizeof(TDcb) == 28);
static_assert(offsetof(TDcb, ByteSize) == 18);
static_assert(sizeof(TCommConfigRecord) == 52);
static_assert(offsetof(TCommConfigRecord, dcb) == 8);
static_assert(offsetof(TCommConfigRecord, dwProviderSubType) == 36);
static_assert(offsetof(TCommConfigRecord, wcProviderData) == 48);

constexpr std::uint32_t CommConfigSize = 52;
constexpr std::uint32_t DcbSize = 28;

// Values of the record's fields.
enum : std::uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum : std::uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
enum : std::uint32_t {
    DTR_CONTROL_DISABLE = 0,
    DTR_CONTROL_ENABLE = 1,
    DTR_CONTROL_HANDSHAKE = 2,
    RTS_CONTROL_DISABLE = 0,
    RTS_CONTROL_ENABLE = 1,
    RTS_CONTROL_HANDSHAKE = 2,
    RTS_CONTROL_TOGGLE = 3,
};

// Fills the record with zero, sets dwSize to 52 and dcb.DCBlength to 28; returns 52.
std::uint32_t ClearCommConfig(TCommConfigRecord &Cfg);

// The default line settings: binary, DTR and RTS raised, XON/XOFF both ways (0x11/0x13),
// 8 data bits, no parity, one stop bit, every other flag off. The baud rate, XonLim, XoffLim
// and the other characters stay as they are, except that a rate of 0 becomes DefaultBaudRate.
constexpr std::uint32_t DefaultBaudRate = 9600;
void SetDefCommDcb(TDcb &dcb);

// The stored form: the 52 bytes in record order, little-endian.
QByteArray CommConfigToBytes(const TCommConfigRecord &cfg);
// Nothing unless bytes holds exactly 52 bytes.
std::optional<TCommConfigRecord> CommConfigFromBytes(const QByteArray &bytes);
// "CGFx": 104 upper-case hexadecimal digits, two per byte, high digit first.
QString CommConfigToHex(const TCommConfigRecord &cfg);
// Nothing unless text is exactly 104 hexadecimal digits.
std::optional<TCommConfigRecord> CommConfigFromHex(const QString &text);
// A record that can be applied to a port: a baud rate, 5 to 8 data bits, a known parity and
// stop-bit value.
bool CommConfigUsable(const TCommConfigRecord &cfg);

} // namespace kiv
