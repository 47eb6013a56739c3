#include "app/sensor/updater_operations.h"
#include "app/sensor/operation_outcome.h"

#include "app/sensor/device_texts.h"
#include "app/image/gbl_image.h"
#include "app/sensor/sensor_port.h"

#include "comm/comm_device.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/serial_reader.h"
#include "comm/xmodem.h"
#include "services/ansi_codepage.h"
#include "services/clipboard.h"
#include "services/delays.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/message_box.h"
#include "services/num_and_strings.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QScopeGuard>
#include <thread>

using namespace kiv;

namespace flashwright {

namespace {

void Report(TError_Class c, std::uint32_t mask, const QString &text)
{
    ERROR_Report_Proc(c, ErrUnit_Main, mask, text);
}

// The trimmed answer to "enter-bootloader" is the bootloader's menu.
bool IsBootloaderMenu(const QString &S)
{
    return S.contains(QStringLiteral("Bootloader")) && S.contains(QStringLiteral("BL >"));
}

// The trimmed answer holds only the XMODEM receiver's "C": the bootloader is asking for an upload.
bool IsUploadRequest(const QString &S)
{
    if (S.isEmpty())
        return false;
    for (const QChar c : S)
        if (c != QLatin1Char(xmodem::CRC_START))
            return false;
    return true;
}

// Runs the final part of an operation: every step runs even when an earlier one fails; the
// first failure is returned so the caller can raise it when nothing else is on its way.
template <typename... Steps> std::exception_ptr RunAll(Steps &&...steps)
{
    std::exception_ptr first;
    auto run = [&](auto &step) {
        try {
            step();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    (run(steps), ...);
    return first;
}

} // namespace

TUpdaterOperations::TUpdaterOperations(IUpdaterView &view, TUpdaterTiming timing)
        : FView(view), FTiming(timing)
{
}

TUpdaterOperations::~TUpdaterOperations()
{
    // The front end may have installed this object's report hook: the headless default goes back.
    SetDisplayErrorProc();
    SetOnCommStatusUpdated();
    try {
        ReleaseChannel();
    } catch (...) {
        // Closing at the end never throws out of a destructor.
    }
}

void TUpdaterOperations::SetDebugMode(bool Value)
{
    FDebugMode = Value;
    FView.SetMessageLogVisible(Value);
}

void TUpdaterOperations::AddReportLine(const QString &line)
{
    if (FDebugMode)
        FView.AppendMessageLog(line);
}

void TUpdaterOperations::ReleaseChannel()
{
    // The field is cleared first; a channel that is still open closes itself while being freed.
    std::unique_ptr<TCommPort> old = std::move(FFlashCom);
    old.reset();
}

// ---------------------------------------------------------------------------------------------
// Channel and dialogue

void TUpdaterOperations::OpenCom()
{
    FView.SetStatusText(QString());
    opAbort_Clear();
    ShowCommDebugComments = FDebugMode;
    ReleaseChannel();
    if (FDebugMode) {
        FView.SetMessageLogVisible(true);
        ProcessMessages();
    }
    const QString portText = FView.PortText();
    // Exactly a port, as the command line takes it: "COM20O" or "COM200,COM201" name none and
    // must not open the port of their digits.
    const int number = StrictSensorPortNumber(PortFieldText(portText));
    if (number <= 0) {
        const QString text = RdStr(QStringLiteral("InvalidSerial")) + portText;
        Report(ercl_Exception, ermask::U, text);
        NoteFailure(FailureOutcome(TFailureKind::InvalidPort, PortFieldProblem(portText)));
        FView.FocusPort();
        ProcessMessages();
        return;
    }
    FFlashCom = MakeSensorPort(number, FTiming);
    FPort = TPortIdentity{PortNameOf(number), FFlashCom->DevicePath(), FFlashCom->GetChannelName()};
    // The retries wait for a port that is there but busy or settling; in the window a port
    // without a device file fails at its first attempt, without retries.
    if (!FRetryMissingPort && !SerialExists(number))
        FFlashCom->Timing.OpenAttempts = 0;
    Status(RdStr(QStringLiteral("ConnectToDevice")));
    try {
        FFlashCom->SetActive(true);
    } catch (const std::exception &e) {
        if (!opAbort_IsAborted())
            NoteFailure(PortFailureOutcome(FPort, e, true));
        throw;
    }
    Status(RdStr(QStringLiteral("Initialization")));
    SetSensorLine(*FFlashCom);
    Idle();
}

void TUpdaterOperations::CloseCom()
{
    if (FFlashCom) {
        FFlashCom->AddDebugComment(QStringLiteral("#---- Closed ----"));
        FFlashCom->SetTerminal(nullptr);
    }
    ReleaseChannel();
}

void TUpdaterOperations::WiteToSerial(const QByteArray &S)
{
    opAbort_CheckForAbort(true);
    WriteCommand(S);
    Idle();
}

void TUpdaterOperations::WriteCommand(const QByteArray &S)
{
    if (!FFlashCom)
        throw Exception(RdStr(QStringLiteral("SerialWriteFailed")));
    // A line that is gone fails with what ended its receiving, not with a later write.
    FFlashCom->CheckReceiveFailure();
    FFlashCom->_SendEx(S);
    FPreviousCommand = FLastCommand;
    FLastCommand = S;
    Report(ercl_Message, ermask::Ds, QStringLiteral("COM WRITING: ") + ConvertStrWS(StrAnsiToUnicode(S)));
}

void TUpdaterOperations::WiteToSerial(const QString &S) { WiteToSerial(StrUnicodeToAnsi(S)); }

void TUpdaterOperations::Get_Text(QString &S)
{
    if (!FFlashCom)
        throw Exception(RdStr(QStringLiteral("SerialWriteFailed")));
    S = FFlashCom->Parser->GetText();
    if (S.isEmpty())
        FFlashCom->CheckReceiveFailure(); // nothing can arrive any more
    if (!S.isEmpty())
        Report(ercl_Message, ermask::Ds, QStringLiteral("COM Received: ") + ConvertStrWS(S));
    else
        Report(ercl_Message, ermask::Ds, QStringLiteral("COM Nothing is Received."));
}

void TUpdaterOperations::CheckForClientMode()
{
    WiteToSerial(QByteArray("\r"));
    XDelay(FTiming.StepPauseMs, true);
    QString S;
    Get_Text(S);
    // An echoing device may still be sending the echo of the command before the wake-up.
    S = WithoutLeadingEcho(S, FPreviousCommand);
    if (IsBootloaderMenu(S))
        FBootloaderSeen = true;
    if (!Pos1u(QStringLiteral("CLIENT>"), S, false))
        throw EUpdaterFailure(TFailureKind::NoClientPrompt, RdStr(QStringLiteral("ClientModeRequired")));
}

void TUpdaterOperations::Flash_WritePrg()
{
    // The image was read before the port was opened (CheckFirmwareImage); a run without one
    // reads it here.
    if (FImage.Data.isEmpty())
        LoadFirmwareImage();

    bool entered = false;
    for (int attempt = 0; attempt < FTiming.BootloaderAttempts && !entered; ++attempt) {
        opAbort_CheckForAbort(true);
        ShowStatusMsg(Say("BootloaderAttempt", "Waiting for the bootloader: attempt %s of %s",
                          {QString::number(attempt + 1), QString::number(FTiming.BootloaderAttempts)}));
        WiteToSerial(QByteArray("\r"));
        XDelay(FTiming.StepPauseMs, true);
        // The wake-up's answer is not examined, except for a bootloader asking for an upload.
        const bool asking = IsUploadRequest(TrimStr(FFlashCom->Parser->GetText()));
        WiteToSerial(QByteArray("enter-bootloader\r"));
        XDelay(FTiming.StepPauseMs, true);
        QString S;
        Get_Text(S);
        S = TrimStr(S);
        entered = IsBootloaderMenu(S);
        if (!entered && (asking || IsUploadRequest(S))) {
            // The bootloader still waits for an upload (a run that ended while it asked): its
            // receive is cancelled, and it shows its menu again.
            Report(ercl_Warning, ermask::U,
                   QStringLiteral("The bootloader is waiting for an upload; its receive is cancelled."));
            WiteToSerial(QByteArray(2, char(xmodem::CAN)));
            XDelay(FTiming.StepPauseMs, true);
            Get_Text(S);
            entered = IsBootloaderMenu(TrimStr(S));
        }
        if (!entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(FTiming.RetrySleepMs));
    }
    ShowStatusMsg(QString());
    if (!entered)
        throw EUpdaterFailure(TFailureKind::NoBootloader, RdStr(QStringLiteral("No_Bootload_Answer")));
    // From here until the run command the sensor stays in its bootloader when the run ends.
    FLeftInBootloader = true;

    WiteToSerial(QByteArray("1\r"));
    XDelay(FTiming.StepPauseMs, true);
    opAbort_CheckForAbort(false);
    Status(RdStr(QStringLiteral("Upload")));
    TXModemFailure why;
    TXModemTimings timings = XModemTimings;
    timings.ClientWait = std::chrono::milliseconds(FTiming.ClientWaitMs);
    if (FTiming.BlockAnswerMs > 0)
        timings.NoAnswerLimit = std::chrono::milliseconds(FTiming.BlockAnswerMs);
    const bool failed = XModemSend(FImage.Data, FImage.DisplayName, FFlashCom.get(), &why, timings);
    if (!failed) {
        // The sensor holds the whole image: the run command goes out before a cancel that
        // came meanwhile is honoured.
        FOutcome.FirmwareUpdated = true;
        Delay(FTiming.StepPauseMs, true, false);
        WriteCommand(QByteArray("2"));
        FLeftInBootloader = false;
        opAbort_CheckForAbort(false);
        return;
    }
    TOperationOutcome o = TransferFailureOutcome(why);
    if (why.Kind == TXModemFailure::xfError && why.ChannelFailed) {
        const QString cause = PortFailureOutcome(FPort, why.SysError, false).Cause;
        o.Cause = why.Block > 0 ? Say("Cause_TransferError", "The transfer failed at block %s: %s",
                                      {QString::number(why.Block), cause})
                                : cause;
        if (FFlashCom->ReceiveFailure()) {
            // The line is gone (a hang-up): no run command can reach the sensor.
            o.Kind = TFailureKind::PortFailed;
            throw EUpdaterFailure(o.Kind, RdStr(QStringLiteral("Finisched_Faled")), o.Cause);
        }
    }
    XDelay(FTiming.StepPauseMs, true);
    opAbort_CheckForAbort(false);
    // The run command goes out also after a failed transfer; a cancel has raised above.
    WiteToSerial(QByteArray("2"));
    FLeftInBootloader = false;
    throw EUpdaterFailure(o.Kind, RdStr(QStringLiteral("Finisched_Faled")), o.Cause);
}

void TUpdaterOperations::Status(const QString &S)
{
    AddDebugComment(QStringLiteral("----------- ") + S + QStringLiteral(" -----------"));
    Report(ercl_Message, ermask::U, S);
    ShowStatusTitle(S);
    Idle();
}

void TUpdaterOperations::ClearMessages(const QString &S)
{
    FView.ClearMessageLog();
    Report(ercl_Message, ermask::U, QStringLiteral("*-- ") + S + QStringLiteral(" --*"));
    ProcessMessages();
}

void TUpdaterOperations::AddDebugComment(const QString &S)
{
    if (FDebugMode && FFlashCom)
        FFlashCom->AddDebugComment(S);
}

void TUpdaterOperations::Idle() { opAbort_CheckForAbort(true); }

// ---------------------------------------------------------------------------------------------
// Update

void TUpdaterOperations::BeginOutcome() { FOutcome = TOperationOutcome{}; }

void TUpdaterOperations::NoteFailure(const TOperationOutcome &failure)
{
    if (FOutcome.Kind != TFailureKind::None)
        return; // the first failure is the cause
    FOutcome.Kind = failure.Kind == TFailureKind::None ? TFailureKind::Failed : failure.Kind;
    FOutcome.Cause = failure.Cause;
}

void TUpdaterOperations::NoteFailure(const std::exception &e)
{
    TOperationOutcome o;
    const QString text = ExceptionMessage(e);
    if (opAbort_IsAborted()) {
        o.Kind = TFailureKind::Cancelled;
        // A cancel that came once the whole image was in leaves the new firmware running.
        o.Cause = FOutcome.FirmwareUpdated ? Say("Cause_CancelledAfterImage",
                                                 "The firmware was updated; then the run was cancelled.")
                                           : RdStr(QStringLiteral("Aborted"));
    } else if (const auto *u = dynamic_cast<const EUpdaterFailure *>(&e)) {
        o.Kind = u->Kind();
        o.Cause = u->Cause();
    } else if (!FPort.ChannelName.isEmpty() && dynamic_cast<const ECommError *>(&e)) {
        o = PortFailureOutcome(FPort, e, false);
    } else {
        o.Kind = TFailureKind::Failed;
        o.Cause = text;
    }
    NoteFailure(o);
}

TOperationOutcome TUpdaterOperations::FinishOutcome(bool success)
{
    FOutcome.Success = success && FOutcome.Kind == TFailureKind::None;
    if (!FOutcome.Success && FOutcome.Kind == TFailureKind::None)
        NoteFailure(FailureOutcome(TFailureKind::Failed, RdStr(QStringLiteral("Finisched_Faled"))));
    return FOutcome;
}

bool TUpdaterOperations::CheckFirmwareImage()
{
    try {
        LoadFirmwareImage();
        return true;
    } catch (const EUpdaterFailure &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
        return false;
    }
}

void TUpdaterOperations::LoadFirmwareImage()
{
    FImage = TFirmwareImage{};
    FImageFacts.clear();
    FImageSha256.clear();
    FImageVersion.clear();
    FImageType.clear();
    const QString problem = ReadFirmwareImage(FView.FileNameBytes(), FImage);
    if (!problem.isEmpty())
        throw EUpdaterFailure(TFailureKind::ImageRejected, problem);
    // The container is checked on the snapshot that goes out: the file is not read again.
    const TGblImage gbl = CheckGblImage(FImage.Data);
    const QString shown = QString::fromLocal8Bit(FView.FileNameBytes());
    if (!gbl.IsGbl()) {
        const QString cause = GblFaultText(gbl, shown);
        if (!SendNonGblImage(cause)) {
            FImage = TFirmwareImage{};
            throw EUpdaterFailure(TFailureKind::ImageNotGbl, cause);
        }
        Report(ercl_Warning, ermask::U, Say("Gbl_SentAnyway", "%s It is sent as it is.", {cause}));
    } else if (!gbl.Sound()) {
        FImage = TFirmwareImage{};
        throw EUpdaterFailure(TFailureKind::ImageDamaged, GblFaultText(gbl, shown));
    }
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(FImage.Data, QCryptographicHash::Sha256).toHex());
    FImageSha256 = sha;
    FImageFacts = Say("Gbl_ImageFacts", "%s: %s, SHA-256 %s", {FImage.DisplayName, GblSummary(gbl), sha});
    FImageVersion = gbl.HasApplication ? GblVersionDots(gbl.ApplicationVersion) : QString();
    FImageType = gbl.IsGbl() ? GblImageTypeText(gbl.ImageType) : QString();
    Report(ercl_Message, ermask::U, FImageFacts);
}

bool TUpdaterOperations::SendNonGblImage(const QString &cause)
{
    switch (FNonGblImage) {
    case TNonGblImage::Send:
        return true;
    case TNonGblImage::Refuse:
        return false;
    case TNonGblImage::Ask:
        break;
    }
    // The question stands alone: the process box goes while it is asked.
    HideProcessBox();
    const TMsgBoxResult answer =
        MessageBox(Say("Gbl_SendAnyway", "This file is not a GBL firmware image. Send it anyway?") +
                       QStringLiteral("^N|^N|") + cause,
                   {}, MsgStyle_Question, 1);
    ShowProcessBox(true, false);
    return answer == mbrs_Yes;
}

bool TUpdaterOperations::CheckSerialField(bool toBeWritten)
{
    if (!toBeWritten)
        return true;
    const QString problem = SerialFieldProblem(FView.SerialToWrite());
    if (problem.isEmpty())
        return true;
    const EUpdaterFailure e(TFailureKind::InvalidInput, problem);
    ReportException(e, ErrUnit_Main, QString(), QString());
    NoteFailure(e);
    return false;
}

TOperationOutcome TUpdaterOperations::Update()
{
    opAbort_Clear();
    BeginOutcome();
    FLeftInBootloader = false;
    ShowProcessBox(true, false);
    try {
        ClearMessages(RdStr(QStringLiteral("UpdateBegins")));
        // Nothing goes to the sensor before the image and the serial number to write are known
        // to be good.
        if (CheckFirmwareImage() &&
            CheckSerialField(FView.SerialPanelVisible() && FView.WriteSerialOnFlash())) {
            OpenCom();
            UpdateOnChannel();
        }
    } catch (const std::exception &e) {
        // A failed opening: the channel has reported it; the port is never left held. The
        // abort-class exception ends here (the application would drop it anyway) so that the
        // caller gets the outcome.
        NoteFailure(e);
        RunAll([this] { CloseCom(); }, [] { opAbort_Clear(); });
    }
    FImage = TFirmwareImage{};
    FinishOutcome(FOutcome.Success);
    ShowUpdateOutcome();
    return FOutcome;
}

void TUpdaterOperations::UpdateOnChannel()
{
    try {
        ShowCommDebugComments = FDebugMode;
        auto finalPart = [this] {
            return RunAll([this] { Status(RdStr(QStringLiteral("UpdatePprocessIsFinished"))); },
                          [this] { CloseCom(); }, [] { opAbort_Clear(); });
        };
        try {
            if (!FFlashCom || !FFlashCom->Active())
                throw EUpdaterFailure(TFailureKind::PortFailed, RdStr(QStringLiteral("OpenComFailed")));
            Idle();
            Flash_WritePrg();
            FOutcome.FirmwareUpdated = true;
            Report(ercl_Message, ermask::U, Say("Gbl_ImageSent", "Sent to the sensor: %s", {FImageFacts}));
            if (FView.SerialPanelVisible() && FView.WriteSerialOnFlash()) {
                XDelay(FTiming.FirmwareStartMs, true);
                opAbort_CheckForAbort(false); // a cancel in the pause: the serial step has not run
                FOutcome.SerialStepRun = true;
                QString failure;
                FBootloaderSeen = false;
                {
                    // The field moves on from every number that is or may be on the sensor,
                    // also when the step fails or is cancelled: it is never offered twice.
                    const auto advance = qScopeGuard([this] {
                        if (FOutcome.WrittenUse == TSerialUse::Used || FOutcome.WrittenUse == TSerialUse::Unknown)
                            AdvanceSerialField();
                    });
                    try {
                        Flash_SN(true);
                    } catch (const std::exception &e) {
                        if (opAbort_IsAborted())
                            throw;
                        failure = ExceptionMessage(e);
                    }
                }
                if (FBootloaderSeen) {
                    // The bootloader kept the image from running (a real one refuses a damaged
                    // image): the sensor does not run what was sent.
                    FOutcome.Kind = TFailureKind::None;
                    FOutcome.FirmwareUpdated = false;
                    throw EUpdaterFailure(TFailureKind::FirmwareNotStarted,
                                          RdStr(QStringLiteral("Finisched_Faled")),
                                          Say("Cause_FirmwareNotStarted",
                                              "The sensor did not start the new firmware: it is still in its "
                                              "bootloader."));
                }
                FOutcome.Written = FWrittenSerial;
                FOutcome.ReadBack = FView.SerialRead(); // the answer as it came
                if (failure.isEmpty() && FOutcome.WrittenUse != TSerialUse::Used)
                    failure = SerialNotConfirmed(false);
                if (!failure.isEmpty()) {
                    // Whatever failed inside, the run ends as "firmware in, serial step failed".
                    FOutcome.Kind = TFailureKind::None;
                    throw EUpdaterFailure(
                        TFailureKind::SerialStepFailed, RdStr(QStringLiteral("SerialStepFailed")),
                        Say("Cause_SerialStep",
                            "The firmware was updated, but the serial number step failed: %s", {failure}));
                }
            }
            Status(RdStr(QStringLiteral("Done")));
            FOutcome.Success = true;
        } catch (const std::exception &e) {
            NoteFailure(e); // before the final part clears the abort flag
            finalPart();    // the original failure is the one reported
            throw;
        }
        if (auto e = finalPart())
            std::rethrow_exception(e);
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
        FOutcome.Success = false;
    }
}

void TUpdaterOperations::ShowUpdateOutcome()
{
    HideProcessBox();
    QString msg;
    if (FOutcome.Success) {
        msg = RdStr(QStringLiteral("Finisched_Succsess"));
        FView.SetStatusText(msg);
        if (FView.SerialPanelVisible() && FView.ShowSerialInBox())
            msg = RdStr(QStringLiteral("SerialIs")) + QStringLiteral("^N|^N|^C|") + FLastSerial +
                  QStringLiteral("^N|^N|^C|") + msg;
        Report(ercl_Message, ermask::Dn | ermask::U, msg);
        MessageBox(QStringLiteral("^C|") + msg, {}, MsgStyle_Success, 0);
    } else if (FOutcome.Kind == TFailureKind::Cancelled) {
        // A deliberate cancel is no failure: yellow, as the cancelled process box.
        msg = Say("Canceled", "Canceled");
        FView.SetStatusText(msg);
        Report(ercl_Message, ermask::U, msg);
        QString box = QStringLiteral("^C|") + msg;
        if (FLeftInBootloader && !FOutcome.FirmwareUpdated) {
            // The sensor runs no firmware now; it answers the next update's upload.
            const QString waits =
                Say("Cause_CancelledInBootloader",
                    "The sensor waits in its bootloader. Update sends the firmware again and "
                    "starts it.");
            Report(ercl_Warning, ermask::U, waits);
            box += QStringLiteral("^N|^N|^C|") + waits;
        }
        MessageBox(box, {}, MsgStyle_Canceled, 0);
    } else {
        // A firmware that is in while the serial number is not gets its own text: the device
        // must not leave the bench as a finished one.
        msg = FOutcome.Kind == TFailureKind::SerialStepFailed ? RdStr(QStringLiteral("SerialStepFailed"))
                                                              : RdStr(QStringLiteral("Finisched_Faled"));
        FView.SetStatusText(msg);
        Report(ercl_Message, ermask::De | ermask::U, msg);
        // A box of its own said it already: the channel's in-use or permission box, or (in the
        // window) the question the user answered No to (a file that is no GBL image).
        const bool answered = OutcomeShownByChannel(FOutcome) ||
                              (!FDeclineShowsFailureBox && FOutcome.Kind == TFailureKind::ImageNotGbl &&
                               FNonGblImage == TNonGblImage::Ask);
        // The box names the cause as well (the port, the system's message, the block): the
        // technician must not need the message log to know what to fix.
        QString box = QStringLiteral("^C|") + msg;
        if (!FOutcome.Cause.isEmpty() && FOutcome.Cause != msg)
            box += QStringLiteral("^N|^N|^C|") + FOutcome.Cause;
        if (!answered)
            MessageBox(box, {}, MsgStyle_Failure, 0);
    }
    if (FDebugMode) {
        SetClipboardText(MessagesClipboardText(FView.MessageLogLines()));
        Report(ercl_Message, ermask::U, QStringLiteral("All Messages Are Copied Into Clipboard."));
    }
}

bool OutcomeShownByChannel(const TOperationOutcome &o)
{
    return o.Kind == TFailureKind::PortBusy || o.Kind == TFailureKind::PortPermission;
}

QString MessagesClipboardText(const QStringList &lines)
{
    QString text = QStringLiteral("//================\r\n//=== Messages ===\r\n//================\r\n");
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// ---------------------------------------------------------------------------------------------
// Serial number

void PrepareSn(QString &S, const QString &yymm)
{
    S = NumFilter09(S);
    if (S.size() > 4)
        S = S.rightJustified(8, QLatin1Char('0'));
    else
        S = yymm + S.rightJustified(4, QLatin1Char('0'));
    S = S.left(8);
}

void PrepareSn(QString &S) { PrepareSn(S, QDate::currentDate().toString(QStringLiteral("yyMM"))); }

QString TUpdaterOperations::Read_SN()
{
    QString result;
    struct SetLast {
        QString &Result, &Last;
        ~SetLast()
        {
            Last = Result.size() == SerialNumberLength ? Result
                                                       : QStringLiteral("! (") + Result + QStringLiteral(")");
        }
    } setLast{result, FLastSerial};
    FLastAnswer = TDeviceAnswer{};
    CheckForClientMode();
    const QByteArray command("get-serialnumber\r");
    WiteToSerial(command);
    XDelay(FTiming.StepPauseMs, true);
    FLastAnswer = AnswerAfter(FFlashCom->Parser->GetText(), command);
    result = TrimStr(TakeAnswerLine(*FFlashCom->Parser, command));
    return result;
}

void TUpdaterOperations::Flash_SN(bool identify)
{
    FSerialSent = false;
    FSerialBefore = TDeviceAnswer{};
    try {
        QString S = TrimCopy(FView.SerialToWrite(), 1, SerialNumberLength);
        PrepareSn(S); // digits only: nothing else can reach the quotes
        FWrittenSerial = S;
        // What the sensor holds before: only a read-back that shows it again proves that the
        // write did not take (this read includes the client-mode check).
        Read_SN();
        FSerialBefore = FLastAnswer;
        if (FSerialBefore.Whole && IsSerialAnswer(FSerialBefore.Line))
            FOutcome.SerialBefore = FSerialBefore.Line;
        if (identify)
            ReadIdentificationBefore();
        // From here on the sensor may hold the number, whatever happens to the write.
        FSerialSent = true;
        WiteToSerial(QStringLiteral("set-serialnumber \"") + S + QStringLiteral("\"\r"));
    } catch (...) {
        ConfirmSerial();
        throw;
    }
    ConfirmSerial();
}

void TUpdaterOperations::ReadIdentificationBefore()
{
    const QByteArray command("get-identificationnumber\r");
    WiteToSerial(command);
    XDelay(FTiming.StepPauseMs, true);
    TDeviceAnswer answer = AnswerAfter(FFlashCom->Parser->GetText(), command);
    TakeAnswerLine(*FFlashCom->Parser, command);
    // The receive path decoded the bytes with the ANSI code page; the device speaks UTF-8.
    answer.Line = QString::fromUtf8(StrUnicodeToAnsi(answer.Line));
    FOutcome.IdBefore = answer.Whole && IsIdentificationAnswer(answer.Line) ? answer.Line
                                                                            : QString::fromLatin1(IdentificationUnknown);
}

void TUpdaterOperations::AdvanceSerialField()
{
    const qint64 n = StrToInt64_Def(NumFilter09(FView.SerialToWrite()), 0);
    if (n > 0)
        FView.SetSerialToWrite(QString::number(n + 1));
}

void TUpdaterOperations::ConfirmSerial()
{
    FReadBacks.clear();
    for (int read = 0; read < ReadBackAttempts; ++read) {
        Read_SN_WO();
        FReadBacks << FLastAnswer;
        FOutcome.WrittenUse = ReadBackUse(FSerialSent, FWrittenSerial, &FSerialBefore, FReadBacks, IsSerialAnswer);
        // Nothing sent needs no proof; a cancel ends the reading (the flag stays set).
        if (!FSerialSent || FOutcome.WrittenUse != TSerialUse::Unknown || opAbort_IsAborted())
            break;
        AddDebugComment(QStringLiteral("The read-back did not settle what the sensor holds; reading again"));
    }
}

QString TUpdaterOperations::SerialNotConfirmed(bool sentence) const
{
    const QString answer = FReadBacks.isEmpty() ? QString() : FReadBacks.last().Line;
    if (FOutcome.WrittenUse == TSerialUse::NotUsed && answer.isEmpty())
        return sentence ? Say("Cause_ReadBackSerialNone", "The sensor holds no serial number instead of \"%s\".",
                              {FWrittenSerial})
                        : Say("Cause_ReadBackNone", "the sensor holds no serial number instead of \"%s\"",
                              {FWrittenSerial});
    if (FOutcome.WrittenUse == TSerialUse::NotUsed)
        return sentence ? Say("Cause_ReadBackSerial", "The sensor holds the serial number \"%s\" instead of \"%s\".",
                              {answer, FWrittenSerial})
                        : Say("Cause_ReadBack", "the sensor holds \"%s\" instead of \"%s\"", {answer, FWrittenSerial});
    return sentence ? Say("Cause_ReadBackSerialUnsure",
                          "The read-back did not confirm the serial number \"%s\" (the last answer was \"%s\"): "
                          "the sensor may hold it.",
                          {FWrittenSerial, FView.SerialRead()})
                    : Say("Cause_ReadBackUnsure",
                          "the read-back did not confirm \"%s\" (the last answer was \"%s\"): the number may be "
                          "on the sensor",
                          {FWrittenSerial, FView.SerialRead()});
}

void TUpdaterOperations::Read_SN_WO()
{
    opAbort_Clear();
    try {
        FView.SetSerialRead(QString());
        Status(RdStr(QStringLiteral("ReadingSerial")));
        FReadedSerial = Read_SN();
        FView.SetSerialRead(FReadedSerial);
        FReadedSerial =
            RdStr(QStringLiteral("SerialIs")) + QStringLiteral(" \"") + FReadedSerial + QStringLiteral("\"");
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
        FReadedSerial = ExceptionMessage(e);
    }
}

void TUpdaterOperations::RunOnChannel(const std::function<void()> &dialogue)
{
    std::exception_ptr failure;
    try {
        OpenCom();
        dialogue();
    } catch (const std::exception &e) {
        NoteFailure(e);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The port is closed and the box hidden in every case, also after a failed opening.
    auto cleanup = RunAll([this] { CloseCom(); }, [] { HideProcessBox(); });
    if (failure)
        std::rethrow_exception(failure);
    if (cleanup)
        std::rethrow_exception(cleanup);
}

TOperationOutcome TUpdaterOperations::ReadSerial()
{
    BeginOutcome();
    FView.SetSerialRead(QStringLiteral("- - -"));
    FReadedSerial = QStringLiteral("***");
    FLastSerial.clear();
    try {
        ShowProcessBox(true, false);
        RunOnChannel([this] { Read_SN_WO(); });
        ShowSerialBox();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
    }
    FOutcome.ReadBack = FView.SerialRead();
    if (FOutcome.Kind == TFailureKind::None && FLastSerial.size() != SerialNumberLength)
        NoteFailure(
            FailureOutcome(TFailureKind::Failed,
                           Say("Cause_SerialAnswer", "The sensor answered \"%s\", which is no serial number.",
                               {FView.SerialRead()})));
    // A read that got no answer at all (the port did not open) leaves no placeholder behind; an
    // answer of the wrong form stays in sight, as the sensor gave it.
    if (FOutcome.Kind != TFailureKind::None && FLastSerial.isEmpty())
        FView.SetSerialRead(QString());
    return FinishOutcome(true);
}

TOperationOutcome TUpdaterOperations::WriteSerial()
{
    opAbort_Clear();
    BeginOutcome();
    FReadedSerial = QStringLiteral("***");
    FWrittenSerial.clear();
    FLastSerial.clear();
    FReadBacks.clear();
    // Refused before the port is opened: nothing reaches the sensor.
    if (!CheckSerialField(true))
        return FinishOutcome(false);
    ShowProcessBox(true, false);
    try {
        RunOnChannel([this] {
            Status(RdStr(QStringLiteral("WritingSerial")));
            Flash_SN();
        });
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
    }
    ShowSerialBox();
    FOutcome.Written = FWrittenSerial;
    FOutcome.ReadBack = FView.SerialRead();
    const bool same = FOutcome.WrittenUse == TSerialUse::Used;
    if (!same)
        NoteFailure(FailureOutcome(TFailureKind::ReadBackMismatch, SerialNotConfirmed(true)));
    return FinishOutcome(same);
}

void TUpdaterOperations::ShowSerialBox()
{
    if (FView.SerialPanelVisible() && FView.ShowSerialInBox())
        MessageBox(QStringLiteral("^C|") + RdStr(QStringLiteral("SerialIs")) + QStringLiteral("^N|^N|^C|") +
                       FReadedSerial,
                   {}, MsgStyle_SerialBox, 0);
}

// ---------------------------------------------------------------------------------------------
// Identification

void TUpdaterOperations::Read_ID_WO()
{
    FLastAnswer = TDeviceAnswer{};
    try {
        FView.SetUserIdRead(QString());
        Status(RdStr(QStringLiteral("ReadingUserID")));
        const QByteArray command("get-identificationnumber\r");
        WiteToSerial(command);
        XDelay(FTiming.StepPauseMs, true);
        FLastAnswer = AnswerAfter(FFlashCom->Parser->GetText(), command);
        const QString line = TakeAnswerLine(*FFlashCom->Parser, command);
        // The receive path decoded the bytes with the ANSI code page; the device speaks UTF-8.
        FLastAnswer.Line = QString::fromUtf8(StrUnicodeToAnsi(FLastAnswer.Line));
        FView.SetUserIdRead(QString::fromUtf8(StrUnicodeToAnsi(line)));
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
    }
}

namespace {

// The identification of the field as it goes to the sensor, or the failure that refuses it.
QString SendableIdentification(const QString &field)
{
    QString V;
    const QString problem = PrepareIdentification(field, V);
    if (!problem.isEmpty())
        throw EUpdaterFailure(
            TFailureKind::InvalidInput,
            Say("Id_Refused", "The identification \"%s\" cannot be sent: %s", {field, problem}));
    return V;
}

} // namespace

void TUpdaterOperations::Write_ID_WO()
{
    try {
        FView.SetUserIdRead(QString());
        Status(RdStr(QStringLiteral("WritingUserID")));
        const QString V = SendableIdentification(FView.UserIdToWrite());
        FOutcome.Written = V;
        // From here on the sensor may hold the identification: only read-backs tell.
        FOutcome.WrittenUse = TSerialUse::Unknown;
        WiteToSerial(QByteArray("set-identificationnumber \"") + V.toUtf8() + QByteArray("\"\r"));
        XDelay(FTiming.StepPauseMs, true);
        FReadBacks.clear();
        for (int read = 0; read < ReadBackAttempts; ++read) {
            Read_ID_WO();
            FReadBacks << FLastAnswer;
            FOutcome.WrittenUse = ReadBackUse(true, V, nullptr, FReadBacks, IsIdentificationAnswer);
            if (FOutcome.WrittenUse != TSerialUse::Unknown || opAbort_IsAborted())
                break;
            AddDebugComment(QStringLiteral("The read-back did not settle what the sensor holds; reading again"));
        }
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
    }
}

TOperationOutcome TUpdaterOperations::ReadId()
{
    opAbort_Clear();
    BeginOutcome();
    // Never the previous sensor's value: the field shows only what this read got.
    FView.SetUserIdRead(QString());
    ShowProcessBox(true, false);
    RunOnChannel([this] {
        CheckForClientMode();
        Read_ID_WO();
    });
    FOutcome.ReadBack = FView.UserIdRead();
    return FinishOutcome(true);
}

TOperationOutcome TUpdaterOperations::WriteId()
{
    opAbort_Clear();
    BeginOutcome();
    // Refused before the port is opened: nothing reaches the sensor.
    try {
        FOutcome.Written = SendableIdentification(FView.UserIdToWrite());
    } catch (const EUpdaterFailure &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        NoteFailure(e);
        return FinishOutcome(false);
    }
    ShowProcessBox(true, false);
    RunOnChannel([this] {
        CheckForClientMode();
        Write_ID_WO();
    });
    FOutcome.ReadBack = FView.UserIdRead();
    const bool same = FOutcome.WrittenUse == TSerialUse::Used;
    if (!same)
        NoteFailure(FailureOutcome(
            TFailureKind::ReadBackMismatch,
            FOutcome.WrittenUse == TSerialUse::NotUsed
                ? Say("Cause_ReadBackId", "The sensor holds the identification \"%s\" instead of \"%s\".",
                      {FOutcome.ReadBack, FOutcome.Written})
                : Say("Cause_ReadBackIdUnsure",
                      "The read-back did not confirm the identification \"%s\" (the last answer was \"%s\"): "
                      "the sensor may hold it.",
                      {FOutcome.Written, FOutcome.ReadBack})));
    return FinishOutcome(same);
}

// ---------------------------------------------------------------------------------------------
// Unit-level hooks

void OnUpdatedCommStatus(TCOMM_DEVICE *Dev, bool Active, bool)
{
    if (!Dev)
        return;
    if (Active)
        Report(ercl_Message, ermask::U, Dev->GetTitle() + QStringLiteral(" is active now."));
    else
        Report(ercl_Warning, ermask::U, Dev->GetTitle() + QStringLiteral(" is inactive now."));
}

TErrorReportProc TUpdaterOperations::ReportProc()
{
    return [this](const TErrorInfo &Info) {
        const QString line = Info.std_Msg;
        // The view and the debug mode belong to the main thread: a report from the reader looks
        // at them only inside the hand-over.
        SynchronizeWithMain([this, line] {
            if (DebugMode())
                AddReportLine(line);
        });
    };
}

void InitFlashwrightMainUnit() { SetOnCommStatusUpdated(OnUpdatedCommStatus); }

void DoneFlashwrightMainUnit() { SetOnCommStatusUpdated(); }

} // namespace flashwright
