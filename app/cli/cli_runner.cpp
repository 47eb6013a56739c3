#include "app/cli/cli_runner.h"

#include "app/sensor/app_startup.h"
#include "app/cli/cli_script.h"
#include "app/sensor/device_texts.h"
#include "app/image/gbl_image.h"
#include "app/line/line_books.h"
#include "app/line/line_database.h"
#include "app/line/line_database_schema.h"
#include "app/line/line_files.h"
#include "app/line/line_run.h"
#include "app/line/production_log.h"
#include "app/sensor/sensor_port.h"
#include "app/line/serial_counter.h"
#include "app/sensor/updater_operations.h"
#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "comm/serial_device_list.h"
#include "services/exceptions.h"
#include "services/interrupt_signals.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

using namespace kiv;

namespace flashwright {

namespace {

// The message log of the window is the terminal's error stream with --debug.
class TCliView : public TUpdaterModel {
public:
    FILE *Err = stderr;
    bool Echo = false;
    QByteArray FileBytes;
    void AppendMessageLog(const QString &line) override
    {
        TUpdaterModel::AppendMessageLog(line);
        if (Echo)
            std::fprintf(Err, "%s\n", line.toUtf8().constData());
    }
    QByteArray FileNameBytes() const override
    {
        return FileBytes.isEmpty() ? TUpdaterModel::FileNameBytes() : FileBytes;
    }
};

// The process box as one progress line: title, status, and during the upload percentage,
// bytes and rate. While the port is being opened, its retries show as attempts. Without a
// terminal each line is printed once, the percentage at every tenth reached.
class TProgressLine : public TProcessBoxView {
public:
    // everyPercent: every percentage gets a line (a worker's progress, read by its parent).
    TProgressLine(FILE *err, qint64 fileSize, QString portName, QString device, int openAttempts,
                  bool everyPercent)
            : FErr(err), FFileSize(fileSize), FTty(isatty(fileno(err))), FEvery(everyPercent),
              FPortName(std::move(portName)), FDevice(std::move(device)), FOpenAttempts(openAttempts)
    {}

    void ShowBox(bool, bool) override {}
    void HideBox() override { EndLine(); }
    void SetTitle(const QString &text) override
    {
        FTitle = text;
        FPercent = -1;
        FStatus.clear();
        // The opening names the port and its device.
        Line(Opening() ? FPortName + (FDevice.isEmpty() ? QString() : QStringLiteral(" (") + FDevice + u')')
                       : QString());
    }
    void SetStatus(const QString &text) override
    {
        // Percentages come through SetProgress; the port's retry notes through the attempts.
        if (text.isEmpty() || text == FStatus || text.endsWith(QLatin1Char('%')) || Opening())
            return;
        FStatus = text;
        Line(text);
    }
    void SetProgress(int value) override
    {
        if (value == FPercent)
            return;
        if (Opening()) {
            // The port's retry k of n reports k * 100 / n after it failed; the next one follows.
            const int failed = FOpenAttempts > 0 ? (value * FOpenAttempts + 99) / 100 : 0;
            FPercent = value;
            if (failed < FOpenAttempts)
                Line(QStringLiteral("Opening %1: attempt %2 of %3")
                         .arg(FPortName)
                         .arg(failed + 1)
                         .arg(FOpenAttempts));
            return;
        }
        if (FPercent < 0)
            FClock.start();
        const int previous = FPercent;
        FPercent = value;
        const qint64 bytes = FFileSize * value / 100;
        const double seconds = std::max<qint64>(FClock.elapsed(), 1) / 1000.0;
        const QString progress = QStringLiteral("%1% %2/%3 bytes %4 KiB/s")
                                     .arg(value)
                                     .arg(bytes)
                                     .arg(FFileSize)
                                     .arg(bytes / 1024.0 / seconds, 0, 'f', 1);
        if (FTty || FEvery || previous < 0 || value / 10 > previous / 10)
            Line(progress);
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}

private:
    bool Opening() const { return FTitle == RdStr(QStringLiteral("ConnectToDevice")); }
    void Line(const QString &progress)
    {
        const QString text = FTitle + (progress.isEmpty() ? QString() : QStringLiteral(": ") + progress);
        if (text == FLast)
            return;
        FLast = text;
        if (FTty) {
            std::fprintf(FErr, "\r\033[K%s", text.toUtf8().constData());
            FOpen = true;
        } else {
            std::fprintf(FErr, "%s\n", text.toUtf8().constData());
        }
        std::fflush(FErr);
    }
    void EndLine()
    {
        if (FOpen)
            std::fprintf(FErr, "\n");
        FOpen = false;
    }
    FILE *FErr;
    qint64 FFileSize;
    bool FTty;
    bool FEvery;
    QString FPortName;
    QString FDevice;
    int FOpenAttempts;
    bool FOpen = false;
    QString FTitle, FStatus, FLast;
    int FPercent = -1;
    QElapsedTimer FClock;
};

// Warnings meant for the user (report masks U and M: bad port entries, a language file left
// out) go to the error stream; every report goes on to the log-file hook that was in force.
// The previous hook is put back at the end.
class TWarningEcho {
public:
    explicit TWarningEcho(FILE *err) : FPrevious(ErrorProcLogFile())
    {
        SetErrorProcLogFile([err, previous = FPrevious](const TErrorInfo &i) {
            if (i.ERROR_Class == ercl_Warning && (i.ErrorMask & ermask::M) == ermask::M && i.sMsg)
                std::fprintf(
                    err, "flashwright-cli: warning: %s\n",
                    (i.sMsg->isEmpty() && i.sCategory ? *i.sCategory : *i.sMsg).toUtf8().constData());
            if (previous)
                previous(i);
        });
    }
    ~TWarningEcho() { SetErrorProcLogFile(FPrevious); }
    TWarningEcho(const TWarningEcho &) = delete;
    TWarningEcho &operator=(const TWarningEcho &) = delete;

private:
    TErrorReportProc FPrevious;
};

// SIGINT and SIGTERM during a run: the catcher only notes the signal; a timer of the main
// thread (served while the operation pumps messages) turns it into a cancel. The previous
// handlers are put back at the end.
class TSignalCancel {
public:
    TSignalCancel()
    {
        if (QCoreApplication::instance()) {
            FTimer.setInterval(PollMs);
            QObject::connect(&FTimer, &QTimer::timeout, [this] {
                if (FCaught.Caught() != 0 && !opAbort_IsAborted())
                    opAbort_SetAborted();
            });
            FTimer.start();
        }
    }
    TSignalCancel(const TSignalCancel &) = delete;
    TSignalCancel &operator=(const TSignalCancel &) = delete;
    int Signal() const { return FCaught.Caught(); }

private:
    static constexpr int PollMs = 20;
    TInterruptSignals FCaught;
    QTimer FTimer;
};

// One run of an operation command.
struct TCliRun {
    const TCliOptions &O;
    FILE *Out;
    FILE *Err;
    TCliView View;
    nlohmann::json Result;
};

using TCommandProc = TOperationOutcome (*)(TUpdaterOperations &main, TCliRun &run);

// "serial": the number read back, or null when the answer is none (then "serial_raw" holds it).
void PutSerial(nlohmann::json &result, const QString &readBack)
{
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
    main.SetNonGblImage(run.O.AnyImage ? TNonGblImage::Send : TNonGblImage::Refuse);
    const TOperationOutcome o = main.Update();
    run.Result["firmware_updated"] = o.FirmwareUpdated;
    if (!main.ImageFacts().isEmpty())
        run.Result["image"] = main.ImageFacts().toStdString();
    if (run.O.WriteSerial) {
        run.Result["serial_written"] = o.Written.toStdString();
        PutSerial(run.Result, o.ReadBack);
        run.Result["serial_step"] = !o.FirmwareUpdated || !o.SerialStepRun ? "not-run"
                                    : o.Success                            ? "done"
                                                                           : "failed";
        run.Result["serial_used"] = SerialUseText(GivenValueUse(o)).toStdString();
        run.Result["serial_before"] = o.SerialBefore.toStdString();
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

// The operation commands; "ports" runs without the updater's window model.
struct TCommandDef {
    const char *Name;
    TCommandProc Run;
    bool NeedsPort;
};
const TCommandDef Commands[] = {
    {"update", RunUpdate, true},
    {"info", nullptr, false},
    {"read-serial", RunReadSerial, true},
    {"write-serial", RunWriteSerial, true},
    {"read-id", RunReadId, true},
    {"write-id", RunWriteId, true},
    {"ports", nullptr, false},
    {"station", nullptr, false},
    {"db", nullptr, false},
};

const TCommandDef *FindCommand(const QString &name)
{
    for (const TCommandDef &c : Commands)
        if (name == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

// The options: a switch sets a flag, a valued option a text.
struct TOptionDef {
    const char *Name;
    bool TCliOptions::*Flag;
    QString TCliOptions::*Text;
};
const TOptionDef Options[] = {
    {"--help", &TCliOptions::Help, nullptr},
    {"-h", &TCliOptions::Help, nullptr},
    {"--version", &TCliOptions::Version, nullptr},
    {"--json", &TCliOptions::Json, nullptr},
    {"--debug", &TCliOptions::Debug, nullptr},
    {"--write-serial", &TCliOptions::WriteSerial, nullptr},
    {"--any-image", &TCliOptions::AnyImage, nullptr},
    {"--include-present", &TCliOptions::IncludePresent, nullptr},
    {"--worker", &TCliOptions::Worker, nullptr},
    {"--log", nullptr, &TCliOptions::Log},
    {"--serial-counter", nullptr, &TCliOptions::SerialCounter},
    {"--db", nullptr, &TCliOptions::Db},
    {"--station", nullptr, &TCliOptions::Station},
    {"--port", nullptr, &TCliOptions::Port},
    {"--file", nullptr, &TCliOptions::File},
    {"--serial", nullptr, &TCliOptions::Serial},
    {"--id", nullptr, &TCliOptions::Id},
    {"--timing", nullptr, &TCliOptions::Timing},
    {"--lang", nullptr, &TCliOptions::Language},
};

// Checks the values of the command; fills SerialToWrite and IdToWrite.
QString CheckValues(TCliOptions &o)
{
    if (FindCommand(o.Command)->NeedsPort && o.Port.isEmpty())
        return QStringLiteral("--port is needed");
    // Exactly a port: "COM3,COM4" or "COM2x00" is refused, not read as COM34 or COM200.
    for (const QString &port : o.Ports)
        if (!IsStrictPortText(port))
            return QStringLiteral("--port: \"%1\" names no port (use COMn, n or a device path)").arg(port);
    const bool update = o.Command == QLatin1String("update");
    const bool station = o.Command == QLatin1String("station");
    if (station && !o.Ports.isEmpty())
        return QStringLiteral("station takes no --port: it updates every port that arrives");
    if (o.Ports.size() > 1 && !update)
        return QStringLiteral("--port is given more than once (only update takes several)");
    // Two workers on one port would fight over it: the same port twice is refused, also when
    // two names (a number and a device path) mean it.
    QMap<int, QString> seen;
    for (const QString &port : o.Ports) {
        const int number = PortNumberFromText(port);
        if (seen.contains(number))
            return seen[number] == port ? QStringLiteral("--port %1 is given twice").arg(port)
                                        : QStringLiteral("--port %1 and --port %2 name the same port (%3)")
                                              .arg(seen[number], port, PortNameOf(number));
        seen.insert(number, port);
    }
    if (o.Command == QLatin1String("db")) {
        if (o.Action != QLatin1String("init"))
            return o.Action.isEmpty() ? QStringLiteral("db needs an action: db init --db URL")
                                      : QStringLiteral("db knows no action %1 (only init)").arg(o.Action);
        if (o.Db.isEmpty())
            return QStringLiteral("db init needs --db URL");
        if (!o.Ports.isEmpty() || !o.File.isEmpty() || !o.Log.isEmpty() || !o.SerialCounter.isEmpty() ||
            o.WriteSerial)
            return QStringLiteral("db init takes only --db (and --json)");
    }
    if (!update && !station && o.Command != QLatin1String("db") &&
        (!o.Log.isEmpty() || !o.SerialCounter.isEmpty() || !o.Db.isEmpty()))
        return QStringLiteral("--log, --serial-counter and --db belong to update and station");
    if (!o.Db.isEmpty()) {
        TLineDbAddress address;
        if (const QString problem = ParseLineDbUrl(o.Db, address); !problem.isEmpty())
            return QStringLiteral("--db: ") + problem;
        if (!o.SerialCounter.isEmpty())
            return QStringLiteral(
                "--db and --serial-counter exclude each other (the database gives the numbers)");
        if (o.WriteSerial && !o.Serial.isEmpty())
            return QStringLiteral("--db and --serial exclude each other (the database gives the numbers)");
    }
    if (!o.Station.isEmpty() && !update && !station)
        return QStringLiteral("--station belongs to update and station");
    if (o.Station.size() > 64 || o.Station.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))))
        return QStringLiteral("--station: a name of at most 64 characters without control characters");
    if (o.IncludePresent && !station)
        return QStringLiteral("--include-present belongs to station");
    if (!o.SerialCounter.isEmpty() && !o.WriteSerial)
        return QStringLiteral("--serial-counter needs --write-serial");
    if (!o.SerialCounter.isEmpty() && !o.Serial.isEmpty())
        return QStringLiteral("--serial and --serial-counter exclude each other");
    if ((update || station) && o.File.isEmpty())
        return QStringLiteral("--file is needed");
    if (o.Command == QLatin1String("info") && o.File.isEmpty())
        return QStringLiteral("info needs the firmware file");
    if ((o.Command == QLatin1String("write-serial") || o.WriteSerial) && o.SerialCounter.isEmpty() &&
        o.Db.isEmpty()) {
        if (o.Serial.isEmpty())
            return QStringLiteral("--serial is needed");
        QString problem = CheckSerialArgument(o.Serial, QDate::currentDate().toString(QStringLiteral("yyMM")),
                                              o.SerialToWrite);
        if (!problem.isEmpty())
            return QStringLiteral("--serial: ") + problem;
        // Every port gets its number before the first one is touched.
        if (o.Ports.size() > 1 && ConsecutiveSerials(o.SerialToWrite, int(o.Ports.size()), problem).isEmpty())
            return QStringLiteral("--serial: ") + problem;
    }
    if (o.Command == QLatin1String("write-id")) {
        // Bytes that are no UTF-8 would reach the sensor as U+FFFD.
        if (!o.IdBytes.isEmpty() && QString::fromUtf8(o.IdBytes).toUtf8() != o.IdBytes)
            return QStringLiteral("--id: \"%1\" is no valid UTF-8").arg(o.Id);
        const QString problem = CheckIdentificationArgument(o.Id, o.IdToWrite);
        if (!problem.isEmpty())
            return QStringLiteral("--id: ") + problem;
    }
    if (!o.Timing.isEmpty() && !TUpdaterTiming().Parse(o.Timing))
        return QStringLiteral(
            "--timing: use step=MS,start=MS,retry=MS,attempts=N,openattempts=N,openpause=MS,cwait=MS,"
            "answer=MS");
    return QString();
}

// "ports": the serial devices with the fields of the device window; --json as fields.
int PrintSerialDevices(bool json, FILE *out, FILE *err)
{
    const std::optional<TSerialDeviceRecords> devices = ListSerialDevices();
    nlohmann::json result;
    result["command"] = "ports";
    result["ok"] = devices.has_value();
    if (!devices) {
        const QString message = RdStrEx(LngSection_Connectoins(), QStringLiteral("SerialListUnavailable"),
                                        QStringLiteral("The list of serial devices is not available."));
        result["message"] = message.toStdString();
        PrintLine(json ? out : err, json ? QString::fromStdString(result.dump()) : message);
        return 1;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const TSerialDeviceRecord &d : *devices) {
        list.push_back({{"com", d.Com},
                        {"device", d.Device.toStdString()},
                        {"by_id", d.ById.toStdString()},
                        {"vendor", d.Vendor.toStdString()},
                        {"model", d.Model.toStdString()},
                        {"serial", d.Serial.toStdString()},
                        {"driver", d.Driver.toStdString()},
                        {"group", d.Group.toStdString()},
                        {"may_open", d.MayOpen},
                        {"permission_hint", d.PermissionHint.toStdString()}});
        if (json)
            continue;
        const auto field = [](const QString &name, const QString &value) {
            return value.isEmpty() ? QString() : QStringLiteral("  ") + name + QStringLiteral(": ") + value;
        };
        PrintLine(out,
                  (d.Com > 0 ? PortNameOf(d.Com) : QStringLiteral("-")) + u'\t' + d.Device +
                      field(QStringLiteral("vendor"), d.Vendor) + field(QStringLiteral("model"), d.Model) +
                      field(QStringLiteral("serial"), d.Serial) + field(QStringLiteral("driver"), d.Driver) +
                      field(QStringLiteral("group"), d.Group) + QStringLiteral("  may open: ") +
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
    const QByteArray name = o.FileBytes.isEmpty() ? QFile::encodeName(o.File) : o.FileBytes;
    const QString shown = QString::fromLocal8Bit(name);
    result["file"] = shown.toStdString();
    TFirmwareImage image;
    const QString problem = ReadFirmwareImage(name, image);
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
    if (g.CrcRead) {
        result["crc"] = {
            {"stored", g.StoredCrc}, {"computed", g.ComputedCrc}, {"ok", g.StoredCrc == g.ComputedCrc}};
        lines << (g.StoredCrc == g.ComputedCrc
                      ? QStringLiteral("Checksum: correct (%1)").arg(GblHex32(g.StoredCrc))
                      : QStringLiteral("Checksum: wrong (%1, the bytes give %2)")
                            .arg(GblHex32(g.StoredCrc), GblHex32(g.ComputedCrc)));
    }
    result["ok"] = g.Sound();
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

} // namespace

QString CliUsage()
{
    return QStringLiteral(
        "Usage: flashwright-cli <command> [options]\n"
        "Commands:\n"
        "  update        upload the firmware file to the sensor (--port, --file); with several\n"
        "                --port, every port at once, each in a worker process of its own, with a\n"
        "                table (or one JSON document) at the end\n"
        "  station       update every serial port that arrives, once each, until Ctrl+C (--file;\n"
        "                ports present at the start are left alone unless --include-present)\n"
        "  info FILE     check a firmware file and show what it holds (type, application,\n"
        "                tags, checksum); exit status 0 for a sound GBL image, 2 otherwise\n"
        "  read-serial   read the sensor's serial number (--port)\n"
        "  write-serial  write a serial number and read it back (--port, --serial)\n"
        "  read-id       read the identification number (--port)\n"
        "  write-id      write an identification number and read it back (--port, --id)\n"
        "  ports         list the serial devices (COM number, device, by-id link, vendor, model,\n"
        "                serial, driver, group, whether this user may open it)\n"
        "  script FILE   run a script file ('script --help' lists its options)\n"
        "  db init       make or update the line database's schema (--db; as the role that owns\n"
        "                the tables: stations need no right to change the schema)\n"
        "Options:\n"
        "  --port COMn|DEVICE   the sensor's port (COM number or device path; a path without a\n"
        "                       number of its own gets one of COM9000-COM9999 for this run);\n"
        "                       update takes it more than once\n"
        "  --file FILE          the firmware image (*.gbl), read whole and checked as a GBL container\n"
        "                       (header, tags, end tag, CRC-32) before the sensor is touched\n"
        "  --any-image          update: send a file that is no GBL container as it is (a damaged\n"
        "                       container is refused all the same)\n"
        "  --serial NUMBER      serial number to write (1 to 8 digits; up to 4 digits are the\n"
        "                       counter behind the current YYMM); with update, written after the firmware\n"
        "  --write-serial       update: write --serial after the firmware and read it back (several\n"
        "                       ports or a station: consecutive numbers from --serial on)\n"
        "  --serial-counter FILE  update, station: take each number from the counter file that\n"
        "                       the line's stations share, instead of --serial\n"
        "  --log FILE           update, station: append one CSV line per sensor to the production log\n"
        "  --include-present    station: also update the ports present at its start\n"
        "  --station NAME       update, station: the station's name in the log and the line\n"
        "                       database's records (the host name unless given)\n"
        "  --db URL             update, station: the line database (postgresql://user@host:port/dbname;\n"
        "                       the password from ~/.pgpass, PGPASSFILE or PGPASSWORD): with\n"
        "                       --write-serial it gives the numbers, and it keeps a record per sensor\n"
        "  --id TEXT            identification to write (1 to 16 characters, no control\n"
        "                       characters, no double quote)\n"
        "  --lang NAME          language file to use (for example English or Deutsch)\n"
        "  --timing LIST        shorter device pauses for benches: step=MS,start=MS,retry=MS,attempts=N,\n"
        "                       openattempts=N,openpause=MS,cwait=MS (the wait for the bootloader to\n"
        "                       ask for the image, 60000 unless given; 0 waits until cancelled),\n"
        "                       answer=MS (the longest silence after a block, 500 unless given)\n"
        "  --json               print the result as JSON (fields ok, error, message, ...)\n"
        "  --debug              print every report line (the message log) on the error stream\n"
        "  --help               this text\n"
        "  --version            print the version\n"
        "Exit status: 0 done (with several ports: every one), 1 failed (also when the sensor holds\n"
        "something other than what was asked), 2 wrong arguments or a firmware file that is no GBL\n"
        "container or a damaged one, 130 cancelled with Ctrl+C, 143 ended by SIGTERM (a station\n"
        "ends only so).\n");
}

QString ParseCliArguments(const QStringList &args, TCliOptions &o, const QList<QByteArray> &rawArgs)
{
    const bool haveRaw = rawArgs.size() == args.size();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const TOptionDef *def = nullptr;
        for (const TOptionDef &d : Options)
            if (a == QLatin1String(d.Name))
                def = &d;
        if (def && def->Flag) {
            o.*(def->Flag) = true;
        } else if (def) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value").arg(a);
            o.*(def->Text) = args[++i];
            if (def->Text == &TCliOptions::Port)
                o.Ports << o.Port;
            if (def->Text == &TCliOptions::File && haveRaw)
                o.FileBytes = rawArgs[i];
            if (def->Text == &TCliOptions::Id && haveRaw)
                o.IdBytes = rawArgs[i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option %1").arg(a);
        } else if (o.Command.isEmpty()) {
            o.Command = a;
        } else if (o.Command == QLatin1String("info") && o.File.isEmpty()) {
            o.File = a;
            if (haveRaw)
                o.FileBytes = rawArgs[i];
        } else if (o.Command == QLatin1String("db") && o.Action.isEmpty()) {
            o.Action = a;
        } else {
            return QStringLiteral("unexpected argument %1").arg(a);
        }
    }
    if (o.Help || o.Version)
        return QString();
    if (!FindCommand(o.Command))
        return o.Command.isEmpty() ? QStringLiteral("no command given")
                                   : QStringLiteral("unknown command %1").arg(o.Command);
    return CheckValues(o);
}

namespace {

// Runs an operation command with the units started; returns the exit status.
int RunOperation(const TCliOptions &o, const TCommandDef &command, FILE *out, FILE *err)
{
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
    const auto refuse = [&](const char *code, const QString &problem) {
        run.Result["ok"] = false;
        run.Result["cancelled"] = false;
        run.Result["error"] = code;
        run.Result["message"] = problem.toStdString();
        PrintLine(o.Json ? out : err, o.Json ? QString::fromStdString(run.Result.dump()) : problem);
        return CliExitFailed;
    };
    QStringList openNotes;
    const QString openProblem = books.Open(openNotes);
    for (const QString &note : openNotes)
        PrintLine(err, QStringLiteral("flashwright-cli: ") + note);
    if (!openProblem.isEmpty())
        return refuse("line-database", openProblem);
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
    view.PanelSN = o.WriteSerial || o.Command.contains(QLatin1String("serial"));
    view.WriteSerial = o.WriteSerial;

    // A device path gets its number now, so that the user sees which one.
    int portNumber = PortNumberFromText(o.Port);
    if (o.Port.contains(QLatin1Char('/')) && portNumber >= AdHocPortFirst && portNumber <= AdHocPortLast)
        PrintLine(err, QStringLiteral("%1 is %2 in this run").arg(o.Port.trimmed(), PortNameOf(portNumber)));
    if (!serialToWrite.isEmpty())
        PrintLine(err, QStringLiteral("Serial number to write: %1").arg(serialToWrite));

    const QString portName = portNumber > 0 ? PortNameOf(portNumber) : o.Port;
    const QString device = portNumber > 0 ? CurrentPortMap().DevicePath(portNumber) : QString();
    run.Result["port"] = portName.toStdString();
    run.Result["device"] = device.toStdString();
    TProgressLine progress(err, QFileInfo(o.File).size(), portName, device, timing.OpenAttempts, o.Worker);
    SetProcessBoxView(&progress);
    TOperationOutcome outcome;
    int signal = 0;
    bool parentEnded = false;
    QElapsedTimer clock;
    clock.start();
    QString imageSha256, imageVersion, imageType;
    {
        TSignalCancel byUser;
        // A worker of a line run ends with its parent (one started by hand has none named).
        const int parent = o.Worker ? qEnvironmentVariableIntValue(WorkerParentVariable) : 0;
        if (parent > 0) {
            const QString problem = TerminateWithParent(parent);
            if (!problem.isEmpty())
                PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + problem);
        }
        TUpdaterOperations main(view, timing);
        SetDisplayErrorProc(main.ReportProc());
        main.SetDebugMode(o.Debug);
        outcome = command.Run(main, run);
        signal = byUser.Signal();
        parentEnded = parent > 0 && ParentEnded(parent);
        imageSha256 = main.ImageSha256();
        imageVersion = main.ImageVersion();
        imageType = main.ImageType();
    }
    SetProcessBoxView(nullptr);

    if (signal != 0 && !outcome.Success && outcome.Kind != TFailureKind::Cancelled) {
        outcome.Kind = TFailureKind::Cancelled;
        outcome.Cause = RdStr(QStringLiteral("Aborted"));
    }
    // The number given to a worker whose station ended stays reserved under the station's gone
    // process: the next run counts it unknown, and so does this sensor's record.
    const bool numberGiven = o.WriteSerial && !serialToWrite.isEmpty();
    TSerialUse serialUse = numberGiven ? GivenValueUse(outcome) : TSerialUse::None;
    QString message =
        outcome.Success ? (!view.StatusText.isEmpty() ? view.StatusText : RdStr(QStringLiteral("Done")))
                        : outcome.Cause;
    if (parentEnded && !outcome.Success)
        message += QStringLiteral(" (the station ended while this sensor was being updated)");
    if (parentEnded && serialUse == TSerialUse::NotUsed) {
        serialUse = TSerialUse::Unknown;
        run.Result["serial_used"] = SerialUseText(serialUse).toStdString();
    }
    run.Result["ok"] = outcome.Success;
    run.Result["cancelled"] = outcome.Kind == TFailureKind::Cancelled;
    run.Result["error"] =
        outcome.Success ? nlohmann::json() : nlohmann::json(FailureCode(outcome.Kind).toStdString());
    run.Result["message"] = message.toStdString();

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
        if (o.WriteSerial)
            record.SerialRead = outcome.ReadBack;
        record.Seconds = clock.elapsed() / 1000.0;
        record.Station = o.Station.isEmpty() ? record.Host : o.Station;
        record.Operator = LoginName();
        record.Started = record.Time.addMSecs(-clock.elapsed());
        record.SerialBefore = outcome.SerialBefore;
        record.FirmwareUpdated = outcome.FirmwareUpdated ? 1 : 0;
        record.ImageVersion = imageVersion;
        record.ImageType = imageType;
        // The sensor's line is on the disk before the run reports success; a line that cannot be
        // written fails the run.
        const QString problem = o.Log.isEmpty() ? QString() : AppendProductionRecord(o.Log, record);
        if (!problem.isEmpty()) {
            run.Result["ok"] = false;
            run.Result["error"] = "log-not-written";
            run.Result["message"] = (message + QStringLiteral("; ") + problem).toStdString();
            outcome.Success = false;
            outcome.Kind = TFailureKind::None;
        }
        if (const QString warning =
                books.Settle(o.WriteSerial ? serialToWrite : QString(), serialUse, record);
            !warning.isEmpty())
            PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + warning);
    }
    if (o.Json) {
        PrintLine(out, QString::fromStdString(run.Result.dump()));
    } else {
        if (run.Result.contains("serial"))
            PrintLine(out, QStringLiteral("Serial: ") +
                               QString::fromStdString(run.Result["serial"].is_null()
                                                          ? run.Result["serial_raw"].get<std::string>()
                                                          : run.Result["serial"].get<std::string>()));
        if (run.Result.contains("id"))
            PrintLine(out, QStringLiteral("Identification: ") +
                               QString::fromStdString(run.Result["id"].get<std::string>()));
        // The last line names the outcome, or the cause of the failure.
        PrintLine(out, QString::fromStdString(run.Result["message"].get<std::string>()));
    }
    if (outcome.Success)
        return CliExitDone;
    // A file that is no GBL container or a damaged one is a wrong argument: nothing was sent.
    if (outcome.Kind == TFailureKind::ImageNotGbl || outcome.Kind == TFailureKind::ImageDamaged)
        return CliExitUsage;
    if (outcome.Kind == TFailureKind::Cancelled && signal != 0)
        return signal == SIGTERM ? CliExitTerminated : CliExitInterrupted;
    return CliExitFailed;
}

} // namespace

int RunCli(const QStringList &args, FILE *out, FILE *err, const QList<QByteArray> &rawArgs)
{
    if (!args.isEmpty() && args.first() == QLatin1String("script"))
        return RunCliScript(args.mid(1), out, err);
    TCliOptions o;
    const QString problem = ParseCliArguments(args, o, rawArgs);
    if (o.Help) {
        std::fprintf(out, "%s", CliUsage().toUtf8().constData());
        return CliExitDone;
    }
    if (o.Version) {
        std::fprintf(out, "%s\n", ProgramVersionLine(QStringLiteral("flashwright-cli")).toUtf8().constData());
        return CliExitDone;
    }
    if (!problem.isEmpty()) {
        std::fprintf(err, "flashwright-cli: %s\n\n%s", problem.toUtf8().constData(),
                     CliUsage().toUtf8().constData());
        return CliExitUsage;
    }

    // The units' start and end reset the report hooks: the caller's log-file hook comes back.
    struct Stop {
        TErrorReportProc CallerLogFile = ErrorProcLogFile();
        ~Stop()
        {
            StopUnits();
            SetErrorProcLogFile(CallerLogFile);
        }
    } stop;
    StartUnits();
    TWarningEcho warnings(err);
    QString languageNote;
    LoadLanguage(o.Language, QString(), &languageNote);
    if (!languageNote.isEmpty())
        std::fprintf(err, "flashwright-cli: warning: %s\n", languageNote.toUtf8().constData());

    const TCommandDef &command = *FindCommand(o.Command);
    // A log that cannot be written would lose the record of a sensor already updated.
    // A counter file that is damaged or cannot be replaced would stop the line halfway.
    if (!o.Worker) {
        QString problem = o.Log.isEmpty() ? QString() : CheckProductionLog(o.Log);
        if (problem.isEmpty() && !o.SerialCounter.isEmpty())
            problem = CheckSerialCounterFile(o.SerialCounter);
        if (!problem.isEmpty()) {
            std::fprintf(err, "flashwright-cli: %s\n", problem.toUtf8().constData());
            return CliExitUsage;
        }
    }
    if (o.Command == QLatin1String("info"))
        return PrintImageInfo(o, out);
    if (o.Command == QLatin1String("db"))
        return InitLineDatabase(o, out, err);
    if (o.Command == QLatin1String("station"))
        return RunStation(o, out, err);
    if (o.Ports.size() > 1)
        return RunLineUpdate(o, out, err);
    if (!command.Run)
        return PrintSerialDevices(o.Json, out, err);
    return RunOperation(o, command, out, err);
}

} // namespace flashwright
