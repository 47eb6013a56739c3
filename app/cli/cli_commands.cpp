/*
 * Runs the CLI's sensor operations and the ports, info and db init commands, printing plain lines
 * or one JSON document. RunOperation looks the command up in the Operations table and opens the
 * line books, reserving a serial number if one is needed. It then builds the TCliView the updater
 * reads and runs the operation on a TUpdaterOperations. That runs inside a scope that also holds
 * the signal catcher, so Ctrl+C or SIGTERM becomes a cancel. Afterwards it completes the result
 * fields, writes the production record and settles the number for update, prints, and chooses the
 * exit status. Each Run procedure adds its own fields to the shared result of TCliRun.
 */
#include "app/cli/cli_commands.h"

#include "app/cli/cli_console.h"
#include "app/image/gbl_image.h"
#include "app/line/line_books.h"
#include "app/line/line_database.h"
#include "app/line/line_database_schema.h"
#include "app/line/line_files.h"
#include "app/line/line_run.h"
#include "app/line/production_log.h"
#include "app/sensor/device_texts.h"
#include "app/sensor/sensor_port.h"
#include "app/sensor/updater_operations.h"
#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "comm/serial_device_list.h"
#include "services/interrupt_signals.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace kiv;

namespace flashwright {

namespace {

// SIGINT and SIGTERM during a run: the catcher only notes the signal; a timer of the main
// thread (served while the operation pumps messages) turns it into a cancel. The previous
// handlers are put back at the end.
class TSignalCancel {
public:
    TSignalCancel()
    {
        // Without an application object no timer runs, so a caught signal is only reported through
        // Signal() and never becomes a cancel.
        if (QCoreApplication::instance()) {
            FTimer.setInterval(PollMs);
            // Polled every PollMs while the operation keeps the event loop turning; the abort is
            // set once and not set again.
            QObject::connect(&FTimer, &QTimer::timeout, [this] {
                if (FCaught.Caught() != 0 && !opAbort_IsAborted())
                    opAbort_SetAborted();
            });
            FTimer.start();
        }
    }
    // Not copyable, because the timer's lambda captures this.
    TSignalCancel(const TSignalCancel &) = delete;
    TSignalCancel &operator=(const TSignalCancel &) = delete;
    // The number of the signal caught, or 0 for none; RunOperation maps it to the exit status.
    int Signal() const { return FCaught.Caught(); }

private:
    static constexpr int PollMs = 20;
    TInterruptSignals FCaught;
    QTimer FTimer;
};

// One run of an operation command.
struct TCliRun {
    // O is borrowed, so the options must outlive the run.
    const TCliOptions &O;
    FILE *Out;
    FILE *Err;
    TCliView View;
    // Each Run procedure adds its fields here, and RunOperation completes the document with ok,
    // error and message.
    nlohmann::json Result;
};

using TCommandProc = TOperationOutcome (*)(TUpdaterOperations &main, TCliRun &run);

// "serial": the number read back, or null when the answer is none (then "serial_raw" holds it).
void PutSerial(nlohmann::json &result, const QString &readBack)
{
    // Built once. It accepts exactly SerialNumberLength digits; anything else, including an empty
    // answer, sets serial to null and keeps the text in serial_raw.
    static const QRegularExpression serialNumber(QStringLiteral("^[0-9]{%1}$").arg(SerialNumberLength));
    if (serialNumber.match(readBack).hasMatch()) {
        result["serial"] = readBack.toStdString();
    } else {
        result["serial"] = nullptr;
        result["serial_raw"] = readBack.toStdString();
    }
}

TOperationOutcome RunUpdate(TUpdaterOperations &main, TCliRun &run)
{
    // Without --any-image, a file that is no GBL container is refused instead of sent.
    main.SetNonGblImage(run.O.AnyImage ? TNonGblImage::Send : TNonGblImage::Refuse);
    const TOperationOutcome o = main.Update();
    run.Result["firmware_updated"] = o.FirmwareUpdated;
    if (!main.ImageFacts().isEmpty())
        run.Result["image"] = main.ImageFacts().toStdString();
    if (run.O.WriteSerial) {
        run.Result["serial_written"] = o.Written.toStdString();
        PutSerial(run.Result, o.ReadBack);
        // not-run when the firmware was not updated or the serial step never started; otherwise
        // done or failed follows the success of the whole outcome.
        run.Result["serial_step"] = !o.FirmwareUpdated || !o.SerialStepRun ? "not-run"
                                    : o.Success                            ? "done"
                                                                           : "failed";
        run.Result["serial_used"] = SerialUseText(GivenValueUse(o)).toStdString();
        run.Result["serial_before"] = o.SerialBefore.toStdString();
        run.Result["id_before"] = o.IdBefore.toStdString();
    }
    return o;
}

TOperationOutcome RunReadSerial(TUpdaterOperations &main, TCliRun &run)
{
    const TOperationOutcome o = main.ReadSerial();
    PutSerial(run.Result, o.ReadBack);
    return o;
}

TOperationOutcome RunWriteSerial(TUpdaterOperations &main, TCliRun &run)
{
    const TOperationOutcome o = main.WriteSerial();
    run.Result["serial_written"] = o.Written.toStdString();
    run.Result["serial_used"] = SerialUseText(GivenValueUse(o)).toStdString();
    PutSerial(run.Result, o.ReadBack);
    return o;
}

TOperationOutcome RunReadId(TUpdaterOperations &main, TCliRun &run)
{
    TOperationOutcome o;
    try {
        // When ReadId throws, LastOutcome stands in for its return value, so the result fields and
        // the exit status still come from an outcome.
        o = main.ReadId();
    } catch (const std::exception &) {
        o = main.LastOutcome(); // a failed opening or client check escapes the button
    }
    run.Result["id"] = o.ReadBack.toStdString();
    return o;
}

TOperationOutcome RunWriteId(TUpdaterOperations &main, TCliRun &run)
{
    TOperationOutcome o;
    try {
        o = main.WriteId();
    } catch (const std::exception &) {
        o = main.LastOutcome();
    }
    run.Result["id_written"] = o.Written.toStdString();
    run.Result["id_used"] = SerialUseText(GivenValueUse(o)).toStdString();
    run.Result["id"] = o.ReadBack.toStdString();
    return o;
}

// What each operation command runs on the updater's window model.
struct TOperationDef {
    const char *Name;
    TCommandProc Run;
};
// RunOperation refuses any command that has no entry here, with the usage exit status.
const TOperationDef Operations[] = {
    {"update", RunUpdate},
    {"read-serial", RunReadSerial},
    {"write-serial", RunWriteSerial},
    {"read-id", RunReadId},
    {"write-id", RunWriteId},
};

TCommandProc OperationOf(const QString &name)
{
    for (const TOperationDef &c : Operations)
        if (name == QLatin1String(c.Name))
            return c.Run;
    return nullptr;
}

} // namespace

// "ports": the serial devices with the fields of the device window; --json as fields.
int PrintSerialDevices(bool json, FILE *out, FILE *err)
{
    // An empty optional means no list could be had, which fails with exit 1; a list with no
    // devices still succeeds and prints nothing in text mode.
    const std::optional<TSerialDeviceRecords> devices = ListSerialDevices();
    nlohmann::json result;
    result["command"] = "ports";
    result["ok"] = devices.has_value();
    if (!devices) {
        const QString message = RdStrEx(LngSection_Connectoins(), QStringLiteral("SerialListUnavailable"),
                                        QStringLiteral("The list of serial devices is not available."));
        result["message"] = message.toStdString();
        // With --json the failure goes to the output stream as a document; otherwise the message
        // alone goes to the error stream.
        PrintLine(json ? out : err, json ? QString::fromStdString(result.dump()) : message);
        return 1;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const TSerialDeviceRecord &d : *devices) {
        // Every device is added to the JSON list, also in text mode, where the list is built but
        // never printed.
        list.push_back({{"com", d.Com},
                        {"device", d.Device.toStdString()},
                        {"by_id", d.ById.toStdString()},
                        {"vendor", d.Vendor.toStdString()},
                        {"model", d.Model.toStdString()},
                        {"serial", d.Serial.toStdString()},
                        {"driver", d.Driver.toStdString()},
                        {"usb", d.Usb.toStdString()},
                        {"group", d.Group.toStdString()},
                        {"may_open", d.MayOpen},
                        {"permission_hint", d.PermissionHint.toStdString()}});
        if (json)
            continue;
        const auto field = [](const QString &name, const QString &value) {
            // Empty values are left out of the line; a device with no COM number (Com 0 or less)
            // is shown as "-".
            return value.isEmpty() ? QString() : QStringLiteral("  ") + name + QStringLiteral(": ") + value;
        };
        PrintLine(out,
                  (d.Com > 0 ? PortNameOf(d.Com) : QStringLiteral("-")) + u'\t' + d.Device +
                      field(QStringLiteral("vendor"), d.Vendor) + field(QStringLiteral("model"), d.Model) +
                      field(QStringLiteral("serial"), d.Serial) + field(QStringLiteral("driver"), d.Driver) +
                      field(QStringLiteral("group"), d.Group) + field(QStringLiteral("usb"), d.Usb) +
                      QStringLiteral("  may open: ") +
                      (d.MayOpen ? QStringLiteral("yes") : QStringLiteral("no")));
        if (!d.ById.isEmpty())
            PrintLine(out, QStringLiteral("\tby-id: ") + d.ById);
        if (!d.PermissionHint.isEmpty())
            PrintLine(out, QStringLiteral("\t") + d.PermissionHint);
    }
    result["ports"] = list;
    if (json)
        PrintLine(out, QString::fromStdString(result.dump()));
    return 0;
}

// "info": what the firmware file holds and whether it is sound; exit 0 for a sound GBL image.
int PrintImageInfo(const TCliOptions &o, FILE *out)
{
    nlohmann::json result;
    result["command"] = "info";
    // The raw bytes from the command line are preferred, so a file name that is no valid UTF-8
    // still opens; shown is used only for display.
    const QByteArray name = o.FileBytes.isEmpty() ? QFile::encodeName(o.File) : o.FileBytes;
    const QString shown = QString::fromLocal8Bit(name);
    result["file"] = shown.toStdString();
    TFirmwareImage image;
    const QString problem = ReadFirmwareImage(name, image);
    // A file that cannot be read ends with the usage status, like a file that is no sound image.
    if (!problem.isEmpty()) {
        result["ok"] = false;
        result["error"] = FailureCode(TFailureKind::ImageRejected).toStdString();
        result["message"] = problem.toStdString();
        PrintLine(out, o.Json ? QString::fromStdString(result.dump()) : problem);
        return CliExitUsage;
    }
    const TGblImage g = CheckGblImage(image.Data);
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(image.Data, QCryptographicHash::Sha256).toHex());
    const QString fault = GblFaultText(g, shown);
    QStringList lines;
    lines << QStringLiteral("File: ") + shown;
    lines << QStringLiteral("Size: %1 bytes").arg(GroupedNumber(g.Size));
    lines << QStringLiteral("SHA-256: ") + sha;
    result["size"] = g.Size;
    result["sha256"] = sha.toStdString();
    result["gbl"] = g.IsGbl();
    // The header fields appear only when the header was read; a GBL file whose header was not read
    // still lists its tags and CRC without them.
    if (!g.IsGbl()) {
        lines << QStringLiteral("Type: not a GBL container");
    } else if (g.HeaderRead) {
        lines << QStringLiteral("Type: GBL, format %1, %2")
                     .arg(GblHex32(g.FormatVersion), GblImageTypeText(g.ImageType));
        result["format_version"] = g.FormatVersion;
        result["image_type"] = g.ImageType;
        result["encrypted"] = g.Encrypted();
        result["signed"] = g.Signed();
    }
    if (g.HasApplication) {
        lines << QStringLiteral("Application: type %1, version %2 (%3), capabilities %4, product ID %5")
                     .arg(GblHex32(g.ApplicationType), GblHex32(g.ApplicationVersion),
                          GblVersionDots(g.ApplicationVersion), GblHex32(g.Capabilities),
                          QString::fromLatin1(g.ProductId.toHex()));
        result["application"] = {{"type", g.ApplicationType},
                                 {"version", g.ApplicationVersion},
                                 {"version_text", GblVersionDots(g.ApplicationVersion).toStdString()},
                                 {"capabilities", g.Capabilities},
                                 {"product_id", g.ProductId.toHex().toStdString()}};
    }
    nlohmann::json tags = nlohmann::json::array();
    if (g.IsGbl())
        lines << QStringLiteral("Tags:");
    for (std::size_t i = 0; i < g.Tags.size(); ++i) {
        const TGblTag &t = g.Tags[i];
        // Columns: the 1-based index right-aligned in 3; the id and name left-aligned in 10 and 18
        // (negative width pads on the right); offset and length right-aligned in 9.
        lines << QStringLiteral("  %1  %2 %3  at %4  length %5")
                     .arg(i + 1, 3)
                     .arg(GblHex32(t.Id), -10)
                     .arg(GblTagName(t.Id), -18)
                     .arg(t.Offset, 9)
                     .arg(t.Length, 9);
        tags.push_back({{"id", t.Id},
                        {"name", GblTagName(t.Id).toStdString()},
                        {"offset", t.Offset},
                        {"length", t.Length}});
    }
    result["tags"] = tags;
    // The CRC block appears only when the CRC was read; its ok compares the stored and computed
    // values.
    if (g.CrcRead) {
        result["crc"] = {
            {"stored", g.StoredCrc}, {"computed", g.ComputedCrc}, {"ok", g.StoredCrc == g.ComputedCrc}};
        lines << (g.StoredCrc == g.ComputedCrc
                      ? QStringLiteral("Checksum: correct (%1)").arg(GblHex32(g.StoredCrc))
                      : QStringLiteral("Checksum: wrong (%1, the bytes give %2)")
                            .arg(GblHex32(g.StoredCrc), GblHex32(g.ComputedCrc)));
    }
    result["ok"] = g.Sound();
    // null for a sound image; otherwise the ImageDamaged code for a GBL container and the
    // ImageNotGbl code for any other file.
    result["error"] =
        g.Sound()
            ? nlohmann::json()
            : nlohmann::json(FailureCode(g.IsGbl() ? TFailureKind::ImageDamaged : TFailureKind::ImageNotGbl)
                                 .toStdString());
    // The last line: the summary of a sound image, or the fault.
    const QString last = g.Sound() ? GblSummary(g) : fault;
    result["message"] = last.toStdString();
    if (o.Json) {
        PrintLine(out, QString::fromStdString(result.dump()));
    } else {
        lines << last;
        PrintLine(out, lines.join(QLatin1Char('\n')));
    }
    return g.Sound() ? CliExitDone : CliExitUsage;
}

// "db init": the schema file run by the tables' owner.
int InitLineDatabase(const TCliOptions &o, FILE *out, FILE *err)
{
    TLineDbAddress address;
    // The result of parsing is not checked here, because ParseCliArguments has already refused a
    // URL that fails to parse.
    ParseLineDbUrl(o.Db, address); // checked with the arguments
    QString problem;
    {
        TLineDatabase database(address);
        problem = database.Initialise();
    }
    const QString message = problem.isEmpty() ? QStringLiteral("The line database at %1 has schema version %2.")
                                                    .arg(address.Shown())
                                                    .arg(LineDatabaseSchemaVersion)
                                              : problem;
    if (o.Json)
        PrintLine(out, QString::fromStdString(nlohmann::json{{"ok", problem.isEmpty()},
                                                             {"error", problem.isEmpty() ? nlohmann::json()
                                                                                         : nlohmann::json("line-database")},
                                                             {"message", message.toStdString()},
                                                             {"schema_version", LineDatabaseSchemaVersion}}
                                                  .dump()));
    else
        PrintLine(problem.isEmpty() ? out : err, message);
    return problem.isEmpty() ? CliExitDone : CliExitFailed;
}

int RunOperation(const TCliOptions &o, FILE *out, FILE *err)
{
    const TCommandProc command = OperationOf(o.Command);
    // Reached for station, history, report or any other command that has no entry in Operations.
    if (!command) {
        PrintLine(err, QStringLiteral("flashwright-cli: %1 is no operation on a sensor").arg(o.Command));
        return CliExitUsage;
    }
    // The client wait starts at CliClientWaitMs, and then --timing, already validated by
    // CheckValues, is parsed on top of it.
    TUpdaterTiming timing;
    timing.ClientWaitMs = CliClientWaitMs;
    timing.Parse(o.Timing);
    TCliRun run{o, out, err, {}, {}};
    run.Result["command"] = o.Command.toStdString();
    TCliView &view = run.View;
    view.Err = err;
    view.Echo = o.Debug;
    view.Port = o.Port;
    view.File = o.File;
    view.FileBytes = o.FileBytes;
    // The line database is reached and a number from the counter file or the database reserved
    // before the sensor is touched.
    TLineBooks books(o);
    QString serialToWrite = o.SerialToWrite;
    // Reports a failure that happens before the sensor is touched: ok false, not cancelled, the
    // given code and message, and exit CliExitFailed.
    const auto refuse = [&](const char *code, const QString &problem) {
        run.Result["ok"] = false;
        run.Result["cancelled"] = false;
        run.Result["error"] = code;
        run.Result["message"] = problem.toStdString();
        PrintLine(o.Json ? out : err, o.Json ? QString::fromStdString(run.Result.dump()) : problem);
        return CliExitFailed;
    };
    QStringList openNotes;
    // Notes are printed even when opening fails, before the refusal.
    const QString openProblem = books.Open(openNotes);
    for (const QString &note : openNotes)
        PrintLine(err, QStringLiteral("flashwright-cli: ") + note);
    if (!openProblem.isEmpty())
        return refuse("line-database", openProblem);
    // A number is reserved only when the serial step will run and its source is the counter file
    // or the database; otherwise the checked --serial is used. One number is asked for because
    // this run serves a single port.
    if (o.WriteSerial && (!o.SerialCounter.isEmpty() || !o.Db.isEmpty())) {
        QStringList numbers, notes;
        const QString problem = books.Reserve(1, numbers, notes);
        for (const QString &note : notes)
            PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + note);
        if (!problem.isEmpty())
            return refuse("no-serial-number", problem);
        serialToWrite = numbers.value(0);
    }
    view.SerialNr = serialToWrite;
    view.UserIdWrite = o.IdToWrite;
    // The serial panel is on for --write-serial and for the two commands whose names contain
    // serial, read-serial and write-serial.
    view.PanelSN = o.WriteSerial || o.Command.contains(QLatin1String("serial"));
    view.WriteSerial = o.WriteSerial;

    // A device path gets its number now, so that the user sees which one.
    int portNumber = PortNumberFromText(o.Port);
    // Only a device path (text with a slash) that received an ad-hoc number between AdHocPortFirst
    // and AdHocPortLast is announced.
    if (o.Port.contains(QLatin1Char('/')) && portNumber >= AdHocPortFirst && portNumber <= AdHocPortLast)
        PrintLine(err, QStringLiteral("%1 is %2 in this run").arg(o.Port.trimmed(), PortNameOf(portNumber)));
    if (!serialToWrite.isEmpty())
        PrintLine(err, QStringLiteral("Serial number to write: %1").arg(serialToWrite));

    // With no number, the port text is used as given and no device path is looked up.
    const QString portName = portNumber > 0 ? PortNameOf(portNumber) : o.Port;
    const QString device = portNumber > 0 ? CurrentPortMap().DevicePath(portNumber) : QString();
    run.Result["port"] = portName.toStdString();
    run.Result["device"] = device.toStdString();
    // The progress line is the process box's view only while the operation runs; it is detached
    // right after the scope below.
    TProgressLine progress(err, QFileInfo(o.File).size(), portName, device, timing.OpenAttempts, o.Worker);
    SetProcessBoxView(&progress);
    TOperationOutcome outcome;
    int signal = 0;
    bool parentEnded = false;
    QElapsedTimer clock;
    clock.start();
    QString imageSha256, imageVersion, imageType;
    {
        // The catcher lives only for this scope, so the previous handlers return before anything
        // is printed. The image facts are copied out because main ends with the scope.
        TSignalCancel byUser;
        // A worker of a line run ends with its parent (one started by hand has none named).
        const int parent = o.Worker ? qEnvironmentVariableIntValue(WorkerParentVariable) : 0;
        if (parent > 0) {
            const QString problem = TerminateWithParent(parent);
            if (!problem.isEmpty())
                PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + problem);
        }
        TUpdaterOperations main(view, timing);
        // The updater's reports go through main's report procedure while it runs.
        SetDisplayErrorProc(main.ReportProc());
        main.SetDebugMode(o.Debug);
        outcome = command(main, run);
        signal = byUser.Signal();
        // Checked after the operation has ended: a parent that ended meanwhile changes the message
        // and the number's use below.
        parentEnded = parent > 0 && ParentEnded(parent);
        imageSha256 = main.ImageSha256();
        imageVersion = main.ImageVersion();
        imageType = main.ImageType();
    }
    SetProcessBoxView(nullptr);

    // A failure while a signal was caught counts as a cancel with the Aborted text, whatever kind
    // the operation reported.
    if (signal != 0 && !outcome.Success && outcome.Kind != TFailureKind::Cancelled) {
        outcome.Kind = TFailureKind::Cancelled;
        outcome.Cause = RdStr(QStringLiteral("Aborted"));
    }
    // The number given to a worker whose station ended stays reserved under the station's gone
    // process: the next run counts it unknown, and so does this sensor's record.
    const bool numberGiven = o.WriteSerial && !serialToWrite.isEmpty();
    // A use is tracked only when a number was actually handed to the serial step.
    TSerialUse serialUse = numberGiven ? GivenValueUse(outcome) : TSerialUse::None;
    // On success, the view's status text is shown when the operation set one, else Done.
    QString message =
        outcome.Success ? (!view.StatusText.isEmpty() ? view.StatusText : RdStr(QStringLiteral("Done")))
                        : outcome.Cause;
    if (parentEnded && !outcome.Success)
        message += QStringLiteral(" (the station ended while this sensor was being updated)");
    // This overwrites the serial_used that RunUpdate or RunWriteSerial set earlier.
    if (parentEnded && serialUse == TSerialUse::NotUsed) {
        serialUse = TSerialUse::Unknown;
        run.Result["serial_used"] = SerialUseText(serialUse).toStdString();
    }
    run.Result["ok"] = outcome.Success;
    run.Result["cancelled"] = outcome.Kind == TFailureKind::Cancelled;
    run.Result["error"] =
        outcome.Success ? nlohmann::json() : nlohmann::json(FailureCode(outcome.Kind).toStdString());
    run.Result["message"] = message.toStdString();

    // Only update writes a production record and settles the number with the books.
    if (o.Command == QLatin1String("update")) {
        TProductionRecord record;
        record.Time = QDateTime::currentDateTimeUtc();
        record.Host = StationHostName();
        record.Port = portName;
        record.Device = device;
        record.ById = device.isEmpty() ? QString() : ByIdLinkOf(device, {});
        record.Image = QFileInfo(o.File).fileName();
        record.ImageSha256 = imageSha256;
        record.Outcome =
            outcome.Success ? QString::fromLatin1(ProductionOutcomeOk) : FailureCode(outcome.Kind);
        record.Message = message;
        record.SerialGiven = o.WriteSerial ? serialToWrite : QString();
        record.SerialUse = serialUse;
        if (o.WriteSerial) {
            record.SerialRead = outcome.ReadBack;
            record.IdRead = outcome.IdBefore;
        }
        record.Seconds = clock.elapsed() / 1000.0;
        record.Station = o.Station.isEmpty() ? record.Host : o.Station;
        record.Operator = LoginName();
        // Derived from the same clock, so Started plus Seconds comes to about Time.
        record.Started = record.Time.addMSecs(-clock.elapsed());
        record.SerialBefore = outcome.SerialBefore;
        record.FirmwareUpdated = outcome.FirmwareUpdated ? 1 : 0;
        record.ImageVersion = imageVersion;
        record.ImageType = imageType;
        // The sensor's line is on the disk before the run reports success; a line that cannot be
        // written fails the run.
        const QString problem = o.Log.isEmpty() ? QString() : AppendProductionRecord(o.Log, record);
        // A log that could not be written turns the run into a failure with kind None. The exit
        // status is then CliExitFailed, even after a good update with error log-not-written.
        if (!problem.isEmpty()) {
            run.Result["ok"] = false;
            run.Result["error"] = "log-not-written";
            run.Result["message"] = (message + QStringLiteral("; ") + problem).toStdString();
            outcome.Success = false;
            outcome.Kind = TFailureKind::None;
        }
        // Settle runs whether or not the log line was written, and only a warning comes back.
        if (const QString warning =
                books.Settle(o.WriteSerial ? serialToWrite : QString(), serialUse, record);
            !warning.isEmpty())
            PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + warning);
    }
    if (o.Json) {
        PrintLine(out, QString::fromStdString(run.Result.dump()));
    } else {
        // Values read and causes may quote the sensor: its text is shown inert.
        const auto text = [&run](const char *field) {
            // Each field named here must hold a string.
            return InertText(QString::fromStdString(run.Result[field].get<std::string>()));
        };
        if (run.Result.contains("serial"))
            PrintLine(out, QStringLiteral("Serial: ") + text(run.Result["serial"].is_null() ? "serial_raw" : "serial"));
        if (run.Result.contains("id"))
            PrintLine(out, QStringLiteral("Identification: ") + text("id"));
        // The last line names the outcome, or the cause of the failure.
        PrintLine(out, text("message"));
    }
    if (outcome.Success)
        return CliExitDone;
    // A file that is no GBL container or a damaged one is a wrong argument: nothing was sent.
    if (outcome.Kind == TFailureKind::ImageNotGbl || outcome.Kind == TFailureKind::ImageDamaged)
        return CliExitUsage;
    // For example, SIGTERM gives CliExitTerminated and Ctrl+C gives CliExitInterrupted; a
    // Cancelled kind without a caught signal falls through to CliExitFailed.
    if (outcome.Kind == TFailureKind::Cancelled && signal != 0)
        return signal == SIGTERM ? CliExitTerminated : CliExitInterrupted;
    return CliExitFailed;
}

} // namespace flashwright
