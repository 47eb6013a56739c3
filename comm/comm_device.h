#pragma once
// TCOMM_DEVICE: the abstract communication channel.
//
// One connection to one device: open/close state, the receive path that turns raw received
// bytes into text in the receive buffer Parser, acknowledge detection, diagnostics, persistence
// of the user settings, and the sends and waits built on one raw write.
//
// A concrete channel (the serial port, a test loopback) derives from it and supplies the
// physical side by overriding the virtual operations below:
//
//   GetActive()          [pure]  true while the channel is open.
//   InternalOpen(Silent)         opens the channel; called by SetActive(true) with Silent false and
//                                by SilentOpen with Silent true. Returns true when open. A failure
//                                may raise (normally through CallError).
//   InternalClose()              closes the channel; called by SetActive(false). Returns true.
//   InternalWrite(Buf, Count)    writes Count raw bytes; returns false when the write failed (the
//                                callers turn that into CallError(4099)). Must not raise for an
//                                ordinary write failure.
//   _CheckOpen()                 called by CheckOpen before a write when the channel is closed:
//                                try to open (usually SetActive(true)) and return true when the
//                                channel is STILL NOT usable. The base returns false.
//   GetChannelName()             the channel's name for titles and error texts.
//   GetProperties()              short properties text (the serial port: "B115200").
//   GetCommClassID()     [pure]  class number (the serial port returns 1).
//   SetCommProtocollMode(Mode)   call the base first, then adjust the mode's fields.
//   ReadFromIniFile / StoreInIniFile
//                                call the base first (keys "UNM", "UNC", "PAL", "ELT", "UNV",
//                                "ShowAllChars"), then read or write the class's own keys.
//   Connect / Disconnect         the notes of connecting and disconnecting (the serial port:
//                                SetActive(true) / SetActive(false)); the base does nothing.
//   SetRdLed / SetWrLed          called with true/false around every received chunk and write.
//   SetActive(Value)             rarely overridden: the base wraps InternalOpen/InternalClose
//                                with the busy cursor and tells OnCommStatusUpdated.
//
// The non-abstract base implementations of InternalOpen, InternalClose, InternalWrite,
// GetChannelName and SetupDialog show a message box naming the missing operation and return
// false (or an empty name).
//
// Received bytes come from outside: a reader thread hands each chunk to the main thread with
// SynchronizeWithMain (services/handover.h), which calls Process(chunk) there. Every other
// operation runs on the main thread too (but AwaitsAnswerByte, an atomic flag the reader thread
// reads); nothing here takes a lock.
//
// Construction. The base constructor creates the buffers and joins ConnectionList. The most
// derived class calls AfterConstruction() at the end of its constructor: it tells
// OnCommStatusUpdated about the new (closed) channel, which a base constructor cannot do
// because the hook may ask the channel for its name or state.
//
// Destruction. Base-class destructors never call virtual operations. The most derived class
// that overrides InternalClose therefore calls PrepareDestroy() first in its own destructor: it
// runs Done(), marks scDestroying, leaves ConnectionList, detaches the terminal and, when the
// channel is open, closes it (SetActive(false) between two 200 ms pauses) while the derived
// parts still exist. PrepareDestroy runs once; further calls do nothing. The base destructor
// repeats only the non-virtual steps and frees the buffers. Each class also releases its own
// resources in its own destructor.

#include "comm/comm_device_error.h"
#include "comm/terminal_interface.h"
#include "comm/text_parser.h"

#include <QByteArray>
#include <QChar>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QIODevice;

namespace kiv {

class TKIV_CustomIniFile;
class TCOMM_DEVICE;

enum TCommStateItem : std::uint8_t {
    csRead = 0x01,
    csWrite = 0x02,
    scDestroying = 0x04,
    csSending = 0x08,
};
Q_DECLARE_FLAGS(TCommState, TCommStateItem)

enum TCommProtocollMode : std::uint8_t {
    tcCommon = 0,
    tcKORVAN = 1, // the maker's measuring-device protocol: acknowledged sends, character mapping
};

// Milliseconds on the 64-bit monotonic clock (kiv::TickCount64).
struct TCommLastTime {
    std::int64_t Snd = 0; // start of the last send
    std::int64_t Rcv = 0; // last received chunk
};
struct TCommRcvPause {
    std::int64_t Loc = 0;  // longest gap between chunks in the current wait
    std::int64_t Glob = 0; // longest gap over the channel's life
};

// The handle value of a closed channel.
constexpr std::intptr_t InvalidCommHandle = -1;

// Capacity of the receive buffer and of the command splitter, in characters.
constexpr std::uint32_t CommParserSize = 4u * 1024u * 1024u;

class TCOMM_DEVICE {
public:
    using TErrorFunc = std::function<bool(TCOMM_DEVICE *Sender, std::uint32_t Err)>;
    using TProcessEvent = std::function<void(TCOMM_DEVICE *Sender, const QByteArray &S)>;

    TCOMM_DEVICE();
    virtual ~TCOMM_DEVICE();
    TCOMM_DEVICE(const TCOMM_DEVICE &) = delete;
    TCOMM_DEVICE &operator=(const TCOMM_DEVICE &) = delete;

    // ---- Virtual operations (see the head of this file) ----
    virtual bool GetActive() const = 0;
    virtual bool InternalClose();
    virtual bool InternalOpen(bool Silent);
    virtual bool InternalWrite(const char *Buf, int Count);
    virtual void SetCommProtocollMode(TCommProtocollMode Value);
    virtual void SetActive(bool Value);
    virtual void SetRdLed(bool Value);
    virtual void SetWrLed(bool Value);
    virtual bool _CheckOpen();
    virtual QString GetChannelName() const;
    virtual QString GetHint() const;
    // The system device behind the channel ("/dev/ttyUSB0"), for failure texts; the base: none.
    virtual QString GetDevicePath() const { return QString(); }

    virtual bool ShowPBoxOnCheckOpen() const;
    virtual int GetCommClassID() const = 0;
    virtual QString GetProperties() const;
    // GetChannelName, and when open a blank and GetProperties.
    virtual QString GetTitle() const;
    virtual bool Setup();
    virtual void CommonSetupDialog();
    virtual void Connect();
    virtual void Dial();
    virtual void Disconnect();
    virtual void Done();
    virtual void EditUd();
    virtual void ReadFromIniFile(TKIV_CustomIniFile &F, const QString &Section);
    virtual void SetupDialog();
    virtual void StoreInIniFile(TKIV_CustomIniFile &F, const QString &Section);

    // ---- State ----
    bool Active() const { return GetActive(); }
    // Opens without letting an exception out (it is reported); TimeOut is not used.
    bool SilentOpen(std::uint32_t TimeOut = 0);
    // Makes sure the channel is usable before a write. TRUE MEANS NOT USABLE.
    bool CheckOpen();
    // The abort flag, unless FailAbortOp.
    bool GetAborted() const;
    TCommState State() const { return FCommState; }
    int ErrorStatus() const { return FErrorStatus; }
    TCommProtocollMode CommProtocollMode() const { return FCommProtocollMode; }
    QString ChannelName() const { return GetChannelName(); }

    // Fail-terminal counter: while above 0, received text is not echoed to the terminal.
    void SetFailT(bool Value);
    bool FailTerminal() const { return FDCnt > 0; }
    int FailTerminalCount() const { return FDCnt; }
    void ResetFailTerminal() { FDCnt = 0; }
    // SetFailT(Value) and FailParser := Value.
    void SetFailDT(bool Value);

    // Terminal: attaching detaches the old one and takes the new one from a channel it was
    // attached to before; nullptr detaches.
    void SetTerminal(TCommTerminalInterface *Value);
    TCommTerminalInterface *Terminal() const { return FTerminal; }
    void SetPaletteID(int Value);
    int PaletteID() const { return FPaletteID; }

    // Optional stream that receives every raw received chunk; the channel owns it.
    void SetOutStream(QIODevice *Value);
    void FreeOutStream();
    QIODevice *OutputStream() const { return FOutputStream.get(); }
    bool FileOutputActive() const;

    void SetDelayBySend(std::uint32_t Value);
    std::uint32_t DelayBySend() const { return FDelayBySend; }
    bool FilterPresenceChar() const { return FFilterPresenceChar; }
    void SetFilterPresenceChar(bool Value) { FFilterPresenceChar = Value; }
    bool ReconnectOnNoAcknowlege() const { return FReconnectOnNoAcknowlege; }
    bool ShowSetupOnConnect() const { return FShowSetupOnConnect; }
    void SetShowSetupOnConnect(bool Value) { FShowSetupOnConnect = Value; }
    int ImageBaseIndex() const { return FImageBaseIndex; }
    void SetImageBaseIndex(int Value) { FImageBaseIndex = Value; }
    bool Received() const { return FReceived; }
    bool Processed() const { return FProcessed; }
    int RetrievedLines() const { return FRetrievedLines; }

    // Upper case, blanks reduced, unique among live channels; raises (and keeps the old name)
    // when the name is empty or taken.
    void SetUserName(const QString &Value);
    const QString &UserName() const { return FUserName; }
    void SetUserComment(const QString &Value);
    const QString &UserComment() const { return FUserComment; }
    // Index in ConnectionList, or -1.
    int CommID() const;
    // Last_Acknowledge when EtxReceived, else #0.
    QChar LastAcknowledge() const;

    void SetOnProcess(TProcessEvent Value) { FOnProcess = std::move(Value); }
    void SetErrorFunc(TErrorFunc Value) { FErrorFunc = std::move(Value); }

    // ---- Receive path and diagnostics ----
    // One received chunk (main thread; from the reader through the hand-over).
    void Process(const QByteArray &S);
    void CheckForAcknowledge(const QString &S);
    bool ShowDebugComment() const;
    void AddDebugComment(const QString &S);
    // Records Code and the system error, reports, and raises ECommError (an EAbort with the
    // text GetChannelName + the system's message + "//" + Code, and the fields of
    // comm/comm_device_error.h). Code must be a raising code (not CommErr_SoftRecord).
    [[noreturn]] void CallError(std::uint16_t Code, const TSysError &Err);
    // Records Code and the system error and writes the debug line; raises nothing.
    void RecordError(std::uint16_t Code, const TSysError &Err);
    // The form that takes the system error from errno (and clears it): CommErr_SoftRecord only
    // records, every other code raises as above.
    void CallError(std::uint16_t Code);
    // The system error given with the last recorded code (Ok when there was none).
    const TSysError &LastSysError() const { return FLastSysError; }

    // ---- Failure of the receiving side ----
    // The failure that ended the channel's receiving while it was open (a hang-up, a read
    // error: the reader's ECommError), or nullptr. Kept until the receiving starts again. No
    // answer can arrive after it, so every wait of the channel ends with it.
    const ECommError *ReceiveFailure() const { return FReceiveFailure.get(); }
    // Raises a copy of ReceiveFailure() when there is one (reported already when it happened).
    void CheckReceiveFailure() const;

    // ---- Waits for a single answer byte ----
    // Set (main thread) while a wait is for one answer byte (an XMODEM block's ACK or NAK, the
    // receiver's "C"): the receiving side then hands each byte over as soon as it arrives,
    // without letting a chunk collect. Every other wait (text lines, menus, the terminal)
    // keeps the chunking. Read by the reader thread: AwaitsAnswerByte is thread-safe.
    void SetAwaitsAnswerByte(bool Value) { FAwaitsAnswerByte.store(Value, std::memory_order_relaxed); }
    bool AwaitsAnswerByte() const { return FAwaitsAnswerByte.load(std::memory_order_relaxed); }

    // ---- Byte writers ----
    bool InternalWriteExA(const char *S, int Len);
    bool InternalWriteExA(const QByteArray &S);
    bool InternalWriteEx(const QString &S);
    bool InternalWrite(const QByteArray &S);
    // Len := length; in tcKORVAN mode maps degree and Omega to the device bytes. True when s is
    // empty.
    bool ChangeOutChars(QString &s, int &Len) const;

    // ---- Plain sends (clear Parser, CheckOpen, write; a failed write raises CallError(4099)) ----
    // Len 0: false at once.
    bool _SendEx(const char *S, int Len);
    // An empty S counts as a failed write (raises).
    bool _SendEx(const QByteArray &S);
    // An empty array: false.
    bool _SendEx(std::span<const std::uint8_t> S);
    // An empty text: true without writing.
    bool _SendEx(const QString &S);
    bool _SimpleWrite(const QString &S);
    bool _SendNP(const QString &S);
    bool _SendNP_Ex(const QString &S);

    // ---- Acknowledged sends ----
    bool Send_(const QString &S, bool WaitForEtx, bool ReconnectOnFailedEtx);
    bool Send_(const QStringList &S, bool WaitForEtx, bool ReconnectOnFailedEtx);
    bool Send_(const QString &S, int MaxRetrievedLines, bool WaitForEtx);
    bool SendUseWaitFlag(const QString &S);
    bool SendUseWaitFlag(const QStringList &S);
    bool SendUseWaitFlag(const QString &S, int MaxRetrievedLines);
    bool Write(const QStringList &S);
    bool Write(const QString &S);
    bool WriteEx(const QStringList &S, bool Ra);
    bool WriteEx(const QString &S, bool Ra);
    bool WriteEx2(const QString &S, bool Ra);
    bool WriteExTRM(const QString &S, bool Ra);
    void SendEx(const QStringList &S);
    void SendEx(const QString &S);
    bool SendAndReadEx(const QStringList &S, QChar *BufPtr, int BufLen, bool Ra);

    // ---- Waits ----
    // Each ends by raising ReceiveFailure() once the receiving side has failed.
    void WaitEtc(std::uint32_t WTime, int MaxRetrievedLines);
    void Meas_ETX_Time();
    void WaitforPause(std::uint32_t PauseTime);
    void WaitforPauseEx(std::uint32_t PauseTime);
    void Receive();

    // ---- Public fields ----
    std::unique_ptr<TTextParser> InPars;
    bool FailStore = false;
    bool FailEtxTimeOut = false;
    bool WaitFlagForEtx = true;
    QChar PresenceChar = QChar(8);
    QChar ACK_CHAR = QChar(3);
    QChar NAK_CHAR = QChar(3);
    QChar Last_Acknowledge = QChar(0);
    bool Hidden = false;
    bool FailDebugComents = false;
    bool EnableInputTimeLog = false;
    bool FullSpeed = false;
    bool SysControlled = false;
    bool AutoTerminated = false;
    bool Removed = false;
    QString CommVariable;
    QString ConnectionName;
    bool EtxReceived = false;
    bool FailAbortOp = false;
    bool FailChangeInpChrs = false;
    bool FailParser = false;
    TCommLastTime FLastTime;
    TCommRcvPause MaxRcvPause;
    QString Name;
    std::unique_ptr<TTextParser> Parser;
    int Position = 0;
    int RTID = 0;
    TTrmReplaceOption TrmShowAllChars = soHideSmall20;
    bool TerminalIsActive = false;

protected:
    // See "Construction" and "Destruction" at the head of this file.
    void AfterConstruction();
    void PrepareDestroy();
    bool Destroying() const { return FCommState.testFlag(scDestroying); }
    // CheckOpen for the plain sends; clears the receive buffer again after an open.
    bool CheckOpenForWrite();
    // Raises the failed write (CommErr_Write) with the cause a channel left in FWriteError, or
    // with errno for a channel that leaves none.
    [[noreturn]] void WriteFailed();
    // The receiving side failed with e (main thread); ClearReceiveFailure when it starts again.
    void SetReceiveFailure(const ECommError &e);
    void ClearReceiveFailure() { FReceiveFailure.reset(); }

    // Applies a user name: upper case, blanks reduced, validated. With raiseOnInvalid false an
    // empty name is ignored and an invalid one is reported and not taken (the old one stays).
    void ApplyUserName(const QString &Value, bool raiseOnInvalid, bool notify);

    bool FCalcLines = false;
    int FDCnt = 0;
    std::uint32_t FDelayBySend = 0;
    TErrorFunc FErrorFunc;
    int FImageBaseIndex = 0;
    std::unique_ptr<QIODevice> FOutputStream;
    bool FProcessed = false;
    bool FReceived = false;
    int FRetrievedLines = 0;
    bool FShowSetupOnConnect = true;
    TCommTerminalInterface *FTerminal = nullptr;
    QString FUserComment;
    bool FFilterPresenceChar = true;
    TCommProtocollMode FCommProtocollMode = tcCommon;
    bool FReconnectOnNoAcknowlege = false;
    TCommState FCommState;
    int FErrorStatus = 0;
    TSysError FLastSysError;
    // The cause of the last failed InternalWrite, for channels that know it.
    TSysError FWriteError;
    std::intptr_t FhCommFile = InvalidCommHandle;
    TProcessEvent FOnProcess;
    int FPaletteID = 0;
    int FPortID = 0;
    QString FUserName;

private:
    std::unique_ptr<ECommError> FReceiveFailure;
    std::atomic<bool> FAwaitsAnswerByte{false};
    bool FConstructionAnnounced = false;
    bool FDestroyPrepared = false;
    bool FApplyingPalette = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TCommState)

// ---- Unit-level state and hooks ----

// Told about every change of a channel's open state (and at creation, and on name changes).
using TCommStatusUpdatedProc = std::function<void(TCOMM_DEVICE *Dev, bool Active, bool Flag)>;
void SetOnCommStatusUpdated(TCommStatusUpdatedProc proc = {});
const TCommStatusUpdatedProc &OnCommStatusUpdated();

// Debug comments of every channel (the updater sets its debug mode here).
extern bool ShowCommDebugComments;
// Acknowledge wait limits in milliseconds (silence after the last received chunk).
extern std::uint32_t EtxWaitTime;   // 5000: acknowledged sends and _SendNP
extern std::uint32_t EtxWaitTimeNP; // 3000: _SendNP_Ex

// The channel's other pauses in milliseconds; tests shorten them.
struct TCommPauses {
    std::uint32_t ClosePause = 200;      // before and after closing an open channel on destruction
    std::uint32_t ReconnectPause = 1000; // between close and reopen after a missing acknowledge
    std::uint32_t SettlePause = 100;     // after CheckOpen opened the channel
    std::uint32_t PauseExFirst = 750;    // WaitforPauseEx: first look
    std::uint32_t PauseExStep = 250;     // WaitforPauseEx: following looks
    std::uint32_t ReceiveSilence = 1000; // Receive: silence that ends it
    std::uint32_t XReadStep = 25;        // one poll of the acknowledge wait
    std::uint32_t OutStreamWait = 500;   // longest wait for Process before freeing the out stream
};
extern TCommPauses CommPauses;

// The channel last picked in a channel combo box; cleared when that channel is destroyed.
extern TCOMM_DEVICE *CurrentCommDevice;

// Status texts used while a port opens; filled by LngTranslation_Connections.
extern QString TryToConnectText;
extern QString ConnectionFailedText;
extern QString ConnectionEstablishedText;
void LngTranslation_Connections();

// tcKORVAN mapping of received text (U+00EA -> U+03A9, U+00F8 -> U+00B0) and of received bytes
// for the output stream (0xF8 -> 0xB0).
void ChangeCommChars(QString &S);
void ChangeCommCharsA(QByteArray &S);

// True when there is no channel list or the name is free; raises (after reporting)
// "Name muss eingegeben sein" or "Verbindungsname %s exsistiert schon.".
bool ValidateCommDeviceName(const QString &Name, const TCOMM_DEVICE *Dev);
// Dest := upper case of OptimizeStr(S) (or of Default when empty), blanks as "_".
void PrepareStrForVar(QString &Dest, const QString &S, const QString &Default);

// Raises the failure of a missing answer: EAbort RdStr("Aborted") after a cancel, else
// kiv::Exception RdStr("NoReaction").
[[noreturn]] void RaiseNoAnswer();
// One poll of the acknowledge wait: waits up to CommPauses.XReadStep for a hand-over (served at
// once when it arrives), then pumps messages.
void CheckForXRead();

} // namespace kiv
