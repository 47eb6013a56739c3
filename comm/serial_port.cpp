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

#include <QFile>

#include <cerrno>
#include <chrono>
#include <map>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kiv {

TSerialPortTiming SerialPortTiming;

namespace {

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
std::int64_t TransmissionMs(const _DCB &dcb, int count)
{
    if (dcb.BaudRate == 0)
        return 0;
    const std::int64_t bits = 1 + (dcb.ByteSize ? dcb.ByteSize : 8) + (dcb.Parity ? 1 : 0) +
                              (dcb.StopBits ? 2 : 1);
    return (static_cast<std::int64_t>(count) * bits * 1000 + dcb.BaudRate - 1) / dcb.BaudRate;
}

// The ports this process holds open, by device number, with the channel that holds each. The
// exclusive open (TIOCEXCL and flock) refuses a second open of the same device in this process
// too; this list lets that refusal name its cause at once instead of retrying.
std::map<dev_t, const T_RS232 *> &HeldDevices()
{
    static std::map<dev_t, const T_RS232 *> held;
    return held;
}

bool DeviceNumberOf(const QString &path, dev_t &rdev)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    rdev = st.st_rdev;
    return true;
}

QString ConnectoinsText(const char *key, const char *def)
{
    return RdStrEx(QStringLiteral("Connectoins"), QString::fromLatin1(key), QString::fromLatin1(def));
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
    dev_t rdev{};
    if (!DeviceNumberOf(devicePath, rdev))
        return nullptr;
    const auto it = HeldDevices().find(rdev);
    return it == HeldDevices().end() ? nullptr : it->second;
}

void T_RS232::HoldDevice(const QString &devicePath)
{
    dev_t rdev{};
    if (DeviceNumberOf(devicePath, rdev))
        HeldDevices()[rdev] = this;
}

void T_RS232::ReleaseHeldDevice()
{
    auto &held = HeldDevices();
    for (auto it = held.begin(); it != held.end();)
        it = it->second == this ? held.erase(it) : std::next(it);
}

void SetDefCommConfig(T_RS232 *, _COMMCONFIG &Cfg)
{
    errno = 0;
    SetDefCommDcb(Cfg.dcb);
}

void SetOnInitCommConfig(TInitCommConfigProc proc)
{
    InitProc() = proc ? std::move(proc) : TInitCommConfigProc(SetDefCommConfig);
}

const TInitCommConfigProc &OnInitCommConfig() { return InitProc(); }

void SetCommConfigDialogProc(TCommConfigDialogProc proc) { DialogProc() = std::move(proc); }

// ---- T_RS232 ----

T_RS232::T_RS232()
{
    // FCommConfig stays all zero until configured (dwSize 0).
    FDriverDcb.DCBlength = DcbSize;
}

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

int T_RS232::OpenDevice(const QString &path)
{
    if (path.isEmpty()) {
        errno = ENODEV;
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!::isatty(fd)) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    // TIOCEXCL keeps other users out; root ignores it, so the lock covers root as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    // An opened port starts with an empty receive queue: nothing from before the open.
    ::tcflush(fd, TCIFLUSH);
    return fd;
}

void T_RS232::CloseDevice()
{
    const int fd = Handle();
    FhCommFile = InvalidCommHandle;
    if (fd < 0)
        return;
    const int saved = errno;
    ReleaseHeldDevice();
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    errno = saved;
}

bool T_RS232::ApplyToDevice(const _DCB &dcb)
{
    if (!GetActive()) {
        errno = EBADF;
        return false;
    }
    if (!ApplyDcb(Handle(), dcb))
        return false;
    FDriverDcb = dcb;
    FDriverDcb.DCBlength = DcbSize;
    if (FReadThread)
        FReadThread->SetLineRate(LineRate());
    return true;
}

std::uint32_t T_RS232::LineRate() const
{
    // Pseudo-terminal slaves (majors 136 to 143) move whole writes at once: no line time.
    struct stat st {};
    if (GetActive() && ::fstat(Handle(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
        major(st.st_rdev) <= 143)
        return 0;
    return FDriverDcb.BaudRate;
}

bool T_RS232::InternalWrite(const char *Buf, int Count)
{
    if (Count <= 0)
        return false;
    if (!GetActive())
        SetActive(true);
    if (GetActive())
        return InternalSendBuffer(Buf, Count);
    CallError(4099);
    return false;
}

bool T_RS232::InternalSendBuffer(const char *Buffer, int Count)
{
    if (Count <= 0 || !Buffer || !GetActive())
        return false;
    errno = 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() +
                          std::chrono::milliseconds(TransmissionMs(FDriverDcb, Count) +
                                                    SerialPortTiming.WriteTimeout);
    int done = 0;
    while (done < Count) {
        if (!GetActive())
            return false;
        const ssize_t n = ::write(Handle(), Buffer + done, static_cast<size_t>(Count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false; // the line is gone (EIO after a hang-up) or refuses
        // The output queue is full (or flow control holds it): wait for room, never beyond
        // the deadline. What was written stays written; only the rest is sent later.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{Handle(), POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = EIO;
            return false;
        }
    }
    errno = 0;
    return true;
}

_COMMCONFIG T_RS232::GetConfig()
{
    FErrorStatus = 0;
    errno = 0;
    if (!GetActive()) {
        errno = EBADF;
        CallError(4101);
    }
    ClearCommConfig(FCommConfig);
    _DCB dcb = FDriverDcb;
    if (!ReadDcb(Handle(), dcb))
        CallError(4101);
    FCommConfig.dcb = dcb;
    FCommConfig.dwSize = CommConfigSize;
    FCommConfig.dcb.DCBlength = DcbSize;
    return FCommConfig;
}

void T_RS232::SetConfig(const _COMMCONFIG &Value)
{
    FErrorStatus = 0;
    errno = 0;
    if (!GetActive()) {
        FCommConfig = Value;
        return;
    }
    _COMMCONFIG copy = Value;
    copy.dwSize = CommConfigSize;
    copy.dcb.DCBlength = DcbSize;
    if (!ApplyToDevice(copy.dcb))
        CallError(4101);
    FCommConfig = copy;
}

_DCB T_RS232::GetDCB()
{
    FErrorStatus = 0;
    errno = 0;
    _DCB dcb = FDriverDcb;
    if (!GetActive()) {
        errno = EBADF;
        CallError(8);
    }
    if (!ReadDcb(Handle(), dcb))
        CallError(8);
    dcb.DCBlength = DcbSize;
    return dcb;
}

void T_RS232::SetDCB(const _DCB &Value)
{
    FErrorStatus = 0;
    errno = 0;
    if (!ApplyToDevice(Value))
        CallError(9);
}

void T_RS232::SetDTR(bool Value)
{
    if (!GetActive())
        return;
    FErrorStatus = 0;
    int bit = TIOCM_DTR;
    ::ioctl(Handle(), Value ? TIOCMBIS : TIOCMBIC, &bit);
}

void T_RS232::SetRTS(bool Value)
{
    if (!GetActive())
        return;
    FErrorStatus = 0;
    int bit = TIOCM_RTS;
    ::ioctl(Handle(), Value ? TIOCMBIS : TIOCMBIC, &bit);
}

std::uint32_t T_RS232::GetModemStatus()
{
    FErrorStatus = 0;
    errno = 0;
    int lines = 0;
    if (!GetActive()) {
        errno = EBADF;
        CallError(4100);
    }
    if (::ioctl(Handle(), TIOCMGET, &lines) != 0)
        CallError(4100);
    std::uint32_t status = 0;
    if (lines & TIOCM_CTS)
        status |= MS_CTS_ON;
    if (lines & TIOCM_DSR)
        status |= MS_DSR_ON;
    if (lines & TIOCM_RNG)
        status |= MS_RING_ON;
    if (lines & TIOCM_CAR)
        status |= MS_RLSD_ON;
    return status;
}

bool T_RS232::GetCTS() { return (GetModemStatus() & MS_CTS_ON) != 0; }
bool T_RS232::GetDSR() { return (GetModemStatus() & MS_DSR_ON) != 0; }
bool T_RS232::GetRI() { return (GetModemStatus() & MS_RING_ON) != 0; }
bool T_RS232::GetDCD() { return (GetModemStatus() & MS_RLSD_ON) != 0; }

void T_RS232::SetBuffSize(std::uint32_t, std::uint32_t)
{
    FErrorStatus = 0;
    errno = 0;
    if (!GetActive()) {
        errno = EBADF;
        CallError(6);
    }
}

void T_RS232::ClearCommBreak()
{
    FErrorStatus = 0;
    errno = 0;
    if (!GetActive())
        errno = EBADF;
    if (!GetActive() || ::ioctl(Handle(), TIOCCBRK) != 0)
        CallError(5);
}

void T_RS232::StartRead()
{
    FreeRead();
    if (GetActive())
    {
        FReadThread = std::make_unique<T_RS232_Read>(static_cast<TSerialReaderOwner *>(this),
                                                     Handle(), FLineErrorProbe);
        FReadThread->SetLineRate(LineRate());
    }
}

void T_RS232::StopRead()
{
    if (GetActive()) {
        ::tcflush(Handle(), TCIFLUSH);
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

void T_RS232::ReaderError()
{
    errno = EIO;
    CallError(4098);
}

// ---- TCommPort ----

TCommPort::TCommPort(std::uint32_t Number)
{
    FReconnectOnNoAcknowlege = true;
    if (Number != 0)
        SetSerialID(Number);
    AfterConstruction();
}

TCommPort::~TCommPort()
{
    PrepareDestroy();
    try {
        StopRead();
    } catch (...) {
    }
}

void TCommPort::SetSerialID(std::uint32_t Value)
{
    FPortName = PortNameOf(static_cast<int>(Value));
    if (Value == FSerialID)
        return;
    SetActive(false);
    FSerialID = Value;
    FDevicePath.clear();
    if (!SerialExists(static_cast<int>(Value))) {
        errno = ENOENT;
        CallError(4096);
    }
}

QString TCommPort::DevicePath() const
{
    if (!FDevicePath.isEmpty())
        return FDevicePath;
    return FSerialID ? CurrentPortMap().DevicePath(static_cast<int>(FSerialID)) : QString();
}

bool TCommPort::InternalOpen(bool)
{
    if (GetActive()) {
        // Opening over an open port starts afresh.
        StopRead();
        CloseDevice();
    }
    if (FSerialID == 0)
        return false;
    FErrorStatus = 4097;
    FDevicePath = CurrentPortMap().DevicePath(static_cast<int>(FSerialID));

    // A port that another channel of this program holds is refused at once, naming the cause:
    // retrying cannot help while this program itself keeps it open.
    if (const T_RS232 *holder = HolderOf(FDevicePath); holder && holder != this) {
        const QString by = holder->ConnectionName.isEmpty()
                               ? ConnectoinsText("PortHeldHereOperation", "another operation")
                               : holder->ConnectionName;
        ShowPortRefusal(FPortName,
                        ConnectoinsText("PortHeldHere",
                                        "%s (%s) is already in use in this program by %s. Close it there first."),
                        {FPortName, FDevicePath, by});
        errno = EBUSY;
        CallError(4097);
    }

    errno = 0;
    int fd = OpenDevice(FDevicePath);
    int lastError = fd < 0 ? errno : 0;
    if (fd < 0) {
        ShowProcessBox(true, false);
        struct Hide {
            ~Hide() { HideProcessBox(); }
        } hide;
        FErrorStatus = 4097;
        const int attempts = SerialPortTiming.OpenAttempts;
        for (int i = 1; i <= attempts; ++i) {
            ShowStatusMsg(FPortName + QStringLiteral(": ") +
                          ((i % 2) ? TryToConnectText : ConnectionFailedText));
            ProcessMessages();
            if (opAbort_IsAborted())
                break;
            errno = 0;
            fd = OpenDevice(FDevicePath);
            if (fd >= 0)
                break;
            lastError = errno;
            UpdateProgress(attempts > 0 ? i * 100 / attempts : 100);
            XDelay(SerialPortTiming.OpenRetryPause, false);
        }
    }

    if (fd >= 0) {
        FhCommFile = fd;
        HoldDevice(FDevicePath);
        ShowStatusMsg(FPortName + QStringLiteral(": ") + ConnectionEstablishedText);
        try {
            FErrorStatus = 4101;
            FDriverDcb = _DCB{};
            FDriverDcb.DCBlength = DcbSize;
            if (!FConfigInited) {
                GetConfig();
                if (const auto &init = OnInitCommConfig())
                    init(this, FCommConfig);
                SetDefCommConfig(this, FCommConfig);
                FConfigInited = true;
            }
            errno = 0;
            SetConfig(FCommConfig);
            FErrorStatus = 8;
            if (!ApplyToDevice(FCommConfig.dcb))
                CallError(8);
        } catch (...) {
            // A port whose configuration failed is not kept open without a reader.
            CloseDevice();
            throw;
        }
        FErrorStatus = 0;
        FInBuffer.clear();
        SerialConnected();
        StartRead();
        return GetActive();
    }

    if (lastError == EBUSY) {
        ShowPortRefusal(FPortName, ConnectoinsText("PortBusy", "%s (%s) is in use by another program."),
                        {FPortName, FDevicePath});
    }
    if (lastError == EACCES || lastError == EPERM) {
        ERROR_Report_Proc(ercl_Error, ErrUnit_Common, ermask::U | ermask::M, FPortName,
                          PermissionHint(FDevicePath));
    }
    errno = lastError;
    CallError(static_cast<std::uint16_t>(FErrorStatus));
    return false;
}

bool TCommPort::InternalClose()
{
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
        errno = 0;
        SetActive(true);
    }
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
    return QStringLiteral("B") + QString::number(FCommConfig.dcb.BaudRate);
}

void TCommPort::Connect() { SetActive(true); }

void TCommPort::Disconnect() { SetActive(false); }

void TCommPort::Note(const QString &key)
{
    if (!Terminal())
        return;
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
    _COMMCONFIG edited = FCommConfig;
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
    F.WriteInteger(Section, QStringLiteral("COMx"), static_cast<int>(FSerialID));
    F.WriteString(Section, QStringLiteral("CGFx"), CommConfigToHex(FCommConfig));
}

void TCommPort::ReadFromIniFile(TKIV_CustomIniFile &F, const QString &Section)
{
    T_RS232::ReadFromIniFile(F, Section);
    SetSerialID(static_cast<std::uint32_t>(F.ReadInteger(Section, QStringLiteral("COMx"), 1)));
    // Only a stored record that converts to 52 bytes and can be applied counts as set; otherwise
    // the next open reads the port's own settings and applies the defaults.
    if (F.ValueExists(Section, QStringLiteral("CGFx"))) {
        const QString hex = F.ReadString(Section, QStringLiteral("CGFx"), CommConfigToHex(FCommConfig));
        if (const auto cfg = CommConfigFromHex(hex); cfg && CommConfigUsable(*cfg)) {
            FCommConfig = *cfg;
            FConfigInited = true;
        }
    }
    NotifyState();
}

} // namespace kiv
