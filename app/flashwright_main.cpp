/*
 * Carries out the updater's device dialogues over one serial channel. Each button operation shows
 * the process box, opens the port named in the view, then talks to the sensor: it writes a command
 * line, waits a configured pause and reads the text the parser has collected. Afterwards it closes
 * the port and hides the box whatever happened. The firmware update enters the bootloader, sends
 * the file by XMODEM and may then write and read back the serial number. The serial and
 * identification dialogues first check for the client prompt. RunAll and RunOnChannel keep cleanup
 * going when a step throws, and report lines reach the registered window's message log only in
 * debug mode.
 */
#include "app/flashwright_main.h"

#include "comm/comm_device.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/serial_reader.h"
#include "comm/xmodem.h"
#include "services/ansi_codepage.h"
#include "services/clipboard.h"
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

#include <QDate>
#include <thread>

using namespace kiv;

namespace flashwright {

namespace {

// The window whose message log receives the report lines.
TFlashwright_Main *MainForm = nullptr;

// Passes the class, mask and text to the report procedure under this unit's identifier, so callers
// give only what varies.
void Report(TError_Class c, std::uint32_t mask, const QString &text)
{
    ERROR_Report_Proc(c, ErrUnit_Main, mask, text);
}

// Runs the final part of an operation: every step runs even when an earlier one fails; the
// first failure is returned so the caller can raise it when nothing else is on its way.
template <typename... Steps> std::exception_ptr RunAll(Steps &&...steps)
{
    // Holds only the earliest exception; later ones are dropped so the caller sees the failure
    // that happened first.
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
    // The comma fold runs the steps left to right, in the order they were passed; the result is
    // null when every step completed.
    return first;
}

} // namespace

TFlashwright_Main::TFlashwright_Main(IUpdaterView &view, TUpdaterTiming timing)
    : FView(view), FTiming(timing)
{
    // The newest instance takes over as the target of report lines; the destructor clears it only
    // while it still points here.
    MainForm = this;
    SetDisplayErrorProc(ReportErrorProc);
}

TFlashwright_Main::~TFlashwright_Main()
{
    // Both hooks are set again with no procedure before the channel is freed, so nothing calls
    // back into an object being destroyed.
    SetDisplayErrorProc();
    SetOnCommStatusUpdated();
    try {
        ReleaseChannel();
    } catch (...) {
        // Closing at the end never throws out of a destructor.
    }
    if (MainForm == this)
        MainForm = nullptr;
}

void TFlashwright_Main::SetDebugMode(bool Value)
{
    FDebugMode = Value;
    FView.SetMessageLogVisible(Value);
}

void TFlashwright_Main::AddReportLine(const QString &line)
{
    if (FDebugMode)
        FView.AppendMessageLog(line);
}

void TFlashwright_Main::ReleaseChannel()
{
    // The field is cleared first; a channel that is still open closes itself while being freed.
    std::unique_ptr<TCommPort> old = std::move(FFlashCom);
    // FFlashCom is already null while the port's destructor runs.
    old.reset();
}

// ---------------------------------------------------------------------------------------------
// Channel and dialogue

void TFlashwright_Main::OpenCom()
{
    FView.SetStatusText(QString());
    opAbort_Clear();
    ShowCommDebugComments = FDebugMode;
    // Any channel from an earlier run is freed before the new one is made, so only one port is
    // held at a time.
    ReleaseChannel();
    if (FDebugMode) {
        FView.SetMessageLogVisible(true);
        ProcessMessages();
    }
    const QString portText = FView.PortText();
    // A device path typed into the port field names its port too.
    const int number = portText.contains(QLatin1Char('/')) ? PortNumberFromText(portText)
                                                           : StrToInt_Def(NumFilter09(portText), 0);
    if (number <= 0) {
        Report(ercl_Exception, ermask::U, RdStr(QStringLiteral("InvalidSerial")) + portText);
        FView.FocusPort();
        ProcessMessages();
        return;
    }
    // The attempts and pause of this instance go into the global port timing before the port is
    // created and activated.
    SerialPortTiming.OpenAttempts = FTiming.OpenAttempts;
    SerialPortTiming.OpenRetryPause = FTiming.OpenRetryPauseMs;
    FFlashCom = std::make_unique<TCommPort>(number);
    FFlashCom->SetCommProtocollMode(tcCommon);
    FFlashCom->TerminalIsActive = false;
    FFlashCom->SetDelayBySend(0);
    Status(RdStr(QStringLiteral("ConnectToDevice")));
    FFlashCom->SetActive(true);
    Status(RdStr(QStringLiteral("Initialization")));
    _DCB dcb = FFlashCom->GetDCB();
    // 115200 baud is the rate the transfer time estimate for MaxFirmwareImageSize assumes.
    dcb.BaudRate = 115200;
    dcb.Flags &= ~0x300u; // no XON/XOFF in either direction
    FFlashCom->SetDCB(dcb);
    // A cancel requested while the port was opening is raised here.
    Idle();
}

void TFlashwright_Main::CloseCom()
{
    if (FFlashCom) {
        FFlashCom->AddDebugComment(QStringLiteral("#---- Closed ----"));
        FFlashCom->SetTerminal(nullptr);
    }
    ReleaseChannel();
}

void TFlashwright_Main::WiteToSerial(const QByteArray &S)
{
    // The abort check comes before the write, so a cancelled run sends nothing more to the device.
    opAbort_CheckForAbort(true);
    if (!FFlashCom)
        throw Exception(RdStr(QStringLiteral("SerialWriteFailed")));
    FFlashCom->_SendEx(S);
    Report(ercl_Message, ermask::Ds, QStringLiteral("COM WRITING: ") + ConvertStrWS(StrAnsiToUnicode(S)));
    Idle();
}

// Text is sent as ANSI code page bytes; the identification write sends UTF-8 instead.
void TFlashwright_Main::WiteToSerial(const QString &S) { WiteToSerial(StrUnicodeToAnsi(S)); }

void TFlashwright_Main::Get_Text(QString &S)
{
    if (!FFlashCom)
        throw Exception(RdStr(QStringLiteral("SerialWriteFailed")));
    // The text is whatever arrived since the last read; callers wait StepPauseMs first, so a
    // slower answer is missed.
    S = FFlashCom->Parser->GetText();
    if (!S.isEmpty())
        Report(ercl_Message, ermask::Ds, QStringLiteral("COM Received: ") + ConvertStrWS(S));
    else
        Report(ercl_Message, ermask::Ds, QStringLiteral("COM Nothing is Received."));
}

void TFlashwright_Main::CheckForClientMode()
{
    // A bare carriage return makes the device answer with its prompt; the reply must contain
    // "CLIENT>" somewhere after trimming.
    WiteToSerial(QByteArray("\r"));
    XDelay(FTiming.StepPauseMs, true);
    QString S;
    Get_Text(S);
    S = TrimStr(S);
    if (!Pos1u(QStringLiteral("CLIENT>"), S, false))
        throw Exception(RdStr(QStringLiteral("ClientModeRequired")));
}

void TFlashwright_Main::Flash_WritePrg()
{
    const QString FileName = FView.FileName();
    if (StringIsEmpty(FileName))
        throw Exception(QStringLiteral("\"*.gbl\" File not found."));

    bool entered = false;
    // With BootloaderAttempts at zero or below the loop never runs and the method throws
    // No_Bootload_Answer; the retry sleep follows only a failed attempt.
    for (int attempt = 0; attempt < FTiming.BootloaderAttempts && !entered; ++attempt) {
        opAbort_CheckForAbort(true);
        WiteToSerial(QByteArray("\r"));
        XDelay(FTiming.StepPauseMs, true);
        WiteToSerial(QByteArray("enter-bootloader\r"));
        XDelay(FTiming.StepPauseMs, true);
        QString S;
        Get_Text(S);
        S = TrimStr(S);
        // Both the banner and the "BL >" prompt must appear in the same reply.
        entered = S.contains(QStringLiteral("Bootloader")) && S.contains(QStringLiteral("BL >"));
        if (!entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(FTiming.RetrySleepMs));
    }
    if (!entered)
        throw Exception(RdStr(QStringLiteral("No_Bootload_Answer")));

    // The reply to this command is not read; the transfer starts after one pause.
    WiteToSerial(QByteArray("1\r"));
    XDelay(FTiming.StepPauseMs, true);
    opAbort_CheckForAbort(false);
    Status(RdStr(QStringLiteral("Upload")));
    // A true result means the transfer failed; the failure is raised only after the next command
    // has gone out.
    const bool failed = XModemSend(FileName, FFlashCom.get());
    XDelay(FTiming.StepPauseMs, true);
    opAbort_CheckForAbort(false);
    // The run command goes out also after a failed transfer; a cancel has raised above.
    WiteToSerial(QByteArray("2"));
    if (failed)
        throw Exception(RdStr(QStringLiteral("Finisched_Faled")));
    opAbort_CheckForAbort(false);
}

void TFlashwright_Main::Status(const QString &S)
{
    // One step shows in three places: the channel's debug comments, the report, and the process
    // box title; then the step becomes a cancel point.
    AddDebugComment(QStringLiteral("----------- ") + S + QStringLiteral(" -----------"));
    Report(ercl_Message, ermask::U, S);
    ShowStatusTitle(S);
    Idle();
}

void TFlashwright_Main::ClearMessages(const QString &S)
{
    FView.ClearMessageLog();
    Report(ercl_Message, ermask::U, QStringLiteral("*-- ") + S + QStringLiteral(" --*"));
    ProcessMessages();
}

void TFlashwright_Main::AddDebugComment(const QString &S)
{
    // Debug comments go to the channel only in debug mode and while a port exists.
    if (FDebugMode && FFlashCom)
        FFlashCom->AddDebugComment(S);
}

// Every call is a point where a requested cancel is raised.
void TFlashwright_Main::Idle() { opAbort_CheckForAbort(true); }

// ---------------------------------------------------------------------------------------------
// Update

bool TFlashwright_Main::btnUpdateClick()
{
    opAbort_Clear();
    bool success = false;
    // The process box is shown before anything can fail, and it is hidden below on every path.
    ShowProcessBox(true, false);
    std::exception_ptr escaping;
    try {
        ClearMessages(RdStr(QStringLiteral("UpdateBegins")));
        // OpenCom throwing skips the inner handlers; the outer handler closes the port and keeps
        // the exception, which is raised only after the outcome has been shown.
        OpenCom(); // a failed opening leaves the handler after the final part
        try {
            ShowCommDebugComments = FDebugMode;
            auto finalPart = [this] {
                return RunAll([this] { Status(RdStr(QStringLiteral("UpdatePprocessIsFinished"))); },
                              [this] { CloseCom(); }, [] { opAbort_Clear(); });
            };
            try {
                if (!FFlashCom || !FFlashCom->Active())
                    throw Exception(RdStr(QStringLiteral("OpenComFailed")));
                Idle();
                Flash_WritePrg();
                if (FView.SerialPanelVisible() && FView.WriteSerialOnFlash()) {
                    XDelay(FTiming.FirmwareStartMs, true);
                    Flash_SN();
                    // The view's next number is the written one plus one: "0012" gives 12 and then
                    // "13", losing the leading zeros; an empty or zero field is left alone.
                    const qint64 n = StrToInt64_Def(NumFilter09(FView.SerialToWrite()), 0);
                    if (n > 0)
                        FView.SetSerialToWrite(QString::number(n + 1));
                }
                Status(RdStr(QStringLiteral("Done")));
                success = true;
            } catch (...) {
                // A failure of the final part is dropped here so the report names the step that
                // failed.
                finalPart(); // the original failure is the one reported
                throw;
            }
            // A cleanup failure after a successful update is reported, but success stays true.
            if (auto e = finalPart())
                std::rethrow_exception(e);
        } catch (const std::exception &e) {
            // Exceptions derived from std::exception end here as a report; any other kind reaches
            // the outer handler and is raised after the message box.
            ReportException(e, ErrUnit_Main, QString(), QString());
        }
    } catch (...) {
        escaping = std::current_exception();
        // The port is never left held after a failed opening.
        RunAll([this] { CloseCom(); }, [] { opAbort_Clear(); });
    }

    // The box is hidden before the outcome message box is shown.
    HideProcessBox();
    QString msg;
    if (success) {
        msg = RdStr(QStringLiteral("Finisched_Succsess"));
        FView.SetStatusText(msg);
        if (FView.SerialPanelVisible() && FView.ShowSerialInBox())
            msg = RdStr(QStringLiteral("SerialIs")) + QStringLiteral("^N|^N|^C|") + FLastSerial +
                  QStringLiteral("^N|^N|^C|") + msg;
        Report(ercl_Message, ermask::Dn | ermask::U, msg);
        MessageBox(QStringLiteral("^C|") + msg, {}, 0x190, 0);
    } else {
        msg = RdStr(QStringLiteral("Finisched_Faled"));
        FView.SetStatusText(msg);
        Report(ercl_Message, ermask::De | ermask::U, msg);
        MessageBox(QStringLiteral("^C|") + msg, {}, 0x1C1, 0);
    }
    if (FDebugMode) {
        // The clipboard copy happens after the outcome box, so it includes the outcome's report
        // line.
        SetClipboardText(MessagesClipboardText(FView.MessageLogLines()));
        Report(ercl_Message, ermask::U, QStringLiteral("All Messages Are Copied Into Clipboard."));
    }
    if (escaping)
        std::rethrow_exception(escaping);
    return success;
}

QString MessagesClipboardText(const QStringList &lines)
{
    // CRLF line ends are used throughout, also after the last line.
    QString text = QStringLiteral("//================\r\n//=== Messages ===\r\n//================\r\n");
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// ---------------------------------------------------------------------------------------------
// Serial number

void PrepareSn(QString &S, const QString &yymm)
{
    // For example, "SN-12" gives "12", which becomes the date prefix followed by "0012". "123456"
    // gives "00123456". "1234567890" is cut to "12345678". Empty input gives the date prefix
    // followed by "0000".
    S = NumFilter09(S);
    if (S.size() > 4)
        S = S.rightJustified(8, QLatin1Char('0'));
    else
        S = yymm + S.rightJustified(4, QLatin1Char('0'));
    S = S.left(8);
}

// The prefix comes from the local current date as two-digit year and month.
void PrepareSn(QString &S) { PrepareSn(S, QDate::currentDate().toString(QStringLiteral("yyMM"))); }

QString TFlashwright_Main::Read_SN()
{
    QString result;
    struct SetLast {
        QString &Result, &Last;
        // The guard sets FLastSerial on every exit, a throw included. An eight-character result is
        // kept as it is; anything else is wrapped, so a failed dialogue leaves "! ()".
        ~SetLast() { Last = Result.size() == 8 ? Result : QStringLiteral("! (") + Result + QStringLiteral(")"); }
    } setLast{result, FLastSerial};
    CheckForClientMode();
    WiteToSerial(QByteArray("get-serialnumber\r"));
    XDelay(FTiming.StepPauseMs, true);
    result = TrimStr(FFlashCom->Parser->NextLine(true));
    return result;
}

void TFlashwright_Main::Flash_SN()
{
    try {
        // The serial number is taken from the view on each call, so it uses the value the update
        // has not yet incremented.
        QString S = TrimCopy(FView.SerialToWrite(), 1, 8);
        PrepareSn(S);
        CheckForClientMode();
        WiteToSerial(QStringLiteral("set-serialnumber \"") + S + QStringLiteral("\"\r"));
    } catch (...) {
        // The read-back runs after a failure too, so the view shows what the device now holds.
        // Read_SN_WO catches its own errors, so the original exception is the one rethrown.
        Read_SN_WO();
        throw;
    }
    Read_SN_WO();
}

void TFlashwright_Main::Read_SN_WO()
{
    // Clears the abort flag, so a cancel that stopped the writing does not also stop the
    // read-back.
    opAbort_Clear();
    try {
        FView.SetSerialRead(QString());
        Status(RdStr(QStringLiteral("ReadingSerial")));
        FReadedSerial = Read_SN();
        FView.SetSerialRead(FReadedSerial);
        FReadedSerial = RdStr(QStringLiteral("SerialIs")) + QStringLiteral(" \"") + FReadedSerial + QStringLiteral("\"");
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
        // On failure the error text replaces the number, so ShowSerialBox shows the reason
        // instead.
        FReadedSerial = ExceptionMessage(e);
    }
}

void TFlashwright_Main::RunOnChannel(const std::function<void()> &dialogue)
{
    std::exception_ptr failure;
    try {
        OpenCom();
        dialogue();
    } catch (...) {
        failure = std::current_exception();
    }
    // The port is closed and the box hidden in every case, also after a failed opening.
    auto cleanup = RunAll([this] { CloseCom(); }, [] { HideProcessBox(); });
    // A failure of the dialogue wins over one from the cleanup.
    if (failure)
        std::rethrow_exception(failure);
    if (cleanup)
        std::rethrow_exception(cleanup);
}

void TFlashwright_Main::Read_SN_1()
{
    // Placeholders stay visible when the read never happens.
    FView.SetSerialRead(QStringLiteral("- - -"));
    FReadedSerial = QStringLiteral("***");
    try {
        ShowProcessBox(true, false);
        RunOnChannel([this] { Read_SN_WO(); });
        // The box appears only when RunOnChannel did not throw.
        ShowSerialBox();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
    }
}

void TFlashwright_Main::bSN_WriteClick()
{
    opAbort_Clear();
    FReadedSerial = QStringLiteral("***");
    ShowProcessBox(true, false);
    try {
        RunOnChannel([this] {
            Status(RdStr(QStringLiteral("WritingSerial")));
            Flash_SN();
        });
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
    }
    // Runs after a failure too, showing FReadedSerial: "***" when no read-back happened, else the
    // number or the error text.
    ShowSerialBox();
}

void TFlashwright_Main::ShowSerialBox()
{
    if (FView.SerialPanelVisible() && FView.ShowSerialInBox())
        MessageBox(QStringLiteral("^C|") + RdStr(QStringLiteral("SerialIs")) + QStringLiteral("^N|^N|^C|") + FReadedSerial,
                   {}, 0x180, 0);
}

// ---------------------------------------------------------------------------------------------
// Identification

void TFlashwright_Main::Read_ID_WO()
{
    try {
        FView.SetUserIdRead(QString());
        Status(RdStr(QStringLiteral("ReadingUserID")));
        WiteToSerial(QByteArray("get-identificationnumber\r"));
        XDelay(FTiming.StepPauseMs, true);
        const QString line = FFlashCom->Parser->NextLine(true);
        // The receive path decoded the bytes with the ANSI code page; the device speaks UTF-8.
        FView.SetUserIdRead(QString::fromUtf8(StrUnicodeToAnsi(line)));
    } catch (const std::exception &e) {
        // Errors are reported here rather than raised, so RunOnChannel sees the dialogue as
        // successful.
        ReportException(e, ErrUnit_Main, QString(), QString());
    }
}

void TFlashwright_Main::Write_ID_WO()
{
    try {
        FView.SetUserIdRead(QString());
        Status(RdStr(QStringLiteral("WritingUserID")));
        const QString V = TrimCopy(FView.UserIdToWrite(), 1, 16);
        // The value is sent as UTF-8 bytes directly, not through the ANSI conversion of the text
        // overload.
        WiteToSerial(QByteArray("set-identificationnumber \"") + V.toUtf8() + QByteArray("\"\r"));
        XDelay(FTiming.StepPauseMs, true);
        // Reading back shows the stored value, or an empty field when the device did not answer.
        Read_ID_WO();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QString(), QString());
    }
}

void TFlashwright_Main::bID_ReadClick()
{
    opAbort_Clear();
    ShowProcessBox(true, false);
    // No handler here: a failed client check escapes to the caller after RunOnChannel's cleanup.
    RunOnChannel([this] {
        CheckForClientMode();
        Read_ID_WO();
    });
}

void TFlashwright_Main::bID_WriteClick()
{
    opAbort_Clear();
    ShowProcessBox(true, false);
    // Like bID_ReadClick, a failed client check escapes after the cleanup.
    RunOnChannel([this] {
        CheckForClientMode();
        Write_ID_WO();
    });
}

// ---------------------------------------------------------------------------------------------
// Command line

void TFlashwright_Main::ParseCmdLine(const QStringList &args)
{
    for (const QString &arg : args) {
        QString S = TrimStr(arg);
        // One leading slash or backslash is dropped: "/COM=3" becomes "COM=3".
        if (S.startsWith(QLatin1Char('/')) || S.startsWith(QLatin1Char('\\')))
            S.remove(0, 1);
        qsizetype P = S.indexOf(QLatin1Char('='));
        if (P < 0)
            P = S.indexOf(QLatin1Char('|'));
        QString Name = S, Value;
        const bool hasSeparator = P >= 0;
        if (hasSeparator) {
            Name = S.left(P);
            Value = S.mid(P + 1);
        }
        // An argument that is only a separator, or only a slash, is skipped without a report.
        if (Name.isEmpty())
            continue;
        // The name is matched in upper case but shown as given.
        const bool notDone = ParseCmdParam(Name.toUpper(), Value);
        const QString shown = Name + (hasSeparator ? QStringLiteral("=") + Value : QString());
        if (notDone)
            Report(ercl_Warning, ermask::Dn, QStringLiteral("Unverarbeitet.ParamStr \"") + shown + QStringLiteral("\""));
        else
            Report(ercl_Message, ermask::Dn, QStringLiteral("Verarbeitet.ParamStr \"") + shown + QStringLiteral("\""));
    }
}

bool TFlashwright_Main::ParseCmdParam(const QString &Name, const QString &Value)
{
    // Returns true when the name is unknown, meaning the argument was not handled.
    if (Name == QLatin1String("RD"))
        _RestoreDsk = true;
    else if (Name == QLatin1String("T!BG"))
        SetDebugMode(true);
    else if (Name == QLatin1String("FILE"))
        FView.SetFileName(Value);
    else if (Name == QLatin1String("COM"))
        FView.SetPortText(QStringLiteral("COM") + NumFilter09(Value));
    else if (Name == QLatin1String("WRSN"))
        FView.SetSerialPanelVisible(true);
    else
        return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Unit-level hooks

void OnUpdatedCommStatus(TCOMM_DEVICE *Dev, bool Active, bool)
{
    // A null device is ignored; the third argument is not used.
    if (!Dev)
        return;
    if (Active)
        Report(ercl_Message, ermask::U, Dev->GetTitle() + QStringLiteral(" is active now."));
    else
        Report(ercl_Warning, ermask::U, Dev->GetTitle() + QStringLiteral(" is inactive now."));
}

void ReportErrorProc(const TErrorInfo &Info)
{
    // The text is copied first, so the closure owns it when it runs on the main thread.
    const QString line = Info.std_Msg;
    // The window and its debug mode belong to the main thread: a report from the reader looks
    // at them only inside the hand-over.
    SynchronizeWithMain([line] {
        if (MainForm && MainForm->DebugMode())
            MainForm->AddReportLine(line);
    });
}

void InitFlashwrightMainUnit()
{
    SetOnCommStatusUpdated(OnUpdatedCommStatus);
    RS232_ReadSleepTime = 1;
}

void DoneFlashwrightMainUnit() { SetOnCommStatusUpdated(); }

} // namespace flashwright
