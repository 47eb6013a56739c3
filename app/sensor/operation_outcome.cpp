/*
 * Turns failures of the port, the transfer and the updater's own checks into TOperationOutcome
 * values, each with a failure kind and one readable cause. It also maps kinds and serial-use
 * states to stable text codes. Both PortFailureOutcome overloads funnel into PortFailure.
 * PortFailure chooses the kind from the system error kind and from whether the port was being
 * opened. ReadBackUse decides, from a series of read-back answers, whether a written value is on
 * the sensor.
 */
#include "app/sensor/operation_outcome.h"

#include "comm/port_map.h"
#include "comm/xmodem.h"
#include "services/message_box.h"
#include "services/text_catalogue.h"


using namespace kiv;

namespace flashwright {

namespace {

TOperationOutcome Failure(TFailureKind kind, const QString &cause) { return FailureOutcome(kind, cause); }

} // namespace

// Only Kind and Cause are set. Success stays false and every other field keeps its default.
TOperationOutcome FailureOutcome(TFailureKind kind, const QString &cause)
{
    TOperationOutcome o;
    o.Kind = kind;
    o.Cause = cause;
    return o;
}

QString SerialUseText(TSerialUse use)
{
    switch (use) {
    case TSerialUse::None:
        // None maps to empty text, so nothing-to-write shows as an empty field.
        return QString();
    case TSerialUse::Used:
        return QStringLiteral("yes");
    case TSerialUse::NotUsed:
        return QStringLiteral("no");
    case TSerialUse::Unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

TSerialUse SerialUseFromText(const QString &text)
{
    // Unknown is left out of the loop. Any unmatched text, "unknown" included, falls through to
    // Unknown.
    for (TSerialUse use : {TSerialUse::None, TSerialUse::Used, TSerialUse::NotUsed})
        if (text == SerialUseText(use))
            return use;
    return TSerialUse::Unknown;
}

// For example: written 24050001, with answers [whole 24040007, whole 24040007] and before whole
// 24040007, gives NotUsed. If before was cut short, the result is Unknown. A null before skips
// that last test.
TSerialUse ReadBackUse(bool sent, const QString &written, const TDeviceAnswer *before,
                       const QList<TDeviceAnswer> &answers, TAnswerCheck check)
{
    if (!sent)
        return TSerialUse::NotUsed;
    // Any single whole answer showing the value settles it, even one that comes after garbled
    // ones.
    for (const TDeviceAnswer &a : answers)
        if (a.Whole && a.Line == written)
            return TSerialUse::Used;
    if (answers.size() < 2)
        return TSerialUse::Unknown;
    const TDeviceAnswer &last = answers.last();
    const TDeviceAnswer &previous = answers[answers.size() - 2];
    if (!last.Whole || !previous.Whole || last.Line != previous.Line || !check(last.Line))
        return TSerialUse::Unknown;
    // When a before answer exists but is not whole, the value can never be freed.
    if (before && (!before->Whole || before->Line != last.Line))
        return TSerialUse::Unknown;
    return TSerialUse::NotUsed;
}

TSerialUse GivenValueUse(const TOperationOutcome &o)
{
    // None means the write never went out, so the given value is free.
    return o.WrittenUse == TSerialUse::None ? TSerialUse::NotUsed : o.WrittenUse;
}

QString FailureCode(TFailureKind kind)
{
    switch (kind) {
    case TFailureKind::None:
        return QStringLiteral("none");
    case TFailureKind::Cancelled:
        return QStringLiteral("cancelled");
    case TFailureKind::InvalidInput:
        return QStringLiteral("invalid-input");
    case TFailureKind::ImageRejected:
        return QStringLiteral("image-rejected");
    case TFailureKind::ImageNotGbl:
        return QStringLiteral("image-not-gbl");
    case TFailureKind::ImageDamaged:
        return QStringLiteral("image-damaged");
    case TFailureKind::InvalidPort:
        return QStringLiteral("invalid-port");
    case TFailureKind::PortMissing:
        return QStringLiteral("port-missing");
    case TFailureKind::PortPermission:
        return QStringLiteral("port-permission");
    case TFailureKind::PortBusy:
        return QStringLiteral("port-busy");
    case TFailureKind::PortFailed:
        return QStringLiteral("port-failed");
    case TFailureKind::NoClientPrompt:
        return QStringLiteral("no-client-prompt");
    case TFailureKind::NoBootloader:
        return QStringLiteral("no-bootloader");
    case TFailureKind::NoReceiver:
        return QStringLiteral("no-receiver");
    case TFailureKind::TransferNoAnswer:
        return QStringLiteral("transfer-no-answer");
    case TFailureKind::TransferRefused:
        return QStringLiteral("transfer-refused");
    case TFailureKind::TransferFailed:
        return QStringLiteral("transfer-failed");
    case TFailureKind::SerialStepFailed:
        return QStringLiteral("serial-step-failed");
    case TFailureKind::FirmwareNotStarted:
        return QStringLiteral("firmware-not-started");
    case TFailureKind::ReadBackMismatch:
        return QStringLiteral("read-back-mismatch");
    case TFailureKind::Failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the listed enumerators, for example one made by a cast.
    return QStringLiteral("failed");
}

namespace {

// The sentence for a port's failure with the kind its system error decides.
TOperationOutcome PortFailure(const TPortIdentity &port, TSysErrorKind sysKind, QString system, bool opening)
{
    // A port without a device path is named by its name alone, "COM42". With a path it reads
    // "COM42 (/dev/ttyUSB9)".
    const QString where = port.DevicePath.isEmpty()
                              ? port.PortName
                              : QStringLiteral("%1 (%2)").arg(port.PortName, port.DevicePath);
    // An error without a message gets the catalogue text instead.
    if (system.isEmpty())
        system = RdStr(QStringLiteral("OpenComFailed"));
    // Permission is decided first. Its cause carries PermissionHint's text for the device path.
    if (opening && sysKind == TSysErrorKind::Permission)
        return Failure(TFailureKind::PortPermission, Say("Cause_PortPermission", "%s: permission denied — %s",
                                                         {where, PermissionHint(port.DevicePath)}));
    TFailureKind kind = TFailureKind::PortFailed;
    // While opening, an empty device path counts as missing even for a busy error: opening, Busy
    // and no path give PortMissing. After opening, every error is PortFailed.
    if (opening && (sysKind == TSysErrorKind::Missing || port.DevicePath.isEmpty()))
        kind = TFailureKind::PortMissing;
    else if (opening && sysKind == TSysErrorKind::Busy)
        kind = TFailureKind::PortBusy;
    if (opening)
        return Failure(kind, Say("Cause_CannotOpen", "Cannot open %s: %s", {where, system}));
    return Failure(kind, Say("Cause_PortFailed", "%s failed: %s", {where, system}));
}

} // namespace

TOperationOutcome PortFailureOutcome(const TPortIdentity &port, const TSysError &err, bool opening)
{
    // An error that reports Ok has no message, so PortFailure uses the catalogue text.
    return PortFailure(port, err.Kind(), err.Ok() ? QString() : err.Message(), opening);
}

TOperationOutcome PortFailureOutcome(const TPortIdentity &port, const std::exception &failure, bool opening)
{
    // Other exceptions reach PortFailure with kind None. That gives PortFailed, or PortMissing
    // when opening a port without a device path.
    if (const auto *channel = dynamic_cast<const ECommError *>(&failure))
        return PortFailureOutcome(port, channel->SysError(), opening);
    return PortFailure(port, TSysErrorKind::None, ExceptionMessage(failure).trimmed(), opening);
}

TOperationOutcome TransferFailureOutcome(const TXModemFailure &f)
{
    const QString block = QString::number(f.Block);
    // Two uppercase hex digits: an answer of 6 prints "06".
    const QString answer = QStringLiteral("%1").arg(unsigned(f.Answer), 2, 16, QLatin1Char('0')).toUpper();
    // Milliseconds become seconds with at most three significant digits: 1500 ms prints "1.5" and
    // 10000 ms prints "10".
    auto seconds = [](std::chrono::milliseconds ms) { return QString::number(ms.count() / 1000.0, 'g', 3); };
    switch (f.Kind) {
    case TXModemFailure::xfNoAnswer:
        return Failure(TFailureKind::TransferNoAnswer,
                       Say("Cause_BlockNoAnswer", "The sensor did not answer block %s within %s s",
                           {block, seconds(f.Limit.count() > 0 ? f.Limit : XModemTimings.NoAnswerLimit)}));
    case TXModemFailure::xfNoReceiver:
        return Failure(TFailureKind::NoReceiver,
                       Say("Cause_NoReceiver", "The bootloader did not ask for the image within %s s.",
                           {seconds(f.Limit)}));
    case TXModemFailure::xfRefused:
        return Failure(TFailureKind::TransferRefused,
                       Say("Cause_BlockRefused", "The sensor refused block %s %s times",
                           {block, QString::number(xmodem::MaxRepeats + 1)}));
    case TXModemFailure::xfEndedByReceiver:
        return Failure(TFailureKind::TransferRefused,
                       Say("Cause_TransferEnded", "The sensor ended the transfer at block %s (answer 0x%s)",
                           {block, answer}));
    case TXModemFailure::xfUnknownAnswer:
        return Failure(TFailureKind::TransferFailed,
                       Say("Cause_UnknownAnswer", "The sensor gave the unknown answer 0x%s to block %s",
                           {answer, block}));
    case TXModemFailure::xfError:
        return Failure(TFailureKind::TransferFailed,
                       Say("Cause_TransferError", "The transfer failed at block %s: %s", {block, f.Text}));
    case TXModemFailure::xfNone:
        break;
    }
    // xfNone, and any value not listed, ends here as TransferFailed with the catalogue text
    // Finisched_Faled.
    return Failure(TFailureKind::TransferFailed, RdStr(QStringLiteral("Finisched_Faled")));
}

} // namespace flashwright
