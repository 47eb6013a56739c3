#pragma once
// XModemSend: uploads one file over an open channel with XMODEM-CRC (the sending side only).
//
// The receiver starts the transfer with "C"; each 128-byte block goes out framed by SOH, the
// block number and its complement, and closed by the CRC-16/XMODEM of the data (high byte
// first); a short last block is padded with 0x00. The receiver answers ACK or NAK; a block goes
// out at most six times. After the last block the sender sends EOT.
//
// A transfer that fails never ends with EOT (which would tell the receiver that a truncated
// image is complete): it cancels with two CAN bytes.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>

namespace kiv {

class TCOMM_DEVICE;

// Control bytes of the protocol.
namespace xmodem {
constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t ETB = 0x17;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t CRC_START = 0x43; // "C"
constexpr int DataSize = 128;
constexpr int BlockSize = 133;
constexpr int MaxRepeats = 5; // NAKs answered with a repeat; the sixth NAK fails the block
} // namespace xmodem

// The transfer's pauses; tests shorten them.
struct TXModemTimings {
    // Longest wait for one look at the receive buffer (a hand-over ends it at once).
    std::chrono::milliseconds PollStep{5};
    // Silence after a block (or its repeat) that fails the transfer: 100 looks of 5 ms.
    std::chrono::milliseconds NoAnswerLimit{500};
    // Pause with the "done" title shown.
    std::uint32_t DonePause = 250;
};
extern TXModemTimings XModemTimings;

// Why a transfer failed, for the message a front end shows: the block it stopped at (1 = the
// first block of the image, counted without the wrap of the block number).
struct TXModemFailure {
    enum TKind {
        xfNone,           // completed, or not started (abort flag set, no live channel)
        xfNoAnswer,       // the block got no answer within NoAnswerLimit
        xfRefused,        // the block was NAKed once more than MaxRepeats allows
        xfEndedByReceiver,// the receiver answered EOT, ETB, CAN or "C" (Answer holds it)
        xfUnknownAnswer,  // any other answer byte (Answer holds it)
        xfError,          // an exception: a cancel, a failed write (Text holds its message)
    };
    TKind Kind = xfNone;
    int Block = 0;
    std::uint8_t Answer = 0;
    QString Text;
};

// Sends Image, a snapshot the caller took (the data cannot change under the transfer); Title
// names it in the process box. Results, reports and raising as the file form below; Failure,
// when given, receives the reason of a failed transfer.
bool XModemSend(const QByteArray &Image, const QString &Title, TCOMM_DEVICE *Dev,
                TXModemFailure *Failure = nullptr);

// Sends the file. Returns TRUE WHEN THE TRANSFER FAILED, false when it completed. Returns true at
// once (nothing shown, nothing sent) when the abort flag is set or Dev is not a live channel.
// Raises the abort exception when the user cancels, and the channel error when the final
// cancel cannot be written. Every failure is reported with the place "XModemSend". The file is
// read whole before the first block goes out.
bool XModemSend(const QString &FileName, TCOMM_DEVICE *Dev);

// CRC-16/XMODEM of Count data bytes starting at offset 3 of a block.
std::uint16_t CalCRC(const std::uint8_t *Block, int Count);

} // namespace kiv
