#pragma once
// The serial port channel: T_RS232, the port driver, and TCommPort, the channel that names a
// port by its "COM" number.
//
// The channel keeps the port's rules: its number and name, the open with retries and a
// progress window, the default line configuration, the codes of its failures, notes and
// settings. What it asks of the system goes through the serial device (comm/serial_device.h:
// open exclusively, apply the 52-byte configuration record of comm/serial_config.h, modem
// lines, writes); the reader thread (comm/serial_reader.h) reads the device.
//
// Every failure carries the system call and the system's error (ECommError of
// comm/comm_device_error.h; also LastSysError()).
//
// A device that another channel of this process holds open is refused at once: a report line
// and a message box (shown directly, whatever report display is installed) name the port, its
// device and the holder (its ConnectionName, or "another operation"), and the open ends with
// CallError(4097) without the retries, which only help while another program releases the
// port. A device busy in another program gets, after the retries, a report line and a message
// box that say so.
//
// Codes given to CallError (TSerialErrorCode below; CommErr_SoftRecord and CommErr_Write are
// the channel's own, comm/comm_device_error.h):
//   5     ClearCommBreak failed                 4097  open failed after the retries / cancelled
//   6     SetBuffSize on a closed port          4098  a read failed (on the main thread)
//   8     GetDCB failed; applying during open   4099  InternalWrite: the port did not open
//   9     SetDCB failed                         4100  GetModemStatus: closed port or call failed
//   4096  SetSerialID: no such port (only       4101  GetConfig / SetConfig failed
//         recorded, nothing raised)

#include "comm/comm_device.h"
#include "comm/port_map.h"
#include "comm/serial_config.h"
#include "comm/serial_device.h"
#include "comm/serial_reader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {

class T_RS232;
class TCommPort;

// The port's waits. Each port object has its own (T_RS232::Timing), taken from
// SerialPortTiming when the object is made; tests shorten them per object.
struct TSerialPortTiming {
    int OpenAttempts = 10;               // retries after a failed open
    std::uint32_t OpenRetryPause = 3000; // paced pause after each failed retry
    std::uint32_t WriteTimeout = 8000;   // a write's deadline beyond its transmission time
};
// The defaults of new port objects.
extern TSerialPortTiming SerialPortTiming;

// The serial port's codes for CallError.
enum TSerialErrorCode : std::uint16_t {
    SerialErr_ClearBreak = 5,
    SerialErr_BuffSize = 6,
    SerialErr_GetDcb = 8, // also: applying the line settings during an open
    SerialErr_SetDcb = 9,
    SerialErr_NoSuchPort = CommErr_SoftRecord,
    SerialErr_Open = 4097,
    SerialErr_Read = 4098,
    SerialErr_Write = CommErr_Write,
    SerialErr_ModemStatus = 4100,
    SerialErr_Config = 4101,
};

// The default line configuration: see SetDefCommDcb.
void SetDefCommConfig(T_RS232 *Port, TCommConfigRecord &Cfg);

// Called at the first open of a port object with the configuration read from the port, before
// the defaults are applied. Start value (and what an empty function restores): SetDefCommConfig.
using TInitCommConfigProc = std::function<void(T_RS232 *Port, TCommConfigRecord &Cfg)>;
void SetOnInitCommConfig(TInitCommConfigProc proc = {});
const TInitCommConfigProc &OnInitCommConfig();

// The port configuration dialog: edits Cfg for the port and returns true when the user confirms.
// The widget library installs it; the headless default shows nothing and returns false.
using TCommConfigDialogProc = std::function<bool(TCommPort &Port, TCommConfigRecord &Cfg)>;
void SetCommConfigDialogProc(TCommConfigDialogProc proc = {});

class T_RS232 : public TCOMM_DEVICE, private TSerialReaderOwner {
public:
    T_RS232();
    // A port on the given device (tests give a device of their own).
    explicit T_RS232(std::unique_ptr<TSerialDevice> device);
    ~T_RS232() override;

    // This port's waits (from SerialPortTiming at construction).
    TSerialPortTiming Timing = SerialPortTiming;

    bool GetActive() const override;
    using TCOMM_DEVICE::InternalWrite;
    // Count 0: false. Opens a closed port first; CallError(4099) when it stays closed.
    bool InternalWrite(const char *Buf, int Count) override;
    // Writes all Count bytes: a short write continues with the unwritten rest, never repeats
    // written bytes, and fails when the overall deadline (transmission time of Count bytes at
    // the configured rate plus Timing.WriteTimeout) passes or the line is gone. A failure
    // leaves its cause for the caller's CallError(4099).
    bool InternalSendBuffer(const char *Buffer, int Count);

    // The configuration record: read from the port / applied to it (stored only while closed).
    TCommConfigRecord GetConfig();
    void SetConfig(const TCommConfigRecord &Value);
    TCommConfigRecord CommConfig() const { return FCommConfig; }
    // The device control block of the open port. SetDCB leaves the configuration record as it
    // is, so the next open applies the record again.
    TDcb GetDCB();
    void SetDCB(const TDcb &Value);

    // Only while open. A refusal raises nothing: it is recorded (LastSysError, debug line) with
    // ErrorStatus 0; a device without modem lines (a pseudo-terminal) takes it without effect.
    void SetDTR(bool Value);
    void SetRTS(bool Value);
    // MS_ bits of the lines that are on.
    virtual std::uint32_t GetModemStatus();
    std::uint32_t ModemStatus() { return GetModemStatus(); }
    // True when the line is on.
    bool GetCTS();
    bool GetDSR();
    bool GetRI();
    bool GetDCD();
    // The kernel's queues have fixed sizes: only checks that the port is open.
    void SetBuffSize(std::uint32_t InQueue, std::uint32_t OutQueue);
    void ClearCommBreak();

    void StartRead();
    void StopRead();
    void FreeRead();
    T_RS232_Read *ReadThread() const { return FReadThread.get(); }
    // How long the reader lets a chunk collect, in milliseconds: RS232_ReadSleepTime when the
    // port was made, until set (also for a reader that runs).
    std::uint32_t ReadSleepTime() const { return FReadSleepTime; }
    void SetReadSleepTime(std::uint32_t ms);
    // Replaces the kernel's line error counters for readers started later (tests).
    void SetLineErrorProbe(T_RS232_Read::TLineErrorProbe probe) { FLineErrorProbe = std::move(probe); }

    // Line errors found by the reader are not written to the terminal.
    bool FailCommError = false;

    // The open device's handle (a descriptor on POSIX), or -1.
    int Handle() const { return static_cast<int>(FDevice->Handle()); }

    // The channel of this process that holds the device open (through any of its names), or
    // nullptr. A TCommPort refuses at once to open a device that another channel holds.
    static const T_RS232 *HolderOf(const QString &devicePath);

protected:
    // Opens the device; the port counts as open when it succeeds.
    TSysError OpenDevice(const QString &path);
    // Restores the device's own settings, releases and closes it; the port counts as closed.
    void CloseDevice();
    // Enters / removes this channel in the list of devices the process holds.
    void HoldDevice(const QString &devicePath);
    void ReleaseHeldDevice();
    // Applies a device control block to the open port and remembers it as the driver's.
    TSysError ApplyToDevice(const TDcb &dcb);
    // The rate that sets the reader's quiet gap; 0 for a device without line time.
    std::uint32_t LineRate() const;

    TCommConfigRecord FCommConfig;
    QByteArray FInBuffer;
    // What the driver holds besides termios: the last block applied since the open.
    TDcb FDriverDcb;

private:
    // TSerialReaderOwner: the reader's steps, on the main thread.
    void ReaderProcess(const QByteArray &S) override;
    bool ReaderShowDebugComment() const override;
    void ReaderAddDebugComment(const QString &S) override;
    bool ReaderInputTimeLog() const override;
    bool ReaderHasTerminal() const override;
    void ReaderAddComment(const QString &S) override;
    bool ReaderFailCommError() const override;
    void ReaderError(const TSysError &Err) override;
    // On the reader thread: the channel's flag (atomic).
    bool ReaderAwaitsAnswerByte() const override { return AwaitsAnswerByte(); }

    std::unique_ptr<TSerialDevice> FDevice;
    std::unique_ptr<T_RS232_Read> FReadThread;
    T_RS232_Read::TLineErrorProbe FLineErrorProbe;
    std::uint32_t FReadSleepTime = RS232_ReadSleepTime.load();
};

class TCommPort : public T_RS232 {
public:
    // Number 0: no port chosen.
    explicit TCommPort(std::uint32_t Number = 0);
    // A port on the given device (tests).
    TCommPort(std::uint32_t Number, std::unique_ptr<TSerialDevice> device);
    ~TCommPort() override;

    // Names the port "COM<n>"; a new number closes the channel first and records 4096 when
    // the port does not exist.
    void SetSerialID(std::uint32_t Value);
    std::uint32_t SerialID() const { return FSerialID; }
    const QString &PortName() const { return FPortName; }
    // The device opened last (or to be opened).
    QString DevicePath() const;
    QString GetDevicePath() const override { return DevicePath(); }
    bool ConfigInited() const { return FConfigInited; }

    bool InternalClose() override;
    bool InternalOpen(bool Silent) override;
    void SetCommProtocollMode(TCommProtocollMode Value) override;
    bool _CheckOpen() override;
    QString GetChannelName() const override;
    int GetCommClassID() const override { return 1; }
    QString GetProperties() const override;
    void Connect() override;
    void Disconnect() override;
    void EditUd() override {}
    void SetupDialog() override;
    void ReadFromIniFile(TKIV_CustomIniFile &F, const QString &Section) override;
    void StoreInIniFile(TKIV_CustomIniFile &F, const QString &Section) override;

private:
    // Opens the device, retrying inside the process box; the last failure when it stays closed.
    TSysError OpenWithRetries();
    // Reads or takes the configuration record and applies it; raises 4101 or 8 (the device is
    // closed again first).
    void Configure();
    void SerialConnected();
    void SerialDisconnected();
    void Note(const QString &key);
    void NotifyState();

    bool FConfigInited = false;
    QString FPortName;
    std::uint32_t FSerialID = 0;
    QString FDevicePath;
};

} // namespace kiv
