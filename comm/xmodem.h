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
//
// Two layers: XModemTransfer is the protocol core (blocks, answers, repeats) and tells its
// caller where it stands through a callback; XModemSend is the operation the updater calls,
// which shows that progress in the process box and reports failures.
//
// Everything runs on the main thread; answers arrive through the reader's hand-overs, which the
// waits serve.

#include "comm/comm_device_error.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

class QIODevice;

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

// Offsets in the block buffer.
constexpr int HeaderOffset = 0;                      // SOH, or the one control byte of a control transmission
constexpr int NumberOffset = 1;                      // block number, 1 for the first block, wrapping 255 -> 0
constexpr int ComplementOffset = 2;                  // ones' complement of the block number
constexpr int DataOffset = 3;                        // 128 data bytes
constexpr int CrcHighOffset = DataOffset + DataSize; // 131
constexpr int CrcLowOffset = CrcHighOffset + 1;      // 132
constexpr int BufferSize = BlockSize + 1;            // 134: the last byte is never sent
static_assert(CrcLowOffset + 1 == BlockSize);
} // namespace xmodem

// The transfer's pauses. XModemTimings holds the defaults; a call may pass its own.
struct TXModemTimings {
    // Longest wait for one look at the receive buffer (a hand-over ends it at once).
    std::chrono::milliseconds PollStep{5};
    // Silence after a block (or its repeat) that fails the transfer: 100 looks of 5 ms.
    std::chrono::milliseconds NoAnswerLimit{500};
    // Pause with the "done" title shown.
    std::uint32_t DonePause = 250;
    // Longest wait for the receiver's "C"; 0: no limit (a cancel ends the wait).
    std::chrono::milliseconds ClientWait{0};
};
extern TXModemTimings XModemTimings;

// Where the protocol core stands.
enum class TXModemStage {
    WaitForClient, // waiting for the receiver's "C"
    Beginning,     // "C" seen, the first block goes out next
    Progress,      // every tenth block: Percent of the file sent
    Done,          // EOT sent: Percent is 100
};
using TXModemProgress = std::function<void(TXModemStage Stage, int Percent)>;

// How the protocol ended when it did not raise.
enum class TXModemOutcome {
    Completed,     // every block acknowledged, EOT sent
    NakLimit,      // the sixth NAK of one block: two CAN bytes sent
    ReceiverEnded, // the receiver answered EOT, ETB, CAN or "C" instead: nothing more sent
};

// Why a transfer failed, for the message a front end shows: the block it stopped at (1 = the
// first block of the image, counted without the wrap of the block number).
struct TXModemFailure {
    enum TKind {
        xfNone,            // completed, or not started (abort flag set, no live channel)
        xfNoAnswer,        // the block got no answer within NoAnswerLimit
        xfRefused,         // the block was NAKed once more than MaxRepeats allows
        xfEndedByReceiver, // the receiver answered EOT, ETB, CAN or "C" (Answer holds it)
        xfUnknownAnswer,   // any other answer byte (Answer holds it)
        xfError,           // an exception: a cancel, a failed write, the channel's failed
                           // receiving (Text holds its message)
        xfNoReceiver,      // no "C" within ClientWait
    };
    TKind Kind = xfNone;
    int Block = 0;
    std::uint8_t Answer = 0;
    QString Text;
    std::chrono::milliseconds Limit{0}; // the limit that ran out (xfNoAnswer, xfNoReceiver)
    // xfError raised by the channel (an ECommError: a failed write, a hang-up): its system
    // error, which tells the kind of the port's failure.
    bool ChannelFailed = false;
    TSysError SysError;
};

// The protocol core: sends Size bytes of Source over Dev. Waits for "C" up to ClientWait (no
// limit when 0; a cancel ends the wait). Raises kiv::Exception for no "C" within ClientWait,
// for silence after a block (the catalogue text "XModem_No_Answer"), for an answer it does not
// know ("XModem_Unknown_Answer" + " CHAR 0x" + the byte), for a source that cannot be read; the
// channel's error for a failed write and, at once, for the channel's failed receiving
// (TCOMM_DEVICE::ReceiveFailure: a hang-up); the abort exception for a cancel. Sends no CAN itself except at the NAK limit: the caller
// cancels a transfer that raised.
// Failure, when given, tells where and why the protocol stopped, also when it raised.
TXModemOutcome XModemTransfer(QIODevice &Source, qint64 Size, TCOMM_DEVICE &Dev,
                              const TXModemTimings &Timings, const TXModemProgress &Progress = {},
                              TXModemFailure *Failure = nullptr);

// Sends Image, a snapshot the caller took (the data cannot change under the transfer); Title
// names it in the process box. Results, reports and raising as the file form below; Failure,
// when given, receives the reason of a failed transfer.
bool XModemSend(const QByteArray &Image, const QString &Title, TCOMM_DEVICE *Dev,
                TXModemFailure *Failure = nullptr, const TXModemTimings &Timings = XModemTimings);

// Sends the file. Returns TRUE WHEN THE TRANSFER FAILED, false when it completed. Returns true at
// once (nothing shown, nothing sent) when the abort flag is set or Dev is not a live channel.
// Raises the abort exception when the user cancels, and the channel error when the final
// cancel cannot be written (a cancel that cannot be written after the channel's receiving
// failed raises nothing more: that failure is the cause). A cancel that comes after the EOT
// went out is left to the caller (the abort flag stays set): the image is complete, and a
// late CAN would mean nothing to the receiver. Every exception of the transfer (no answer,
// unknown answer, no "C", file, channel) is reported with the place "XModemSend" and ends in
// two CAN bytes. The protocol's
// own endings are not reported: the sixth NAK of a block (CAN sent) and a receiver that
// answers EOT, ETB, CAN or "C" (nothing sent) return true without a report line. The file is
// read whole before the first block goes out, so a file that changes meanwhile cannot reach the
// receiver half old, half new.
bool XModemSend(const QString &FileName, TCOMM_DEVICE *Dev, const TXModemTimings &Timings = XModemTimings);

// CRC-16/XMODEM of Count data bytes starting at offset 3 of a block.
std::uint16_t CalCRC(const std::uint8_t *Block, int Count);

} // namespace kiv
