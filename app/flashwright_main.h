#pragma once
// The updater's operations: firmware update, serial and identification numbers, and the
// command-line presets. The main window owns one TFlashwright_Main and reaches it through its
// buttons; the command-line front end and the tests run the same operations on a model view.

#include "app/updater_timing.h"
#include "app/updater_view.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kiv {
class TCOMM_DEVICE;
class TCommPort;
struct TErrorInfo;
} // namespace kiv

namespace flashwright {

class TFlashwright_Main {
public:
    explicit TFlashwright_Main(IUpdaterView &view, TUpdaterTiming timing = {});
    ~TFlashwright_Main();
    TFlashwright_Main(const TFlashwright_Main &) = delete;
    TFlashwright_Main &operator=(const TFlashwright_Main &) = delete;

    // ---- Channel and dialogue ----
    void OpenCom();
    void CloseCom();
    void WiteToSerial(const QByteArray &S);
    void WiteToSerial(const QString &S);
    void Get_Text(QString &S);
    void CheckForClientMode();
    void Flash_WritePrg();
    void Status(const QString &S);
    void ClearMessages(const QString &S);
    void AddDebugComment(const QString &S);
    void Idle();

    // ---- Buttons ----
    // Returns true when the update succeeded (the window ignores it; the front end uses it).
    bool btnUpdateClick();
    void Read_SN_1();      // Read Serial
    void bSN_WriteClick(); // Write Serial
    void bID_ReadClick();  // Read identification; lets a failed open or client check escape
    void bID_WriteClick(); // Write identification; likewise

    // ---- Numbers ----
    QString Read_SN();
    void Flash_SN();
    void Read_SN_WO();
    void ShowSerialBox();
    void Read_ID_WO();
    void Write_ID_WO();

    // ---- Command line ----
    void ParseCmdLine(const QStringList &args);
    bool ParseCmdParam(const QString &Name, const QString &Value);

    // ---- State ----
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool Value);
    bool RestoreDesktop() const { return _RestoreDsk; }
    const QString &LastSerial() const { return FLastSerial; }
    const QString &ReadedSerial() const { return FReadedSerial; }
    kiv::TCommPort *FlashCom() const { return FFlashCom.get(); }
    TUpdaterTiming &Timing() { return FTiming; }
    IUpdaterView &View() { return FView; }

    // The display hook's work: the report line goes to the message log in debug mode.
    void AddReportLine(const QString &line);

private:
    void ReleaseChannel();
    // Opens the port, runs the dialogue, then always closes the port and hides the process box;
    // the first failure leaves.
    void RunOnChannel(const std::function<void()> &dialogue);

    IUpdaterView &FView;
    TUpdaterTiming FTiming;
    std::unique_ptr<kiv::TCommPort> FFlashCom;
    bool FDebugMode = false;
    bool _RestoreDsk = false;
    QString FLastSerial;
    QString FReadedSerial;
};

// Normalises a serial number: digits only; up to four digits are the counter behind the current
// "YYMM", five or more are a whole number padded with zeros to eight; at most eight digits.
void PrepareSn(QString &S);
// The same with the date given (tests).
void PrepareSn(QString &S, const QString &yymm);

// The channel status hook: reports a channel becoming active or inactive.
void OnUpdatedCommStatus(kiv::TCOMM_DEVICE *Dev, bool Active, bool Flag);
// The display hook of the report procedure.
void ReportErrorProc(const kiv::TErrorInfo &Info);

// Unit start and end: the channel status hook and the reader's 1 ms poll interval.
void InitFlashwrightMainUnit();
void DoneFlashwrightMainUnit();

// The text put on the clipboard in debug mode after an update.
QString MessagesClipboardText(const QStringList &lines);

} // namespace flashwright
