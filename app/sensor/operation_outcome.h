#pragma once
// The result of one operation of the updater as a front end shows it: success, or the kind of
// failure and one readable sentence that names its cause ("Cannot open COM42 (/dev/ttyUSB9): No
// such file or directory"). Plain values, made and read on the main thread. The report lines of
// the operations stay as they are; the sentence is for the final line of a front end.

#include "comm/comm_device_error.h"
#include "services/exceptions.h"

#include "services/text_catalogue.h"

#include <QString>
#include <QStringList>

namespace kiv {
struct TXModemFailure;
}

namespace flashwright {

enum class TFailureKind {
    None,
    Cancelled,          // the user cancelled (process box, Ctrl+C, SIGTERM)
    InvalidInput,       // an identification or serial text that cannot be sent
    ImageRejected,      // the firmware file is missing, unreadable, empty or no regular file
    ImageNotGbl,        // the firmware file is no GBL container (and is not to be sent anyway)
    ImageDamaged,       // the GBL container is cut short, malformed or fails its checksum
    InvalidPort,        // the port field names no port
    PortMissing,        // the device does not exist
    PortPermission,     // no read and write access to the device
    PortBusy,           // another program holds the port
    PortFailed,         // any other failure of the port (opening, writing, a hang-up)
    NoClientPrompt,     // the sensor did not show "CLIENT>"
    NoBootloader,       // the bootloader menu did not appear
    NoReceiver,         // the bootloader did not ask for the image ("C") in time
    TransferNoAnswer,   // a block got no answer in time
    TransferRefused,    // a block was refused, or the sensor ended the transfer
    TransferFailed,     // any other failure of the transfer
    SerialStepFailed,   // update: the firmware is in, the serial number step failed
    FirmwareNotStarted, // update: the sensor stayed in its bootloader instead of starting the image
    ReadBackMismatch,   // the sensor holds something other than what was written
    Failed,             // anything else
};

// The stable, untranslated code of a kind ("port-missing"), for machine-readable output.
QString FailureCode(TFailureKind kind);

// What became of a value written to the sensor (a serial number, an identification). Once the
// write command went out, the sensor may hold the value: it is free again only when read-backs
// prove that the sensor holds something else, and confirmed only when one shows the value.
enum class TSerialUse {
    None,    // nothing was to be written
    Used,    // written, and a read-back showed it
    NotUsed, // never sent, or two whole read-backs agree on another valid answer: free again
    Unknown, // may be on the sensor (no read-back settled it, or the run ended without telling)
};
QString SerialUseText(TSerialUse use); // "", "yes", "no", "unknown"
// The inverse of SerialUseText ("" is None); any other text is Unknown.
TSerialUse SerialUseFromText(const QString &text);

// An answer of the sensor's command line as it came: the first line after the command's echo,
// and whether the answer was whole (that one line, then the prompt, nothing else). A line cut
// short, garbled or missing never counts as a whole answer.
struct TDeviceAnswer {
    bool Whole = false;
    QString Line;
};
// Whether a whole answer's line is a value the sensor may hold.
using TAnswerCheck = bool (*)(const QString &line);
// What the read-backs after a write prove. sent: the write command went out (or may have).
// Used once a whole answer shows written. NotUsed when nothing was sent, or when the last two
// answers are whole and equal to each other, and equal to before (the answer read just before
// the write, whole and valid by check) when there is one, else valid by check: a garbled byte
// can turn one number into another, but hardly two answers into the number the sensor held.
// Anything else is Unknown.
TSerialUse ReadBackUse(bool sent, const QString &written, const TDeviceAnswer *before,
                       const QList<TDeviceAnswer> &answers, TAnswerCheck check);
// How many read-backs a write gets at most before its value is unknown.
constexpr int ReadBackAttempts = 4;

struct TOperationOutcome;
// What became of the value an operation was given to write: WrittenUse, or NotUsed when the
// write command never went out.
TSerialUse GivenValueUse(const TOperationOutcome &o);

// The identification of a sensor that did not give it: longer than any identification a
// sensor can hold, so that it is never taken for one.
constexpr const char *IdentificationUnknown = "(identification unknown)";

struct TOperationOutcome {
    bool Success = false;
    TFailureKind Kind = TFailureKind::None;
    QString Cause;                // one sentence; empty on success
    bool FirmwareUpdated = false; // update: the whole image reached the sensor
    bool SerialStepRun = false;   // update: the serial number step began (it was not cancelled before)
    QString Written;              // the serial number or identification sent to the sensor
    QString ReadBack;             // what the sensor gave back for it
    TSerialUse WrittenUse = TSerialUse::None; // what became of Written (None: nothing was sent)
    QString SerialBefore; // the serial number the sensor held before the write (whole answers only)
    // update: the identification read just before the serial step (IdentificationUnknown when
    // the answer was not whole or no identification; empty when the step did not begin)
    QString IdBefore;
    explicit operator bool() const { return Success; }
};


// A failed outcome of the given kind and cause.
TOperationOutcome FailureOutcome(TFailureKind kind, const QString &cause);

// A failure of the updater's own checks: the message is the text of the report lines, the
// cause the sentence for the outcome (the message when empty).
class EUpdaterFailure : public kiv::Exception {
public:
    EUpdaterFailure(TFailureKind kind, QString message, QString cause = QString())
            : kiv::Exception(std::move(message)), FKind(kind), FCause(std::move(cause))
    {}
    TFailureKind Kind() const { return FKind; }
    QString Cause() const { return FCause.isEmpty() ? Message() : FCause; }

private:
    TFailureKind FKind;
    QString FCause;
};

// Where a channel failure happened: the port's name and device, and the channel's name as it
// heads the channel's exception texts.
struct TPortIdentity {
    QString PortName;    // "COM200"
    QString DevicePath;  // "/dev/pts/3"
    QString ChannelName; // the prefix of the channel's failure texts
};

// The outcome of a port that did not open (opening == true) or failed later. The system
// error's kind decides it (missing, no permission, busy; any other, and every failure after the
// opening, is PortFailed; a port without a device is missing) and its message names the cause;
// an error without a number names the catalogue's "OpenComFailed".
TOperationOutcome PortFailureOutcome(const TPortIdentity &port, const kiv::TSysError &err, bool opening);
// The same for what the port's channel raised: an ECommError by its system error, any other
// exception by its message (of the kind an error without a number has).
TOperationOutcome PortFailureOutcome(const TPortIdentity &port, const std::exception &failure, bool opening);

// The outcome of a failed transfer, from what the sender says about it.
TOperationOutcome TransferFailureOutcome(const kiv::TXModemFailure &failure);

} // namespace flashwright
