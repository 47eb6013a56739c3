/*
 * Implements the base channel: the unit-level hooks and texts, name validation, the lifecycle
 * steps, the state setters, the receive path and the raising of channel errors. The most derived
 * class calls AfterConstruction at the end of its constructor and PrepareDestroy first in its
 * destructor; the base destructor then repeats only the non-virtual steps. A received chunk goes
 * through Process: it is decoded to text, handed to OnProcess and stripped of the presence
 * character. The text is then checked for an acknowledge, mapped in tcKORVAN mode, echoed to the
 * terminal and appended to Parser, while the raw bytes go to the optional output stream.
 * ConnectionList, CurrentCommDevice and the status and filter hooks are shared by every channel.
 */
#include "comm/comm_device.h"

#include "comm/connections.h"
#include "services/ansi_codepage.h"
#include "services/delays.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/hour_glass.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QIODevice>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kiv {

// ---- Unit-level state ----

bool ShowCommDebugComments = false;
std::uint32_t EtxWaitTime = 5000;
std::uint32_t EtxWaitTimeNP = 3000;
TCommPauses CommPauses;
TCOMM_DEVICE *CurrentCommDevice = nullptr;
QString TryToConnectText = QStringLiteral("Try To Connect");
QString ConnectionFailedText = QStringLiteral("Connection Failed");
QString ConnectionEstablishedText = QStringLiteral("Connection Established");

namespace {

// The hooks live in function-local statics, so each exists from its first use, even when it is set
// from another unit's static initialisation.
TCommStatusUpdatedProc &StatusProc()
{
    static TCommStatusUpdatedProc proc;
    return proc;
}
TTrmCharFilterProc &CharFilter()
{
    static TTrmCharFilterProc proc;
    return proc;
}
TTrmCharFilterProc &CommentCharFilter()
{
    static TTrmCharFilterProc proc;
    return proc;
}

// Does nothing while no hook is set; the meaning of Flag is chosen by each caller.
void NotifyStatus(TCOMM_DEVICE *dev, bool active, bool flag)
{
    if (const auto &proc = StatusProc())
        proc(dev, active, flag);
}

// The message box shows the text of the missing operation; the caller goes on and returns its own
// failure value.
void AbstractCall(const char *what) { MessageBox(QString::fromLatin1(what), {}, 0x100); }

} // namespace

void SetOnCommStatusUpdated(TCommStatusUpdatedProc proc) { StatusProc() = std::move(proc); }
const TCommStatusUpdatedProc &OnCommStatusUpdated() { return StatusProc(); }
void SetTrmCharFilter(TTrmCharFilterProc proc) { CharFilter() = std::move(proc); }
const TTrmCharFilterProc &TrmCharFilter() { return CharFilter(); }
void SetTrmCommentCharFilter(TTrmCharFilterProc proc) { CommentCharFilter() = std::move(proc); }
const TTrmCharFilterProc &TrmCommentCharFilter() { return CommentCharFilter(); }

void LngTranslation_Connections()
{
    const QString section = LngSection_Connectoins();
    TryToConnectText = RdStrEx(section, QStringLiteral("TryToConnect"), QStringLiteral("Try To Connect"));
    ConnectionFailedText =
        RdStrEx(section, QStringLiteral("ConnectionFailed"), QStringLiteral("Connection Failed"));
    ConnectionEstablishedText =
        RdStrEx(section, QStringLiteral("ConnectionEstablished"), QStringLiteral("Connection Established"));
}

// Maps in place and leaves every other character as it is; the byte form below maps only 0xF8,
// because it works on raw bytes before decoding.
void ChangeCommChars(QString &S)
{
    for (QChar &c : S) {
        if (c.unicode() == 0x00EA)
            c = QChar(0x03A9);
        else if (c.unicode() == 0x00F8)
            c = QChar(0x00B0);
    }
}

void ChangeCommCharsA(QByteArray &S)
{
    for (char &c : S)
        if (static_cast<unsigned char>(c) == 0xF8)
            c = char(0xB0);
}

// With no list, or an empty one, every name passes, the empty name too. The comparison upper-cases
// both sides, and Dev itself is skipped, so a channel may keep its own name. Any exception is
// reported here and then rethrown, so the caller decides whether it ends the operation.
bool ValidateCommDeviceName(const QString &Name, const TCOMM_DEVICE *Dev)
{
    if (!ConnectionList || ConnectionList->Count() == 0)
        return true;
    try {
        QString n = OptimizeStr(Name);
        if (n.isEmpty())
            throw Exception(QStringLiteral("Name muss eingegeben sein"));
        n = Upper_Case(n);
        for (int i = 0; i < ConnectionList->Count(); ++i) {
            const TCOMM_DEVICE *d = ConnectionList->Items(i);
            if (d && d != Dev && Upper_Case(d->UserName()) == n)
                throw Exception(QStringLiteral("Verbindungsname %1 exsistiert schon.").arg(n));
        }
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("ValidateCommDeviceName"), QString());
        throw;
    }
    return true;
}

// Example: if OptimizeStr turns S into "my port", Dest becomes "MY PORT" and then "MY_PORT".
// Blanks are replaced after the fallback, so the blanks of Default become underscores too.
void PrepareStrForVar(QString &Dest, const QString &S, const QString &Default)
{
    Dest = Upper_Case(OptimizeStr(S));
    if (Dest.isEmpty())
        Dest = Upper_Case(OptimizeStr(Default));
    Dest.replace(QLatin1Char(' '), QLatin1Char('_'));
}

// ---- Lifecycle ----

TCOMM_DEVICE::TCOMM_DEVICE()
        : InPars(std::make_unique<TTextParser>(CommParserSize)),
          Parser(std::make_unique<TTextParser>(CommParserSize))
{
    // The channel joins the list while its derived parts are still being built; AfterConstruction
    // announces it only once the object is complete.
    if (ConnectionList)
        ConnectionList->AddCom(this);
}

void TCOMM_DEVICE::AfterConstruction()
{
    // The guard lets a chain of derived constructors call this more than once and still announce
    // the channel only once, as closed.
    if (FConstructionAnnounced)
        return;
    FConstructionAnnounced = true;
    NotifyStatus(this, false, false);
}

// The steps run in a fixed order. Done runs first, while everything still exists. Then the channel
// is marked destroying, leaves the list and loses its terminal, and only then is it closed.
// Failures of Done and of the close are reported and swallowed, so a destructor never raises from
// here.
void TCOMM_DEVICE::PrepareDestroy()
{
    if (FDestroyPrepared)
        return;
    FDestroyPrepared = true;
    if (CurrentCommDevice == this)
        CurrentCommDevice = nullptr;
    try {
        Done();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TCOMM_DEVICE.Destroy"), QString());
    }
    FCommState |= scDestroying;
    if (ConnectionList)
        ConnectionList->RemoveCom(this);
    SetTerminal(nullptr);
    try {
        if (GetActive()) {
            // Only an open channel waits: with the default ClosePause the close sits between two
            // 200 ms pauses.
            XDelay(CommPauses.ClosePause, true);
            SetActive(false);
            XDelay(CommPauses.ClosePause, true);
        }
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TCOMM_DEVICE.Destroy"), QString());
    }
}

TCOMM_DEVICE::~TCOMM_DEVICE()
{
    // Only the non-virtual steps: the derived class has closed the channel (PrepareDestroy).
    if (CurrentCommDevice == this)
        CurrentCommDevice = nullptr;
    FCommState |= scDestroying;
    if (ConnectionList)
        ConnectionList->RemoveCom(this);
    // The pointer is cleared before the terminal is told, and the terminal is unlinked only if it
    // still points to this channel.
    if (FTerminal) {
        TCommTerminalInterface *t = FTerminal;
        FTerminal = nullptr;
        if (t->DEV() == this)
            t->SetDEV(nullptr);
    }
    Parser.reset();
    InPars.reset();
    FreeOutStream();
}

// ---- Base behaviour of the virtual operations ----

bool TCOMM_DEVICE::InternalClose()
{
    AbstractCall("abstract InternalClose");
    return false;
}

bool TCOMM_DEVICE::InternalOpen(bool)
{
    AbstractCall("abstract InternalOpen");
    return false;
}

bool TCOMM_DEVICE::InternalWrite(const char *, int)
{
    AbstractCall("Abstract InternalWrite");
    return false;
}

void TCOMM_DEVICE::SetCommProtocollMode(TCommProtocollMode Value) { FCommProtocollMode = Value; }

void TCOMM_DEVICE::SetActive(bool Value)
{
    // The state is read before the open or close so that the hook hears only of a real change,
    // with Active and Flag both set to the new state. finish runs on the success path and on the
    // failure path, so every ProcessBegin gets its ProcessEnd.
    const bool was = GetActive();
    ProcessBegin(nullptr, true);
    auto finish = [&] {
        ProcessEnd(true);
        const bool now = GetActive();
        if (now != was)
            NotifyStatus(this, now, now);
    };
    try {
        if (Value && !GetActive()) {
            // The return value is not used: the result is read back through GetActive. A fresh
            // open clears the fail-terminal count and re-enables the parser.
            InternalOpen(false);
            FDCnt = 0;
            FailParser = false;
        }
        if (!Value && GetActive()) {
            try {
                InternalClose();
            } catch (...) {
                // The LEDs are switched off before the close failure is passed on, just as they
                // are after a normal close or open.
                SetWrLed(false);
                SetRdLed(false);
                throw;
            }
        }
        SetWrLed(false);
        SetRdLed(false);
        ProcessMessages();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TCOMM_DEVICE::SetRdLed(bool) {}
void TCOMM_DEVICE::SetWrLed(bool) {}
bool TCOMM_DEVICE::_CheckOpen() { return false; }

QString TCOMM_DEVICE::GetChannelName() const
{
    AbstractCall("abstract GetChannelName");
    return QString();
}

// Joins the user comment, a "\n\r" break, the channel name, a blank and the properties.
QString TCOMM_DEVICE::GetHint() const
{
    return FUserComment + QStringLiteral("\n\r") + GetChannelName() + QLatin1Char(' ') + GetProperties();
}

bool TCOMM_DEVICE::ShowPBoxOnCheckOpen() const { return true; }
QString TCOMM_DEVICE::GetProperties() const { return QString(); }

QString TCOMM_DEVICE::GetTitle() const
{
    QString s = GetChannelName();
    if (GetActive())
        s += QLatin1Char(' ') + GetProperties();
    return s;
}

bool TCOMM_DEVICE::Setup() { return false; }
void TCOMM_DEVICE::CommonSetupDialog() {}
void TCOMM_DEVICE::Connect() {}
void TCOMM_DEVICE::Dial() {}
void TCOMM_DEVICE::Disconnect() {}
void TCOMM_DEVICE::Done() {}
void TCOMM_DEVICE::EditUd() {}
void TCOMM_DEVICE::SetupDialog() { AbstractCall("abstract SetupDialog"); }

// ---- Settings ----

void TCOMM_DEVICE::ReadFromIniFile(TKIV_CustomIniFile &F, const QString &Section)
{
    // The channel is closed before any setting is applied. Name serves as the default for both UNM
    // and UNC. A name that is empty or taken is ignored rather than raised, so the old one stays.
    SetActive(false);
    ApplyUserName(F.ReadString(Section, QStringLiteral("UNM"), Name), false, false);
    FUserComment = F.ReadString(Section, QStringLiteral("UNC"), Name);
    FPaletteID = F.ReadInteger(Section, QStringLiteral("PAL"), 0);
    EnableInputTimeLog = F.ReadBool(Section, QStringLiteral("ELT"), false);
    // The default for UNV is the user name just applied, so a file without UNV derives the
    // variable from that name.
    const QString unv = F.ReadString(Section, QStringLiteral("UNV"), FUserName);
    PrepareStrForVar(CommVariable, unv, FUserName);
    const int show = F.ReadInteger(Section, QStringLiteral("ShowAllChars"), soHideSmall20);
    // A stored value outside soHideSmall20..soShowSpCREtx falls back to soHideSmall20 instead of
    // being cast.
    TrmShowAllChars = (show >= soHideSmall20 && show <= soShowSpCREtx) ? static_cast<TTrmReplaceOption>(show)
                                                                       : soHideSmall20;
}

void TCOMM_DEVICE::StoreInIniFile(TKIV_CustomIniFile &F, const QString &Section)
{
    // Writes every key that ReadFromIniFile reads, so a store followed by a read restores these
    // settings.
    F.WriteString(Section, QStringLiteral("UNM"), FUserName);
    F.WriteString(Section, QStringLiteral("UNC"), FUserComment);
    F.WriteInteger(Section, QStringLiteral("PAL"), FPaletteID);
    F.WriteBool(Section, QStringLiteral("ELT"), EnableInputTimeLog);
    F.WriteString(Section, QStringLiteral("UNV"), CommVariable);
    F.WriteInteger(Section, QStringLiteral("ShowAllChars"), int(TrmShowAllChars));
}

// ---- State ----

bool TCOMM_DEVICE::SilentOpen(std::uint32_t)
{
    // An already open channel returns at once, and the hook is not called.
    if (GetActive())
        return true;
    const bool was = false;
    try {
        InternalOpen(true);
        FDCnt = 0;
        FailParser = false;
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("SilentOpen"), QString());
    }
    const bool now = GetActive();
    // Flag is true when the open failed: was is always false here, so a successful open sends
    // (true, false) and a failed one (false, true). Exceptions never leave; they are reported.
    NotifyStatus(this, now, was == now);
    return now;
}

bool TCOMM_DEVICE::CheckOpen()
{
    // False means usable: an open channel needs nothing more.
    if (GetActive())
        return false;
    bool result = true;
    // The process box is shown only on the main thread and hidden on both paths.
    const bool show = ShowPBoxOnCheckOpen() && IsMainThread();
    if (show)
        ShowProcessBox(true, false);
    try {
        // A removed channel counts as not usable without an attempt to open it. After a successful
        // open, the call waits SettlePause (100 ms by default).
        result = Removed || _CheckOpen();
        if (!result)
            Delay(CommPauses.SettlePause, true, true);
    } catch (...) {
        if (show)
            HideProcessBox();
        throw;
    }
    if (show)
        HideProcessBox();
    return result;
}

bool TCOMM_DEVICE::GetAborted() const { return opAbort_IsAborted() && !FailAbortOp; }

// A nesting counter that never drops below zero. Two SetFailT(true) calls followed by one
// SetFailT(false) leave it at 1, so the echo stays off.
void TCOMM_DEVICE::SetFailT(bool Value)
{
    if (Value)
        ++FDCnt;
    else if (FDCnt > 0)
        --FDCnt;
}

void TCOMM_DEVICE::SetFailDT(bool Value)
{
    SetFailT(Value);
    FailParser = Value;
}

void TCOMM_DEVICE::SetTerminal(TCommTerminalInterface *Value)
{
    // Attaching the same terminal again only repairs its back pointer.
    if (Value == FTerminal) {
        if (Value && Value->DEV() != this)
            Value->SetDEV(this);
        return;
    }
    if (TCommTerminalInterface *old = FTerminal) {
        FTerminal = nullptr;
        if (old->DEV() == this)
            old->SetDEV(nullptr);
    }
    if (!Value)
        return;
    // A terminal shows one channel: take it from the channel it was attached to.
    if (TCOMM_DEVICE *prev = Value->DEV(); prev && prev != this && prev->FTerminal == Value)
        prev->FTerminal = nullptr;
    FTerminal = Value;
    Value->SetDEV(this);
}

void TCOMM_DEVICE::SetPaletteID(int Value)
{
    FPaletteID = Value;
    // The terminal may store the id back through this setter; that nested call stops here.
    if (FTerminal && !FApplyingPalette) {
        FApplyingPalette = true;
        try {
            FTerminal->SetPalette(Value);
        } catch (...) {
            FApplyingPalette = false;
            throw;
        }
        FApplyingPalette = false;
    }
}

void TCOMM_DEVICE::SetOutStream(QIODevice *Value)
{
    // The old stream is freed before the new one is taken; a nullptr only frees the old one.
    FreeOutStream();
    FOutputStream.reset(Value);
}

void TCOMM_DEVICE::FreeOutStream()
{
    if (!FOutputStream)
        return;
    // The stream belongs to the main thread, where Process writes to it: a call from another
    // thread is handed over instead of freeing the stream under a running Process.
    if (!IsMainThread()) {
        SynchronizeWithMain([this] { FreeOutStream(); });
        return;
    }
    // Detached first: a Process running further up this thread's stack finds no stream when it
    // reaches its write.
    std::unique_ptr<QIODevice> stream = std::move(FOutputStream);
    stream.reset();
}

bool TCOMM_DEVICE::FileOutputActive() const
{
    // A terminal that is recording counts as file output even without a stream.
    return FOutputStream != nullptr || (FTerminal && FTerminal->IsRecording());
}

void TCOMM_DEVICE::SetDelayBySend(std::uint32_t Value)
{
    FDelayBySend = Value;
    if (ShowDebugComment())
        AddDebugComment(QStringLiteral("DelayBySend = %1 ms.").arg(Value));
}

void TCOMM_DEVICE::ApplyUserName(const QString &Value, bool raiseOnInvalid, bool notify)
{
    QString n = Value;
    OptimizeStrV(n);
    n = Upper_Case(n);
    // When raising, an empty name goes on to validation, which raises whenever the list holds
    // channels. The quiet path skips an empty name and swallows a validation failure, which
    // validation has already reported.
    if (raiseOnInvalid) {
        ValidateCommDeviceName(n, this);
    } else {
        // Settings: an empty name leaves the channel's name as it is; a name that is empty
        // after reduction or taken by another live channel is reported and not taken.
        if (n.isEmpty())
            return;
        try {
            ValidateCommDeviceName(n, this);
        } catch (const std::exception &) {
            return;
        }
    }
    FUserName = n;
    if (notify) {
        const bool active = GetActive();
        // Active and Flag both carry the current state, since the open state did not change.
        NotifyStatus(this, active, active);
    }
}

void TCOMM_DEVICE::SetUserName(const QString &Value) { ApplyUserName(Value, true, true); }

void TCOMM_DEVICE::SetUserComment(const QString &Value)
{
    // An unchanged comment does not call the hook.
    if (Value == FUserComment)
        return;
    FUserComment = Value;
    const bool active = GetActive();
    NotifyStatus(this, active, active);
}

int TCOMM_DEVICE::CommID() const { return ConnectionList ? ConnectionList->IndexOf(this) : -1; }

QChar TCOMM_DEVICE::LastAcknowledge() const { return EtxReceived ? Last_Acknowledge : QChar(0); }

// ---- Receive path ----

void TCOMM_DEVICE::Process(const QByteArray &S)
{
    SetRdLed(true);
    const std::int64_t start = TickCount64();
    // The gap runs from the end of the previous chunk, because finish stores the time again.
    // Example: a chunk that ended at 1000 ms and the next that starts at 1040 ms give a gap of 40,
    // which raises MaxRcvPause.Loc if it was below 40.
    const std::int64_t gap = start - FLastTime.Rcv;
    if (gap > MaxRcvPause.Loc)
        MaxRcvPause.Loc = gap;
    FLastTime.Rcv = start;
    FProcessed = true;
    auto finish = [this] {
        FProcessed = false;
        FLastTime.Rcv = TickCount64();
        SetRdLed(false);
    };
    try {
        if (!S.isEmpty()) {
            FReceived = true;
            QString t = StrAnsiToUnicode(S);
            // OnProcess gets the raw bytes before the presence character is removed.
            if (FOnProcess)
                FOnProcess(this, S);
            if (FFilterPresenceChar)
                t.remove(PresenceChar);
            // A chunk made only of presence characters goes no further: no acknowledge check, no
            // echo, no parser and no output stream.
            if (!t.isEmpty()) {
                CheckForAcknowledge(t);
                if (FCommProtocollMode == tcKORVAN && !FailChangeInpChrs)
                    ChangeCommChars(t);
                // The echo needs an active, attached terminal and a fail-terminal count of zero,
                // unless debug comments are on for every channel.
                if (TerminalIsActive && FTerminal && (FDCnt == 0 || ShowCommDebugComments))
                    FTerminal->AddChrs(t, S);
                FLastTime.Rcv = TickCount64();
                // The count is per chunk, not per line: a chunk with three CRLF pairs adds one.
                if (FCalcLines && t.contains(QLatin1String("\r\n")))
                    ++FRetrievedLines;
                if (!FailParser && Parser)
                    Parser->AddText(t);
                if (FOutputStream) {
                    // The stream gets the raw bytes, with presence characters still in them; only
                    // the tcKORVAN byte mapping is applied.
                    QByteArray raw = S;
                    if (FCommProtocollMode == tcKORVAN)
                        ChangeCommCharsA(raw);
                    FOutputStream->write(raw);
                }
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TCOMM_DEVICE::CheckForAcknowledge(const QString &S)
{
    // Once an acknowledge is recorded, later chunks are not examined until EtxReceived is cleared
    // elsewhere.
    if (EtxReceived)
        return;
    // ACK wins when both characters are present. With the defaults, ACK_CHAR and NAK_CHAR are both
    // character 3, so the NAK test is skipped.
    if (S.contains(ACK_CHAR)) {
        EtxReceived = true;
        Last_Acknowledge = ACK_CHAR;
    } else if (NAK_CHAR != ACK_CHAR && S.contains(NAK_CHAR)) {
        EtxReceived = true;
        Last_Acknowledge = NAK_CHAR;
    }
}

bool TCOMM_DEVICE::ShowDebugComment() const
{
    return ShowCommDebugComments && FTerminal != nullptr && !FailDebugComents;
}

void TCOMM_DEVICE::AddDebugComment(const QString &S)
{
    if (ShowDebugComment())
        FTerminal->AddDebugComment(S);
}

QString TSysError::Message() const { return Code == 0 ? QStringLiteral("Ok") : qt_error_string(Code); }

TSysError TSysError::FromErrno(const char *call) { return TSysError{errno, call}; }

void TCOMM_DEVICE::CallError(std::uint16_t Code)
{
    // The system's last error is taken and cleared, as callers of this form expect.
    const TSysError err{errno, ""};
    errno = 0;
    if (Code == CommErr_SoftRecord)
        RecordError(Code, err);
    else
        CallError(Code, err);
}

void TCOMM_DEVICE::WriteFailed()
{
    // A cause stored by the channel is preferred and cleared, so the next failure does not use it
    // again; errno is used only when the stored cause is Ok.
    TSysError err = FWriteError;
    FWriteError = TSysError{};
    if (err.Ok()) {
        err = TSysError{errno, ""};
        errno = 0;
    }
    CallError(CommErr_Write, err);
}

void TCOMM_DEVICE::SetReceiveFailure(const ECommError &e)
{
    // A newer failure replaces an earlier one.
    FReceiveFailure = std::make_unique<ECommError>(e);
}

void TCOMM_DEVICE::CheckReceiveFailure() const
{
    // Raises a fresh copy on each call; the stored failure stays until ClearReceiveFailure.
    if (FReceiveFailure)
        throw ECommError(*FReceiveFailure);
}

void TCOMM_DEVICE::RecordError(std::uint16_t Code, const TSysError &Err)
{
    FErrorStatus = Code;
    FLastSysError = Err;
    // The debug line appears only when ShowDebugComment allows it; the code and error are recorded
    // in every case.
    AddDebugComment(QStringLiteral("GetLastError = %1 %2").arg(Err.Code).arg(Err.Message()));
}

void TCOMM_DEVICE::CallError(std::uint16_t Code, const TSysError &Err)
{
    RecordError(Code, Err);
    // An error function that returns true clears the recorded status, but the exception is still
    // reported and raised. Example: channel "BENCH" with code 4099 gives the text "BENCH" followed
    // by the system's message, "//" and "4099".
    if (FErrorFunc && FErrorFunc(this, std::uint32_t(Err.Code)))
        FErrorStatus = 0;
    const QString channel = GetChannelName();
    const ECommError e(channel + Err.Message() + QStringLiteral("//") + QString::number(Code), channel,
                       GetDevicePath(), Code, Err);
    ReportException(e, ErrUnit_Common, QStringLiteral("CallError"), QString());
    throw e;
}

} // namespace kiv
