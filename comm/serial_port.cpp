/*
 * Implements the serial channel in two layers: T_RS232 drives a TSerialDevice, marks the port open
 * through FhCommFile, remembers the last control block applied and runs a reader thread that calls
 * back through its TSerialReaderOwner methods; TCommPort adds the port number, the open sequence
 * and the stored settings. An open runs InternalOpen, then the holder check, OpenWithRetries,
 * Configure and StartRead, and a close stops the reader before the device is closed. A
 * process-wide map, filled by OpenDevice and emptied by CloseDevice, records which channel holds
 * each device. Failures reach CallError with the serial codes.
 */
#include "comm/serial_port.h"

#include "services/delays.h"
#include "services/exceptions.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <map>

namespace kiv {

TSerialPortTiming SerialPortTiming;

namespace {

// The init hook lives in a function-local static, so it holds SetDefCommConfig before any caller
// can replace it.
TInitCommConfigProc &InitProc()
{
    static TInitCommConfigProc proc = SetDefCommConfig;
    return proc;
}

TCommConfigDialogProc &DialogProc()
{
    static TCommConfigDialogProc proc;
    return proc;
}

// Milliseconds a write of count bytes takes on the line (start, data, parity and stop bits).
std::int64_t TransmissionMs(const TDcb &dcb, int count)
{
    // A rate of 0 gives no transmission time, so the write deadline is only Timing.WriteTimeout.
    if (dcb.BaudRate == 0)
        return 0;
    // ByteSize 0 counts as 8 bits and any nonzero StopBits counts as 2. For 8N1 at 9600 baud and
    // 10 bytes: bits = 1+8+0+1 = 10, and (10*10*1000 + 9599) / 9600 = 11 ms, rounded up.
    const std::int64_t bits =
        1 + (dcb.ByteSize ? dcb.ByteSize : 8) + (dcb.Parity ? 1 : 0) + (dcb.StopBits ? 2 : 1);
    return (static_cast<std::int64_t>(count) * bits * 1000 + dcb.BaudRate - 1) / dcb.BaudRate;
}

// The ports this process holds open, by the system's identity of the device, with the channel
// that holds each. The exclusive open refuses a second open of the same device in this process
// too; this list lets that refusal name its cause at once instead of retrying.
std::map<QString, const T_RS232 *> &HeldDevices()
{
    static std::map<QString, const T_RS232 *> held;
    return held;
}

// Reads a localized text from the Connectoins section of the language file, with the given English
// default.
QString ConnectoinsText(const char *key, const char *def)
{
    return RdStrEx(LngSection_Connectoins(), QString::fromLatin1(key), QString::fromLatin1(def));
}

// A port that is in use: the report line, and a message box whatever display hook is in force,
// so that the refusal is seen also where the report display shows no boxes.
void ShowPortRefusal(const QString &portName, const QString &pattern, const QStringList &args)
{
    ERROR_Report_Proc(ercl_Error, ErrUnit_Common, ermask::U, portName, FormatPattern(pattern, args));
    MessageBox(pattern, args, 0x101);
}

} // namespace

const T_RS232 *T_RS232::HolderOf(const QString &devicePath)
{
    // A path whose identity is empty cannot be matched, so it has no holder.
    const QString id = SerialDeviceIdentity(devicePath);
    if (id.isEmpty())
        return nullptr;
    const auto it = HeldDevices().find(id);
    return it == HeldDevices().end() ? nullptr : it->second;
}

void T_RS232::HoldDevice(const QString &devicePath)
{
    // An empty identity is not entered; a second hold of the same identity replaces the holder.
    if (const QString id = SerialDeviceIdentity(devicePath); !id.isEmpty())
        HeldDevices()[id] = this;
}

void T_RS232::ReleaseHeldDevice()
{
    auto &held = HeldDevices();
    // Removes every entry that points at this channel, whichever path it was entered under.
    for (auto it = held.begin(); it != held.end();)
        it = it->second == this ? held.erase(it) : std::next(it);
}

void SetDefCommConfig(T_RS232 *, TCommConfigRecord &Cfg) { SetDefCommDcb(Cfg.dcb); }

void SetOnInitCommConfig(TInitCommConfigProc proc)
{
    // An empty function restores SetDefCommConfig, so OnInitCommConfig never returns an empty
    // hook.
    InitProc() = proc ? std::move(proc) : TInitCommConfigProc(SetDefCommConfig);
}

const TInitCommConfigProc &OnInitCommConfig() { return InitProc(); }

void SetCommConfigDialogProc(TCommConfigDialogProc proc) { DialogProc() = std::move(proc); }

// ---- T_RS232 ----

T_RS232::T_RS232() : T_RS232(CreateSerialDevice()) {}

T_RS232::T_RS232(std::unique_ptr<TSerialDevice> device) : FDevice(std::move(device))
{
    // FCommConfig stays all zero until configured (dwSize 0).
    FDriverDcb.DCBlength = DcbSize;
}

// Destructors must not throw, so a failure while stopping the reader is swallowed here.
T_RS232::~T_RS232()
{
    // The most derived class has closed the channel; this releases what may be left.
    try {
        StopRead();
    } catch (...) {
    }
    if (GetActive())
        CloseDevice();
}

bool T_RS232::GetActive() const { return FhCommFile != InvalidCommHandle; }

TSysError T_RS232::OpenDevice(const QString &path)
{
    const TSysError err = FDevice->Open(path);
    // The port counts as open exactly when the device opened; a failed open leaves it closed.
    FhCommFile = err.Ok() ? FDevice->Handle() : InvalidCommHandle;
    if (err.Ok())
        HoldDevice(path);
    return err;
}

void T_RS232::CloseDevice()
{
    // The port counts as closed before the device is released and closed.
    FhCommFile = InvalidCommHandle;
    ReleaseHeldDevice();
    FDevice->Close();
}

TSysError T_RS232::ApplyToDevice(const TDcb &dcb)
{
    if (!GetActive())
        return TSysError::Of(EBADF, "tcsetattr");
    // FDriverDcb changes only after the device has accepted the block, so a refused block leaves
    // the previous one in place.
    if (TSysError err = FDevice->Apply(dcb); err.Failed())
        return err;
    FDriverDcb = dcb;
    FDriverDcb.DCBlength = DcbSize;
    // A running reader takes the new rate at once, so its quiet gap follows the new baud rate.
    if (FReadThread)
        FReadThread->SetLineRate(LineRate());
    return TSysError{};
}

std::uint32_t T_RS232::LineRate() const
{
    // A closed port still reports the stored BaudRate; only an open device without line time gives
    // 0.
    return GetActive() && !FDevice->HasLineTime() ? 0 : FDriverDcb.BaudRate;
}

bool T_RS232::InternalWrite(const char *Buf, int Count)
{
    if (Count <= 0)
        return false;
    if (!GetActive())
        SetActive(true);
    if (GetActive())
        return InternalSendBuffer(Buf, Count);
    CallError(SerialErr_Write, TSysError::Of(EBADF, "write"));
}

bool T_RS232::InternalSendBuffer(const char *Buffer, int Count)
{
    if (Count <= 0 || !Buffer || !GetActive())
        return false;
    // For the 8N1 example above, 10 bytes at 9600 baud give 11 + 8000 = 8011 ms for the whole
    // write, short writes included.
    const QDeadlineTimer deadline(TransmissionMs(FDriverDcb, Count) + Timing.WriteTimeout);
    FWriteError = FDevice->Write(Buffer, Count, deadline);
    return FWriteError.Ok();
}

TCommConfigRecord T_RS232::GetConfig()
{
    FErrorStatus = 0;
    if (!GetActive())
        CallError(SerialErr_Config, TSysError::Of(EBADF, "tcgetattr"));
    // The record is cleared first, so fields the device does not report stay zero; dwSize set
    // below marks it as read, which SetupDialog tests.
    ClearCommConfig(FCommConfig);
    // The read starts from the driver's last block, so fields that termios does not hold keep
    // their applied values.
    TDcb dcb = FDriverDcb;
    if (TSysError err = FDevice->Read(dcb); err.Failed())
        CallError(SerialErr_Config, err);
    FCommConfig.dcb = dcb;
    FCommConfig.dwSize = CommConfigSize;
    FCommConfig.dcb.DCBlength = DcbSize;
    return FCommConfig;
}

void T_RS232::SetConfig(const TCommConfigRecord &Value)
{
    FErrorStatus = 0;
    if (!GetActive()) {
        // While closed the record is only stored; Configure applies it at the next open.
        FCommConfig = Value;
        return;
    }
    TCommConfigRecord copy = Value;
    copy.dwSize = CommConfigSize;
    copy.dcb.DCBlength = DcbSize;
    if (TSysError err = ApplyToDevice(copy.dcb); err.Failed())
        CallError(SerialErr_Config, err);
    FCommConfig = copy;
}

TDcb T_RS232::GetDCB()
{
    FErrorStatus = 0;
    TDcb dcb = FDriverDcb;
    if (!GetActive())
        CallError(SerialErr_GetDcb, TSysError::Of(EBADF, "tcgetattr"));
    if (TSysError err = FDevice->Read(dcb); err.Failed())
        CallError(SerialErr_GetDcb, err);
    dcb.DCBlength = DcbSize;
    return dcb;
}

void T_RS232::SetDCB(const TDcb &Value)
{
    FErrorStatus = 0;
    if (TSysError err = ApplyToDevice(Value); err.Failed())
        CallError(SerialErr_SetDcb, err);
}

void T_RS232::SetDTR(bool Value)
{
    // A closed port returns before FErrorStatus is reset, so it leaves the status unchanged.
    if (!GetActive())
        return;
    FErrorStatus = 0;
    if (TSysError err = FDevice->SetDtr(Value); err.Failed())
        RecordError(0, err);
}

void T_RS232::SetRTS(bool Value)
{
    if (!GetActive())
        return;
    FErrorStatus = 0;
    if (TSysError err = FDevice->SetRts(Value); err.Failed())
        RecordError(0, err);
}

std::uint32_t T_RS232::GetModemStatus()
{
    FErrorStatus = 0;
    if (!GetActive())
        CallError(SerialErr_ModemStatus, TSysError::Of(EBADF, "ioctl(TIOCMGET)"));
    std::uint32_t status = 0;
    if (TSysError err = FDevice->GetModemLines(status); err.Failed())
        CallError(SerialErr_ModemStatus, err);
    return status;
}

bool T_RS232::GetCTS() { return (GetModemStatus() & MS_CTS_ON) != 0; }
bool T_RS232::GetDSR() { return (GetModemStatus() & MS_DSR_ON) != 0; }
bool T_RS232::GetRI() { return (GetModemStatus() & MS_RING_ON) != 0; }
bool T_RS232::GetDCD() { return (GetModemStatus() & MS_RLSD_ON) != 0; }

void T_RS232::SetBuffSize(std::uint32_t, std::uint32_t)
{
    FErrorStatus = 0;
    if (!GetActive())
        CallError(SerialErr_BuffSize, TSysError::Of(EBADF, "SetBuffSize"));
}

void T_RS232::ClearCommBreak()
{
    FErrorStatus = 0;
    if (!GetActive())
        CallError(SerialErr_ClearBreak, TSysError::Of(EBADF, "ioctl(TIOCCBRK)"));
    if (TSysError err = FDevice->ClearBreak(); err.Failed())
        CallError(SerialErr_ClearBreak, err);
}

void T_RS232::StartRead()
{
    // Any previous reader is freed first, so at most one reader runs per port, and the receive
    // failure of an earlier reader is cleared.
    FreeRead();
    ClearReceiveFailure();
    if (GetActive()) {
        // The reader calls back through the private TSerialReaderOwner base and reads from the
        // descriptor of the open device.
        FReadThread = std::make_unique<T_RS232_Read>(static_cast<TSerialReaderOwner *>(this), Handle(),
                                                     FLineErrorProbe);
        FReadThread->SetLineRate(LineRate());
        FReadThread->SetPollInterval(FReadSleepTime);
    }
}

void T_RS232::SetReadSleepTime(std::uint32_t ms)
{
    FReadSleepTime = ms;
    if (FReadThread)
        FReadThread->SetPollInterval(ms);
}

void T_RS232::StopRead()
{
    if (GetActive()) {
        // Input is dropped and the reader's mask cleared before the reader is freed, so no queued
        // bytes reach Process afterwards.
        FDevice->FlushInput(); // what it leaves behind is dropped at the next open as well
        if (FReadThread)
            FReadThread->ClearMask();
    }
    FreeRead();
}

void T_RS232::FreeRead()
{
    if (!FReadThread)
        return;
    // Freeing waits for the thread while the hand-overs it queues are served.
    std::unique_ptr<T_RS232_Read> reader = std::move(FReadThread);
    // FReadThread is already null while the destruction waits, so code run from the served
    // hand-overs (ApplyToDevice, SetReadSleepTime, a nested FreeRead) does not reach the reader
    // being freed.
    reader->Terminate();
    reader.reset();
}

void T_RS232::ReaderProcess(const QByteArray &S) { Process(S); }
bool T_RS232::ReaderShowDebugComment() const { return ShowDebugComment(); }
void T_RS232::ReaderAddDebugComment(const QString &S) { AddDebugComment(S); }
bool T_RS232::ReaderInputTimeLog() const { return EnableInputTimeLog; }
bool T_RS232::ReaderHasTerminal() const { return Terminal() != nullptr; }

void T_RS232::ReaderAddComment(const QString &S)
{
    if (Terminal())
        Terminal()->AddComment(S);
}

bool T_RS232::ReaderFailCommError() const { return FailCommError; }

void T_RS232::ReaderError(const TSysError &Err)
{
    // Only an ECommError raised by CallError is kept as the receive failure; it is rethrown so
    // that the reader thread ends.
    try {
        CallError(SerialErr_Read, Err);
    } catch (const ECommError &e) {
        // The reader ends with it; the waits of the channel end with it too.
        SetReceiveFailure(e);
        throw;
    }
}

// ---- TCommPort ----

TCommPort::TCommPort(std::uint32_t Number) : TCommPort(Number, CreateSerialDevice()) {}

TCommPort::TCommPort(std::uint32_t Number, std::unique_ptr<TSerialDevice> device) : T_RS232(std::move(device))
{
    // A TCommPort reconnects when no acknowledgement comes.
    FReconnectOnNoAcknowlege = true;
    if (Number != 0)
        SetSerialID(Number);
    // Called at the end of the most derived constructor, once the port number is set.
    AfterConstruction();
}

TCommPort::~TCommPort()
{
    // The T_RS232 destructor afterwards closes a device that is still open.
    PrepareDestroy();
    try {
        StopRead();
    } catch (...) {
    }
}

void TCommPort::SetSerialID(std::uint32_t Value)
{
    // The name follows the number even when the number is unchanged.
    FPortName = PortNameOf(static_cast<int>(Value));
    if (Value == FSerialID)
        return;
    // A new number closes the channel and drops the cached path, so the next open resolves it
    // again through the port map.
    SetActive(false);
    FSerialID = Value;
    FDevicePath.clear();
    if (!SerialExists(static_cast<int>(Value)))
        RecordError(SerialErr_NoSuchPort, TSysError::Of(ENOENT, "open"));
}

QString TCommPort::DevicePath() const
{
    if (!FDevicePath.isEmpty())
        return FDevicePath;
    // Without an open the path comes from the current port map; number 0 gives an empty path.
    return FSerialID ? CurrentPortMap().DevicePath(static_cast<int>(FSerialID)) : QString();
}

bool TCommPort::InternalOpen(bool)
{
    if (GetActive()) {
        // Opening over an open port starts afresh.
        StopRead();
        CloseDevice();
    }
    // Number 0 means no port is chosen; nothing is opened and false is returned.
    if (FSerialID == 0)
        return false;
    // FErrorStatus carries the open code through the attempts and is reset to 0 only after
    // Configure succeeds.
    FErrorStatus = SerialErr_Open;
    FDevicePath = CurrentPortMap().DevicePath(static_cast<int>(FSerialID));

    // A port that another channel of this program holds is refused at once, naming the cause:
    // retrying cannot help while this program itself keeps it open.
    if (const T_RS232 *holder = HolderOf(FDevicePath); holder && holder != this) {
        const QString by = holder->ConnectionName.isEmpty()
                               ? ConnectoinsText("PortHeldHereOperation", "another operation")
                               : holder->ConnectionName;
        ShowPortRefusal(
            FPortName,
            ConnectoinsText("PortHeldHere",
                            "%s (%s) is already in use in this program by %s. Close it there first."),
            {FPortName, FDevicePath, by});
        CallError(SerialErr_Open, TSysError::Of(EBUSY, "open"));
    }

    if (const TSysError err = OpenWithRetries(); err.Failed()) {
        if (err.Code == EBUSY)
            ShowPortRefusal(FPortName, ConnectoinsText("PortBusy", "%s (%s) is in use by another program."),
                            {FPortName, FDevicePath});
        // A permission failure adds a report line with a hint about the device's access rights.
        if (err.Code == EACCES || err.Code == EPERM) {
            ERROR_Report_Proc(ercl_Error, ErrUnit_Common, ermask::U | ermask::M, FPortName,
                              PermissionHint(FDevicePath));
        }
        CallError(SerialErr_Open, err);
    }
    ShowStatusMsg(FPortName + QStringLiteral(": ") + ConnectionEstablishedText);
    Configure();
    FErrorStatus = 0;
    // Input collected before this open is dropped, so old bytes are not mixed with the new
    // connection's data.
    FInBuffer.clear();
    SerialConnected();
    StartRead();
    return GetActive();
}

TSysError TCommPort::OpenWithRetries()
{
    TSysError err = OpenDevice(FDevicePath);
    if (err.Ok())
        return err;
    // The first attempt runs without the process box; the box and the retries start only after it
    // fails.
    ShowProcessBox(true, false);
    // The guard hides the box on every exit, including an exception from a step inside the loop.
    const auto hide = qScopeGuard([] { HideProcessBox(); });
    FErrorStatus = SerialErr_Open;
    const int attempts = Timing.OpenAttempts;
    // OpenAttempts 0 skips the loop and returns the first failure. Odd attempts show the
    // connecting text and even attempts the failure text; with 10 attempts the third failed
    // attempt sets the progress to 30 percent.
    for (int i = 1; i <= attempts; ++i) {
        ShowStatusMsg(FPortName + QStringLiteral(": ") + ((i % 2) ? TryToConnectText : ConnectionFailedText));
        // Messages are served before the abort check, so a cancel from the process box ends the
        // retries before the next attempt.
        ProcessMessages();
        if (opAbort_IsAborted())
            break;
        err = OpenDevice(FDevicePath);
        if (err.Ok())
            break;
        UpdateProgress(attempts > 0 ? i * 100 / attempts : 100);
        XDelay(Timing.OpenRetryPause, false);
    }
    return err;
}

void TCommPort::Configure()
{
    try {
        FErrorStatus = SerialErr_Config;
        // The driver block is reset, so the read below starts from zero and not from an earlier
        // connection's settings.
        FDriverDcb = TDcb{};
        FDriverDcb.DCBlength = DcbSize;
        // Only the first configuration reads the port and runs the init hook; SetDefCommConfig
        // then runs on the record after the hook. Later opens apply the stored record.
        if (!FConfigInited) {
            GetConfig();
            if (const auto &init = OnInitCommConfig())
                init(this, FCommConfig);
            SetDefCommConfig(this, FCommConfig);
            FConfigInited = true;
        }
        // A failure here raises 4101, a failure of the apply below raises 8.
        SetConfig(FCommConfig);
        FErrorStatus = SerialErr_GetDcb;
        if (TSysError err = ApplyToDevice(FCommConfig.dcb); err.Failed())
            CallError(SerialErr_GetDcb, err);
    } catch (...) {
        // A port whose configuration failed is not kept open without a reader.
        CloseDevice();
        throw;
    }
}

bool TCommPort::InternalClose()
{
    // The reader is stopped even when the port is already closed, so a reader left behind is freed
    // too.
    StopRead();
    if (!GetActive())
        return true;
    CloseDevice();
    SerialDisconnected();
    return true;
}

void TCommPort::SetCommProtocollMode(TCommProtocollMode Value)
{
    T_RS232::SetCommProtocollMode(Value);
    // Only tcCommon and tcKORVAN change the terminal settings; tcKORVAN also filters the presence
    // character and waits for ETX.
    if (Value != tcCommon && Value != tcKORVAN)
        return;
    FailChangeInpChrs = true;
    FullSpeed = true;
    TrmShowAllChars = soShowAll;
    FFilterPresenceChar = Value == tcKORVAN;
    WaitFlagForEtx = Value == tcKORVAN;
}

bool TCommPort::_CheckOpen()
{
    if (!GetActive()) {
        FErrorStatus = 0;
        SetActive(true);
    }
    // Returns true when the port is still closed after the attempt to open it.
    return !GetActive();
}

QString TCommPort::GetChannelName() const
{
    if (FSerialID == 0)
        return QStringLiteral("*");
    return FormatPattern(RdStr(QStringLiteral("cmsgSerialConnection")), {QString::number(FSerialID)});
}

QString TCommPort::GetProperties() const
{
    if (FSerialID == 0)
        return QStringLiteral("*");
    // For example "B9600" for a record with BaudRate 9600.
    return QStringLiteral("B") + QString::number(FCommConfig.dcb.BaudRate);
}

void TCommPort::Connect() { SetActive(true); }

void TCommPort::Disconnect() { SetActive(false); }

void TCommPort::Note(const QString &key)
{
    if (!Terminal())
        return;
    // The note has the form "* <channel>: <text>: <properties> *".
    Terminal()->AddComment(QStringLiteral("* ") + GetChannelName() + QStringLiteral(": ") + RdStr(key) +
                           QStringLiteral(": ") + GetProperties() + QStringLiteral(" *"));
}

void TCommPort::SerialConnected() { Note(QStringLiteral("cmsgConnected")); }

void TCommPort::SerialDisconnected() { Note(QStringLiteral("cmsgDisconnected")); }

void TCommPort::NotifyState()
{
    if (const auto &hook = OnCommStatusUpdated())
        hook(this, GetActive(), GetActive());
}

void TCommPort::SetupDialog()
{
    FErrorStatus = 0;
    // An open port is read fresh; a closed port keeps its stored record, unless it was never read.
    if (GetActive()) {
        GetConfig();
    } else if (FCommConfig.dwSize == 0) {
        // Never configured: the port's own settings are the starting point.
        try {
            SetActive(true);
            if (GetActive())
                GetConfig();
        } catch (...) {
            SetActive(false);
            throw;
        }
        SetActive(false);
    }
    TCommConfigRecord edited = FCommConfig;
    // Without an installed dialog the edit counts as not confirmed and the stored record is kept.
    const bool confirmed = DialogProc() && DialogProc()(*this, edited);
    if (confirmed) {
        FCommConfig = edited;
        if (GetActive()) {
            ApplyToDevice(FCommConfig.dcb);
        } else if (CommConfigUsable(FCommConfig)) {
            // Applied at the next open instead of the port's own settings.
            FConfigInited = true;
        }
    }
    NotifyState();
}

void TCommPort::StoreInIniFile(TKIV_CustomIniFile &F, const QString &Section)
{
    T_RS232::StoreInIniFile(F, Section);
    // COMx holds the port number and CGFx the configuration record as hex text.
    F.WriteInteger(Section, QStringLiteral("COMx"), static_cast<int>(FSerialID));
    F.WriteString(Section, QStringLiteral("CGFx"), CommConfigToHex(FCommConfig));
}

void TCommPort::ReadFromIniFile(TKIV_CustomIniFile &F, const QString &Section)
{
    T_RS232::ReadFromIniFile(F, Section);
    // A missing COMx key gives port 1.
    SetSerialID(static_cast<std::uint32_t>(F.ReadInteger(Section, QStringLiteral("COMx"), 1)));
    // Only a stored record that converts to 52 bytes and can be applied counts as set; otherwise
    // the next open reads the port's own settings and applies the defaults.
    if (F.ValueExists(Section, QStringLiteral("CGFx"))) {
        // A missing value falls back to the current record, which the checks below then accept or
        // refuse.
        const QString hex = F.ReadString(Section, QStringLiteral("CGFx"), CommConfigToHex(FCommConfig));
        if (const auto cfg = CommConfigFromHex(hex); cfg && CommConfigUsable(*cfg)) {
            FCommConfig = *cfg;
            FConfigInited = true;
        }
    }
    NotifyState();
}

} // namespace kiv
