#include "comm/xmodem.h"

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/crc16.h"
#include "services/ansi_codepage.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <chrono>

namespace kiv {

TXModemTimings XModemTimings;

std::uint16_t CalCRC(const std::uint8_t *Block, int Count)
{
    return Crc16XModem(Block + 3, std::size_t(Count > 0 ? Count : 0));
}

namespace {

using namespace xmodem;
using Clock = std::chrono::steady_clock;

const QString Section = QStringLiteral("Connectoins");

// One transfer: the block buffer and the counters of one call of XModemSend.
class TXModemTransfer {
public:
    explicit TXModemTransfer(TCOMM_DEVICE *dev) : FDev(dev) {}

    // True when the transfer failed without an exception (answers that end it).
    bool Run(const QByteArray &image, const QString &title);
    TXModemFailure Failure;
    // Two CAN bytes: the receiver drops the transfer.
    void SendCancel()
    {
        FBlock.fill(0);
        FRetries = 0;
        FLength = 2;
        FBlock[0] = CAN;
        FBlock[1] = CAN;
        Transmit();
    }

private:
    void GetPackerNumber()
    {
        ++FNumber; // wraps from 255 to 0
        FBlock[1] = FNumber;
        FBlock[2] = std::uint8_t(~FNumber);
    }
    void SendBlock()
    {
        FRetries = 0;
        GetPackerNumber();
        const std::uint16_t crc = CalCRC(FBlock.data(), DataSize);
        FBlock[131] = std::uint8_t(crc >> 8);
        FBlock[132] = std::uint8_t(crc & 0xFF);
        FLength = BlockSize;
        Transmit();
    }
    void RepeatSendBlock()
    {
        ++FRetries;
        Transmit();
    }
    void SendChar(std::uint8_t c)
    {
        FBlock.fill(0);
        FRetries = 0;
        FLength = 1;
        FBlock[0] = c;
        Transmit();
    }
    void Transmit()
    {
        FDev->_SendEx(reinterpret_cast<const char *>(FBlock.data()), FLength);
        opAbort_CheckForAbort(false);
    }
    // One look's wait: ends at once when a hand-over delivers data, else after PollStep.
    static void Poll()
    {
        WaitAndServeHandOvers(XModemTimings.PollStep);
        ProcessMessages();
    }

    TCOMM_DEVICE *FDev;
    std::array<std::uint8_t, 134> FBlock{};
    std::uint8_t FNumber = 0;
    int FLength = 0;
    int FRetries = 0;
    int FProgressCounter = 1;
};

bool TXModemTransfer::Run(const QByteArray &image, const QString &title)
{
    const qint64 size = image.size();
    ShowStatusTitle(RdStrEx(Section, QStringLiteral("UploadFile"), QStringLiteral("Upload File:"))
                    + QStringLiteral(" \"") + title + QLatin1Char('"'));
    ShowStatusMsg(RdStrEx(Section, QStringLiteral("WaitForClient"), QStringLiteral("Wait For Client")));

    // The receiver asks for the transfer with "C". No time limit: a cancel ends the wait.
    FDev->Parser->Clear();
    while (!opAbort_IsAborted()) {
        opAbort_CheckForAbort(false);
        const QString text = FDev->Parser->GetText();
        if (!text.isEmpty() && text.contains(QLatin1Char(CRC_START)))
            break;
        Poll();
    }
    ShowStatusMsg(
        RdStrEx(Section, QStringLiteral("TransverBeginning"), QStringLiteral("Transver Beginning")));

    qint64 position = 0;
    while (position <= size) {
        opAbort_CheckForAbort(false);
        FBlock.fill(0);
        const qint64 got = std::min<qint64>(DataSize, size - position);
        if (got <= 0)
            break;
        std::memcpy(FBlock.data() + 3, image.constData() + position, std::size_t(got));
        position += got;
        ++Failure.Block;
        FBlock[0] = SOH;
        SendBlock();
        const int percent = int(position * 100 / size);
        if (FProgressCounter % 10 == 0) {
            ShowStatusMsg(QString::number(percent) + QLatin1Char('%'));
            UpdateProgress(percent);
        }
        ++FProgressCounter;

        // Each write cleared the receive buffer, so its first character is the answer.
        Clock::time_point sent = Clock::now();
        while (!opAbort_IsAborted()) {
            opAbort_CheckForAbort(false);
            if (FDev->Parser->GetCurrLen() <= 0) {
                if (Clock::now() - sent >= XModemTimings.NoAnswerLimit) {
                    Failure.Kind = TXModemFailure::xfNoAnswer;
                    throw Exception(RdStr(QStringLiteral("XModem_No_Answer")));
                }
                Poll();
                continue;
            }
            const QChar ch = FDev->Parser->GetChar(0);
            const char16_t code = ch.unicode();
            if (code == ACK)
                break;
            if (code == NAK) {
                if (FRetries < MaxRepeats) {
                    RepeatSendBlock();
                    sent = Clock::now();
                    continue;
                }
                Failure.Kind = TXModemFailure::xfRefused;
                SendCancel();
                return true;
            }
            if (code == EOT || code == ETB || code == CAN || code == CRC_START) {
                Failure.Kind = TXModemFailure::xfEndedByReceiver;
                Failure.Answer = std::uint8_t(code);
                return true;
            }
            unsigned char byte = '?';
            UnicodeCharToAnsi(ch, byte);
            Failure.Kind = TXModemFailure::xfUnknownAnswer;
            Failure.Answer = byte;
            throw Exception(RdStr(QStringLiteral("XModem_Unknown_Answer")) + QStringLiteral(" CHAR 0x")
                            + QStringLiteral("%1").arg(unsigned(byte), 2, 16, QLatin1Char('0')).toUpper());
        }
    }

    SendChar(EOT);
    ShowStatusMsg(QStringLiteral("100%"));
    UpdateProgress(100);
    opAbort_CheckForAbort(false);
    ShowStatusTitle(RdStrEx(Section, QStringLiteral("TransverDone"), QStringLiteral("Transver Done..")));
    XDelay(XModemTimings.DonePause, true);
    ShowStatusMsg(QString());
    HideProgress();
    return false;
}

} // namespace

namespace {

// One transfer with the process box shown: a failure is reported and cancels the receiver.
bool Transfer(TCOMM_DEVICE *Dev, const std::function<bool(TXModemTransfer &)> &run, TXModemFailure *Failure)
{
    if (opAbort_IsAborted() || !Dev || (ConnectionList && !ConnectionList->ValidateCom(Dev)))
        return true;
    ShowProcessBox(true, false);
    struct Hide {
        ~Hide() { HideProcessBox(); }
    } hide;
    TXModemTransfer transfer(Dev);
    struct Out {
        TXModemTransfer &Transfer;
        TXModemFailure *Target;
        ~Out()
        {
            if (Target)
                *Target = Transfer.Failure;
        }
    } out{transfer, Failure};
    auto failed = [&](const std::exception &e) {
        if (transfer.Failure.Kind == TXModemFailure::xfNone) {
            transfer.Failure.Kind = TXModemFailure::xfError;
            transfer.Failure.Text = ExceptionMessage(e);
        }
        ReportException(e, ErrUnit_Common, QStringLiteral("XModemSend"), QString());
        ShowStatusMsg(QString());
        // After a cancel the check inside raises the abort exception again.
        transfer.SendCancel();
    };
    try {
        const bool failedRun = run(transfer);
        if (!failedRun)
            transfer.Failure = TXModemFailure{};
        return failedRun;
    } catch (const std::exception &e) {
        failed(e);
    } catch (...) {
        failed(Exception(QStringLiteral("Unknown exception")));
    }
    return true;
}

} // namespace

bool XModemSend(const QString &FileName, TCOMM_DEVICE *Dev)
{
    return Transfer(
        Dev,
        [&](TXModemTransfer &t) {
            QFile file(FileName);
            QByteArray image;
            if (file.open(QIODevice::ReadOnly))
                image = file.readAll();
            if (!file.isOpen() || file.error() != QFileDevice::NoError)
                throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                                    .arg(QDir::toNativeSeparators(FileName), file.errorString()));
            return t.Run(image, QFileInfo(FileName).fileName());
        },
        nullptr);
}

bool XModemSend(const QByteArray &Image, const QString &Title, TCOMM_DEVICE *Dev, TXModemFailure *Failure)
{
    return Transfer(Dev, [&](TXModemTransfer &t) { return t.Run(Image, Title); }, Failure);
}

} // namespace kiv
