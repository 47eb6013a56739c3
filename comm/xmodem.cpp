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

#include <array>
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

const QString Section = LngSection_Connectoins();

// One transfer: the block buffer and the counters of one call of XModemSend.
class TXModemTransfer {
public:
    explicit TXModemTransfer(TCOMM_DEVICE *dev) : FDev(dev) {}

    // True when the transfer failed without an exception (answers that end it).
    bool Run(const QString &fileName);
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

bool TXModemTransfer::Run(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    const qint64 size = file.size();
    ShowStatusTitle(RdStrEx(Section, QStringLiteral("UploadFile"), QStringLiteral("Upload File:"))
                    + QStringLiteral(" \"") + QFileInfo(fileName).fileName() + QLatin1Char('"'));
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
        const qint64 got = file.read(reinterpret_cast<char *>(FBlock.data() + 3), DataSize);
        if (got < 0)
            throw Exception(QStringLiteral("Cannot read file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        if (got == 0)
            break;
        position += got;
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
                if (Clock::now() - sent >= XModemTimings.NoAnswerLimit)
                    throw Exception(RdStr(QStringLiteral("XModem_No_Answer")));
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
                SendCancel();
                return true;
            }
            if (code == EOT || code == ETB || code == CAN || code == CRC_START)
                return true;
            unsigned char byte = '?';
            UnicodeCharToAnsi(ch, byte);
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

bool XModemSend(const QString &FileName, TCOMM_DEVICE *Dev)
{
    if (opAbort_IsAborted() || !Dev || (ConnectionList && !ConnectionList->ValidateCom(Dev)))
        return true;
    ShowProcessBox(true, false);
    struct Hide {
        ~Hide() { HideProcessBox(); }
    } hide;
    TXModemTransfer transfer(Dev);
    auto failed = [&](const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("XModemSend"), QString());
        ShowStatusMsg(QString());
        // After a cancel the check inside raises the abort exception again.
        transfer.SendCancel();
    };
    try {
        return transfer.Run(FileName);
    } catch (const std::exception &e) {
        failed(e);
    } catch (...) {
        failed(Exception(QStringLiteral("Unknown exception")));
    }
    return true;
}

} // namespace kiv
