#pragma once
// The configuration record (comm/serial_config.h) on a POSIX terminal device: termios and the
// modem-line ioctls. Only the POSIX serial device and its tests use this header.
//
// The line is always raw: no echo, no canonical input, no signals, no line-end translation,
// receiver on, modem control lines ignored for opening (CLOCAL). Mapped fields: baud rate,
// ByteSize (5..8), Parity (none, odd, even, mark, space), StopBits (one; one and a half and
// two both give two stop bits, which the UART turns into 1.5 with 5 data bits), fOutX (IXON),
// fInX (IXOFF), XonChar/XoffChar (VSTART/VSTOP), fParity (INPCK), fOutxCtsFlow or RTS
// handshake (CRTSCTS). DTR and RTS are set through the modem-line ioctls (ApplyModemLines).
// Flags with no termios counterpart (DSR flow and sensitivity, fTXContinueOnXoff, error
// character, NUL stripping, abort on error) stay in the record without effect.

#include "comm/comm_device_error.h"
#include "comm/serial_config.h"

#include <termios.h>

namespace kiv {

// Standard rate constant (B115200 ...) of a baud rate, or 0 when the rate has none.
unsigned StandardSpeed(std::uint32_t baud);
// Baud rate of a standard rate constant, or 0.
std::uint32_t SpeedToBaud(unsigned speed);

// Writes the line settings of dcb into t (the baud rate only when it is a standard rate).
// False when a value cannot be expressed (data bits outside 5..8, unknown parity or stop bits,
// baud rate 0).
bool DcbToTermios(const TDcb &dcb, termios &t);
// Reads the line settings of t into dcb; fields termios does not hold stay as they are.
void TermiosToDcb(const termios &t, TDcb &dcb);

// Applies dcb to the open terminal device fd (termios, any baud rate, DTR/RTS lines). The
// failed call when the device refuses (EINVAL "tcsetattr" for settings it did not take).
TSysError ApplyDcb(int fd, const TDcb &dcb);
// Reads the device's line settings into dcb (including a non-standard baud rate and the
// DTR/RTS lines where the driver has them). The failed call when fd is no terminal.
TSysError ReadDcb(int fd, TDcb &dcb);
// Raises or drops DTR and RTS as the record's control modes say. A device without modem lines
// (a pseudo-terminal answers ENOTTY or EINVAL) counts as done; any other refusal is returned.
TSysError ApplyModemLines(int fd, const TDcb &dcb);
// Raises (on) or drops one modem line (TIOCM_DTR, TIOCM_RTS), with the same tolerance.
TSysError SetModemLine(int fd, int line, bool on);
// True for the answers of a device that has no modem lines.
bool NoModemLines(int code);

// The whole line state of a device (the kernel's settings, any rate included), taken at open
// and put back at close.
struct TLineState {
    alignas(4) unsigned char Raw[64] = {};
    bool Valid = false;
};
TSysError SaveLine(int fd, TLineState &state);
TSysError RestoreLine(int fd, const TLineState &state);
} // namespace kiv
