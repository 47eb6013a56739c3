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

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace kiv {

TXModemTimings XModemTimings;

std::uint16_t CalCRC(const std::uint8_t *Block, int Count)
{
    return Crc16XModem(Block + xmodem::DataOffset, std::size_t(Count > 0 ? Count : 0));
}

namespace {

using namespace xmodem;

const QString Section = LngSection_Connectoins();

// The protocol state of one transfer: the block buffer and its counters.
class TXModemProtocol {
public:
    TXModemProtocol(TCOMM_DEVICE &dev, const TXModemTimings &timings) : FDev(dev), FTimings(timings) {}

    TXModemOutcome Run(QIODevice &source, qint64 size, const TXModemProgress &progress);
    TXModemFailure Failure;

private:
    void Tell(const TXModemProgress &progress, TXModemStage stage, int percent) const
    {
        if (progress)
            progress(stage, percent);
    }
    void GetPackerNumber()
    {
        ++FNumber; // wraps from 255 to 0
        FBlock[NumberOffset] = FNumber;
        FBlock[ComplementOffset] = std::uint8_t(~FNumber);
    }
    void SendBlock()
    {
        FRetries = 0;
        GetPackerNumber();
        const std::uint16_t crc = CalCRC(FBlock.data(), DataSize);
        FBlock[CrcHighOffset] = std::uint8_t(crc >> 8);
        FBlock[CrcLowOffset] = std::uint8_t(crc & 0xFF);
        FLength = BlockSize;
        Transmit();
    }
    void RepeatSendBlock()
    {
        ++FRetries;
        Transmit();
    }
    // checkAbort false: the EOT after the last acknowledged block, which a cancel no longer stops.
    void SendChar(std::uint8_t c, bool checkAbort = true)
    {
        FBlock.fill(0);
        FRetries = 0;
        FLength = 1;
        FBlock[HeaderOffset] = c;
        Transmit(checkAbort);
    }
    // Two CAN bytes in one write: the receiver drops the transfer.
    void SendCancel()
    {
        FBlock.fill(0);
        FRetries = 0;
        FLength = 2;
        FBlock[0] = CAN;
        FBlock[1] = CAN;
        Transmit();
    }
    void Transmit(bool checkAbort = true)
    {
        FDev._SendEx(reinterpret_cast<const char *>(FBlock.data()), FLength);
        if (checkAbort)
            opAbort_CheckForAbort(false);
    }
    // One look's wait: ends at once when a hand-over delivers data, else after PollStep. An
    // answer that arrived is looked at before the window's events are pumped; those wait at
    // most one PollStep, so that a line that answers at once cannot starve the window (the
    // Cancel button).
    void Poll()
    {
        if (WaitAndServeHandOvers(FTimings.PollStep) && !FPumpDue.hasExpired())
            return;
        ProcessMessages();
        FPumpDue = QDeadlineTimer(FTimings.PollStep);
    }
    void WaitForClient();
    // The answer to the block just sent; the outcome when it ends the transfer.
    std::optional<TXModemOutcome> AwaitAnswer();

    TCOMM_DEVICE &FDev;
    const TXModemTimings &FTimings;
    std::array<std::uint8_t, BufferSize> FBlock{};
    std::uint8_t FNumber = 0;
    int FLength = 0;
    int FRetries = 0;
    QDeadlineTimer FPumpDue{0}; // the window's events are pumped again from then on
};

void TXModemProtocol::WaitForClient()
{
    // The receiver asks for the transfer with "C". A cancel ends the wait, so does a channel
    // that can receive nothing any more, and ClientWait when it is set.
    FDev.Parser->Clear();
    const bool limited = FTimings.ClientWait.count() > 0;
    const QDeadlineTimer deadline(limited ? FTimings.ClientWait : std::chrono::milliseconds(0));
    while (!opAbort_IsAborted()) {
        opAbort_CheckForAbort(false);
        FDev.CheckReceiveFailure();
        const QString text = FDev.Parser->GetText();
        if (!text.isEmpty() && text.contains(QLatin1Char(CRC_START)))
            break;
        if (limited && deadline.hasExpired()) {
            Failure.Kind = TXModemFailure::xfNoReceiver;
            Failure.Limit = FTimings.ClientWait;
            throw Exception(QStringLiteral("The receiver did not ask for the transfer within %1 s.")
                                .arg(QString::number(FTimings.ClientWait.count() / 1000.0, 'g', 3)));
        }
        Poll();
    }
}

std::optional<TXModemOutcome> TXModemProtocol::AwaitAnswer()
{
    // Each write cleared the receive buffer, so its first character is the answer.
    QDeadlineTimer silence(FTimings.NoAnswerLimit);
    while (!opAbort_IsAborted()) {
        opAbort_CheckForAbort(false);
        if (FDev.Parser->GetCurrLen() <= 0) {
            FDev.CheckReceiveFailure(); // a hang-up: no answer can come
            if (silence.hasExpired()) {
                Failure.Kind = TXModemFailure::xfNoAnswer;
                Failure.Limit = FTimings.NoAnswerLimit;
                throw Exception(RdStr(QStringLiteral("XModem_No_Answer")));
            }
            Poll();
            continue;
        }
        const QChar ch = FDev.Parser->GetChar(0);
        const char16_t code = ch.unicode();
        if (code == ACK)
            return std::nullopt;
        if (code == NAK) {
            if (FRetries < MaxRepeats) {
                RepeatSendBlock();
                silence = QDeadlineTimer(FTimings.NoAnswerLimit);
                continue;
            }
            Failure.Kind = TXModemFailure::xfRefused;
            SendCancel();
            return TXModemOutcome::NakLimit;
        }
        if (code == EOT || code == ETB || code == CAN || code == CRC_START) {
            Failure.Kind = TXModemFailure::xfEndedByReceiver;
            Failure.Answer = std::uint8_t(code);
            return TXModemOutcome::ReceiverEnded;
        }
        unsigned char byte = '?';
        UnicodeCharToAnsi(ch, byte);
        Failure.Kind = TXModemFailure::xfUnknownAnswer;
        Failure.Answer = byte;
        throw Exception(RdStr(QStringLiteral("XModem_Unknown_Answer")) + QStringLiteral(" CHAR 0x") +
                        QStringLiteral("%1").arg(unsigned(byte), 2, 16, QLatin1Char('0')).toUpper());
    }
    return std::nullopt; // aborted: the next check raises
}

TXModemOutcome TXModemProtocol::Run(QIODevice &source, qint64 size, const TXModemProgress &progress)
{
    // Every wait of the transfer is for one answer byte ("C", then ACK or NAK per block): the
    // channel hands each byte over as it arrives. The caller's setting comes back afterwards.
    const bool answerByteWait = FDev.AwaitsAnswerByte();
    FDev.SetAwaitsAnswerByte(true);
    const auto restore = qScopeGuard([&] { FDev.SetAwaitsAnswerByte(answerByteWait); });

    Tell(progress, TXModemStage::WaitForClient, 0);
    WaitForClient();
    Tell(progress, TXModemStage::Beginning, 0);

    int progressCounter = 1;
    qint64 position = 0;
    while (position <= size) {
        opAbort_CheckForAbort(false);
        FBlock.fill(0);
        const qint64 got = source.read(reinterpret_cast<char *>(FBlock.data() + DataOffset), DataSize);
        if (got < 0)
            throw Exception(QStringLiteral("Cannot read the file. %1").arg(source.errorString()));
        if (got == 0)
            break;
        position += got;
        ++Failure.Block;
        FBlock[HeaderOffset] = SOH;
        SendBlock();
        if (progressCounter % 10 == 0)
            Tell(progress, TXModemStage::Progress, int(position * 100 / size));
        ++progressCounter;
        if (const auto end = AwaitAnswer())
            return *end;
    }

    // Every block is acknowledged: the image is complete, whatever the user does now.
    SendChar(EOT, false);
    Tell(progress, TXModemStage::Done, 100);
    return TXModemOutcome::Completed;
}

} // namespace

TXModemOutcome XModemTransfer(QIODevice &Source, qint64 Size, TCOMM_DEVICE &Dev,
                              const TXModemTimings &Timings, const TXModemProgress &Progress,
                              TXModemFailure *Failure)
{
    TXModemProtocol protocol(Dev, Timings);
    const auto tell = qScopeGuard([&] {
        if (Failure)
            *Failure = protocol.Failure;
    });
    return protocol.Run(Source, Size, Progress);
}

namespace {

// One transfer with the process box shown. load gives the image and its title inside the
// transfer's failure handling: a failure there is reported and cancels the receiver like any other.
bool Transfer(TCOMM_DEVICE *Dev, TXModemFailure *Failure, const TXModemTimings &Timings,
              const std::function<void(QByteArray &image, QString &title)> &load)
{
    TXModemFailure why;
    const auto tell = qScopeGuard([&] {
        if (Failure)
            *Failure = why;
    });
    if (opAbort_IsAborted() || !Dev || (ConnectionList && !ConnectionList->ValidateCom(Dev)))
        return true;
    ShowProcessBox(true, false);
    const auto hide = qScopeGuard([] { HideProcessBox(); });
    // Two CAN bytes: the receiver drops the transfer. After a cancel the check inside raises
    // the abort exception again.
    auto cancel = [Dev] {
        const char can[2] = {char(CAN), char(CAN)};
        if (!Dev->ReceiveFailure()) {
            Dev->_SendEx(can, 2);
        } else {
            // The line is most likely gone: the cancel is tried, and the failure of the
            // receiving side stays the cause.
            try {
                Dev->_SendEx(can, 2);
            } catch (const ECommError &) {
            }
        }
        opAbort_CheckForAbort(false);
    };
    auto failed = [&](const std::exception &e) {
        if (why.Kind == TXModemFailure::xfNone) {
            why.Kind = TXModemFailure::xfError;
            why.Text = ExceptionMessage(e);
            if (const auto *channel = dynamic_cast<const ECommError *>(&e)) {
                why.ChannelFailed = true;
                why.SysError = channel->SysError();
            }
        }
        ReportException(e, ErrUnit_Common, QStringLiteral("XModemSend"), QString());
        ShowStatusMsg(QString());
        cancel();
    };
    try {
        QByteArray Image;
        QString Title;
        load(Image, Title);
        ShowStatusTitle(RdStrEx(Section, QStringLiteral("UploadFile"), QStringLiteral("Upload File:")) +
                        QStringLiteral(" \"") + Title + QLatin1Char('"'));
        auto show = [](TXModemStage stage, int percent) {
            switch (stage) {
            case TXModemStage::WaitForClient:
                ShowStatusMsg(
                    RdStrEx(Section, QStringLiteral("WaitForClient"), QStringLiteral("Wait For Client")));
                break;
            case TXModemStage::Beginning:
                ShowStatusMsg(RdStrEx(Section, QStringLiteral("TransverBeginning"),
                                      QStringLiteral("Transver Beginning")));
                break;
            case TXModemStage::Progress:
            case TXModemStage::Done:
                ShowStatusMsg(QString::number(percent) + QLatin1Char('%'));
                UpdateProgress(percent);
                break;
            }
        };
        QBuffer source;
        source.setData(Image);
        source.open(QIODevice::ReadOnly);
        const TXModemOutcome outcome = XModemTransfer(source, Image.size(), *Dev, Timings, show, &why);
        if (outcome != TXModemOutcome::Completed)
            return true;
        why = TXModemFailure{};
        // The EOT is out: a cancel from now on is the caller's (the flag stays set), the pause
        // below ends early with it.
        ShowStatusTitle(RdStrEx(Section, QStringLiteral("TransverDone"), QStringLiteral("Transver Done..")));
        XDelay(Timings.DonePause, true);
        ShowStatusMsg(QString());
        HideProgress();
        return false;
    } catch (const std::exception &e) {
        failed(e);
    } catch (...) {
        failed(Exception(QStringLiteral("Unknown exception")));
    }
    return true;
}

} // namespace

bool XModemSend(const QByteArray &Image, const QString &Title, TCOMM_DEVICE *Dev, TXModemFailure *Failure,
                const TXModemTimings &Timings)
{
    return Transfer(Dev, Failure, Timings, [&](QByteArray &image, QString &title) {
        image = Image;
        title = Title;
    });
}

bool XModemSend(const QString &FileName, TCOMM_DEVICE *Dev, const TXModemTimings &Timings)
{
    return Transfer(Dev, nullptr, Timings, [&](QByteArray &image, QString &title) {
        // The whole file first: the transfer sends this snapshot.
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly))
            image = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(FileName), file.errorString()));
        title = QFileInfo(FileName).fileName();
    });
}

} // namespace kiv
