#pragma once
// The updater's operations: firmware update, serial and identification numbers. The main window
// owns one TUpdaterOperations and reaches it through its buttons; the command-line front end and
// the tests run the same operations on a model view.

#include "app/image/firmware_image.h"
#include "app/sensor/operation_outcome.h"
#include "app/sensor/updater_timing.h"
#include "app/sensor/updater_view.h"
#include "services/report_errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {
class TCOMM_DEVICE;
class TCommPort;
} // namespace kiv

namespace flashwright {

// Message-box styles of the outcome boxes (flag words of kiv::MessageBox): one button, kept on
// top; the success box green without a title word, the failure box red with "Error", the
// serial box in the default colour.
constexpr std::uint32_t MsgStyle_SerialBox = 0x180;
constexpr std::uint32_t MsgStyle_Success = 0x190;
constexpr std::uint32_t MsgStyle_Failure = 0x1C1;
// A cancelled operation: yellow, one button, on top, no title word.
constexpr std::uint32_t MsgStyle_Canceled = 0x1D0;
// A question with Yes and No, on top, title word "Confirmfation".
constexpr std::uint32_t MsgStyle_Question = 0x2283;

// What the update does with a firmware file that is no GBL container: ask the user (the window;
// without a window the question answers its default, No), refuse it (the command line), or
// send it as it is (the command line's --any-image). A damaged container is always refused.
enum class TNonGblImage { Ask, Refuse, Send };

// Every operation runs on the main thread. Each button returns its outcome (also kept as
// LastOutcome()): success only when the sensor holds what was asked, else the kind of failure
// and its cause in one sentence.
class TUpdaterOperations {
public:
    explicit TUpdaterOperations(IUpdaterView &view, TUpdaterTiming timing = {});
    ~TUpdaterOperations();
    TUpdaterOperations(const TUpdaterOperations &) = delete;
    TUpdaterOperations &operator=(const TUpdaterOperations &) = delete;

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

    // ---- Operations (the window runs one per button) ----
    // The image is checked and read before the port is opened; a serial number read back that
    // differs from the one written fails the run (SerialStepFailed, FirmwareUpdated true) and
    // leaves the serial field as it was.
    TOperationOutcome Update();
    TOperationOutcome ReadSerial();  // Read Serial: success with an 8-character answer
    TOperationOutcome WriteSerial(); // Write Serial: success when a read-back confirms the number
    // Read and write identification; a failed open or client check escapes (the outcome is
    // kept in LastOutcome() first). Writing succeeds when the read-back matches.
    TOperationOutcome ReadId();
    TOperationOutcome WriteId();
    const TOperationOutcome &LastOutcome() const { return FOutcome; }

    // ---- Numbers ----
    QString Read_SN();
    // identify: the update's serial step, which reads the identification too (IdBefore).
    void Flash_SN(bool identify = false);
    void Read_SN_WO();
    void ShowSerialBox();
    void Read_ID_WO();
    void Write_ID_WO();

    // ---- Front end ----
    // A port whose number names no device file now: false (the window) fails at the first
    // attempt, true (the default: the command line, which may wait for an adapter being plugged
    // in) tries it as often as any port that does not open.
    void SetRetryMissingPort(bool retry) { FRetryMissingPort = retry; }
    // No to "Send it anyway?": true (the default) ends with the failure box like any refused
    // image; false (the window) ends with the status text only, the answer being the user's own.
    void SetDeclineShowsFailureBox(bool show) { FDeclineShowsFailureBox = show; }

    // ---- Firmware image ----
    void SetNonGblImage(TNonGblImage policy) { FNonGblImage = policy; }
    TNonGblImage NonGblImage() const { return FNonGblImage; }
    // The facts of the image of the last update run, as its report line gives them
    // ("fw.gbl: GBL, application 1.2.0.3, 68,097 bytes, checksum correct, SHA-256 ...").
    const QString &ImageFacts() const { return FImageFacts; }
    // The SHA-256 (hex) of the image the last update read; empty before, or when it was refused.
    const QString &ImageSha256() const { return FImageSha256; }
    // The application version ("1.2.0.3") and the image type ("plain") of that image; empty when
    // it has none.
    const QString &ImageVersion() const { return FImageVersion; }
    const QString &ImageType() const { return FImageType; }

    // ---- State ----
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool Value);
    const QString &LastSerial() const { return FLastSerial; }
    const QString &ReadedSerial() const { return FReadedSerial; }
    kiv::TCommPort *FlashCom() const { return FFlashCom.get(); }
    TUpdaterTiming &Timing() { return FTiming; }
    IUpdaterView &View() { return FView; }

    // The display hook's work: the report line goes to the message log in debug mode.
    void AddReportLine(const QString &line);
    // The display hook of the report procedure for this object (AddReportLine on the main
    // thread). A front end installs it with kiv::SetDisplayErrorProc while the object lives;
    // the destructor puts the headless default back.
    kiv::TErrorReportProc ReportProc();

private:
    void ReleaseChannel();
    // WiteToSerial without the cancel checks (the run command after a complete image).
    void WriteCommand(const QByteArray &S);
    // Records the first failure of the running operation as its outcome.
    void NoteFailure(const std::exception &e);
    void NoteFailure(const TOperationOutcome &failure);
    void BeginOutcome();
    TOperationOutcome FinishOutcome(bool success);
    // The parts of the update run.
    bool CheckFirmwareImage();
    // Reads the file and checks the container; raises EUpdaterFailure when it is refused.
    void LoadFirmwareImage();
    bool SendNonGblImage(const QString &cause);
    // The serial field when it is to be written (Write Serial, or the update's serial step):
    // digits only, else the run is refused before the port is opened.
    bool CheckSerialField(bool toBeWritten);
    void UpdateOnChannel();
    void ShowUpdateOutcome();
    // Opens the port, runs the dialogue, then always closes the port and hides the process box;
    // the first failure leaves.
    void RunOnChannel(const std::function<void()> &dialogue);
    // After set-serialnumber: reads the number back until the answers prove what the sensor
    // holds (at most ReadBackAttempts reads; a cancel ends the reading) and notes that in
    // FOutcome.WrittenUse.
    void ConfirmSerial();
    // The serial field's next number.
    void AdvanceSerialField();
    // The cause of a serial write that was not confirmed: what the read-backs prove (a fragment
    // for the update's serial step, or a sentence for Write Serial).
    QString SerialNotConfirmed(bool sentence) const;
    // Reads the identification before the serial step into the outcome (IdBefore); an answer that
    // is not whole or no identification leaves it unknown and fails nothing.
    void ReadIdentificationBefore();

    IUpdaterView &FView;
    TUpdaterTiming FTiming;
    std::unique_ptr<kiv::TCommPort> FFlashCom;
    bool FDebugMode = false;
    QString FLastSerial;
    QString FReadedSerial;
    QString FWrittenSerial;                    // the number Flash_SN sent last
    bool FSerialSent = false;                  // set-serialnumber went out (or may have)
    TDeviceAnswer FSerialBefore;               // the serial number read just before it
    TDeviceAnswer FLastAnswer;                 // the last answer to a get- command of a number
    QList<TDeviceAnswer> FReadBacks;           // the read-backs after the last write of a number
    QByteArray FLastCommand, FPreviousCommand; // the last two writes, to know their echoes
    TFirmwareImage FImage;                     // the snapshot the update sends
    TNonGblImage FNonGblImage = TNonGblImage::Ask;
    QString FImageFacts;
    QString FImageSha256;
    QString FImageVersion;
    QString FImageType;
    bool FRetryMissingPort = true;
    bool FDeclineShowsFailureBox = true;
    bool FLeftInBootloader = false; // the update entered the bootloader and has not sent the run command
    bool FBootloaderSeen = false; // a client-mode check since the flag was cleared found the bootloader
    TPortIdentity FPort;          // the port of the current operation, for failure texts
    TOperationOutcome FOutcome;
};

// Normalises a serial number: digits only; up to four digits are the counter behind the current
// "YYMM", five or more are a whole number padded with zeros to eight; at most eight digits.
void PrepareSn(QString &S);
// The same with the date given (tests).
void PrepareSn(QString &S, const QString &yymm);

// The channel status hook: reports a channel becoming active or inactive.
void OnUpdatedCommStatus(kiv::TCOMM_DEVICE *Dev, bool Active, bool Flag);

// Unit start and end: the channel status hook and the reader's 1 ms poll interval.
void InitFlashwrightMainUnit();
void DoneFlashwrightMainUnit();

// A failure that the channel has shown in a box of its own while opening (the port is in use, or
// the user may not open it): the front end shows no second box for it, only the status.
bool OutcomeShownByChannel(const TOperationOutcome &o);

// The text put on the clipboard in debug mode after an update.
QString MessagesClipboardText(const QStringList &lines);

} // namespace flashwright
