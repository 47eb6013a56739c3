#include "app/line/line_run.h"

#include "app/sensor/device_texts.h"
#include "app/image/firmware_image.h"
#include "app/image/gbl_image.h"
#include "app/line/line_books.h"
#include "app/line/line_files.h"
#include "app/line/line_report.h"
#include "app/line/line_workers.h"
#include "app/sensor/operation_outcome.h"
#include "app/line/production_log.h"
#include "app/line/serial_counter.h"
#include "app/line/station_config.h"
#include "app/line/station_ports.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"
#include "comm/serial_device_list.h"
#include "services/interrupt_signals.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace kiv;

namespace flashwright {

QStringList ConsecutiveSerials(const QString &first, int count, QString &problem)
{
    const int counterDigits = SerialCounterLength;
    const QString yymm = first.left(first.size() - counterDigits);
    const int start = first.right(counterDigits).toInt();
    const int last = start + count - 1;
    if (last > 9999) {
        problem = QStringLiteral("the %1 numbers from %2 on pass %3 (the counter behind %4 ends at 9999)")
                      .arg(count)
                      .arg(first, yymm + QStringLiteral("9999"), yymm);
        return {};
    }
    QStringList numbers;
    for (int c = start; c <= last; ++c)
        numbers << yymm + QStringLiteral("%1").arg(c, counterDigits, 10, QLatin1Char('0'));
    return numbers;
}

namespace {

// Reads and checks the image as the single-port update does; the failure's result when it is
// refused (nothing is touched then).
bool CheckLineImage(const TLineOptions &o, TLineImage &facts, QString &code, QString &message)
{
    const QByteArray name = o.FileBytes.isEmpty() ? QFile::encodeName(o.File) : o.FileBytes;
    TFirmwareImage image;
    message = ReadFirmwareImage(name, image);
    if (!message.isEmpty()) {
        code = FailureCode(TFailureKind::ImageRejected);
        return false;
    }
    const TGblImage g = CheckGblImage(image.Data);
    if (!g.Sound() && (g.IsGbl() || !o.AnyImage)) {
        code = FailureCode(g.IsGbl() ? TFailureKind::ImageDamaged : TFailureKind::ImageNotGbl);
        message = GblFaultText(g, image.DisplayName);
        return false;
    }
    facts.Name = image.DisplayName;
    facts.Version = g.HasApplication ? GblVersionDots(g.ApplicationVersion) : QString();
    facts.Type = g.IsGbl() ? GblImageTypeText(g.ImageType) : QString();
    facts.Sha256 =
        QString::fromLatin1(QCryptographicHash::hash(image.Data, QCryptographicHash::Sha256).toHex());
    return true;
}

// The end of a finished worker's number and its record in the books (counter file, database).
void Settle(TLineBooks &books, const TLineResult &r, const TLineImage &image, TLineProgress &progress,
            const QString &station)
{
    const TProductionRecord record = RecordOf(r, image, station);
    const QString warning = books.Settle(r.Job.SerialGiven, r.SerialUse, record);
    if (!warning.isEmpty())
        progress.Above(QStringLiteral("flashwright-cli: warning: ") + warning);
}

// A run refused before any port was touched: one JSON document with --json, else the cause.
void PrintRefusal(const TLineOptions &o, FILE *out, FILE *err, const QString &code, const QString &message)
{
    if (o.Json)
        PrintLine(out, QString::fromStdString(nlohmann::json{{"ok", false},
                                                             {"error", code.toStdString()},
                                                             {"message", message.toStdString()},
                                                             {"ports", nlohmann::json::array()}}
                                                  .dump()));
    else
        PrintLine(err, QStringLiteral("flashwright-cli: ") + message);
}

// Reaches the line database before anything is touched; false (and says why) when it cannot.
bool BooksOpen(TLineBooks &books, const TLineOptions &o, FILE *out, FILE *err)
{
    QStringList notes;
    const QString problem = books.Open(notes);
    for (const QString &note : notes)
        PrintLine(err, QStringLiteral("flashwright-cli: ") + note);
    if (problem.isEmpty())
        return true;
    PrintRefusal(o, out, err, QStringLiteral("line-database"), problem);
    return false;
}

int SignalStatus(int sig) { return sig == SIGTERM ? CliExitTerminated : CliExitInterrupted; }

// The port of a --port text as this process names it, with its device.
TLineJob JobOf(const QString &text)
{
    TLineJob job;
    job.Number = PortNumberFromText(text);
    job.Port = PortNameOf(job.Number);
    job.Device = CurrentPortMap().DevicePath(job.Number);
    return job;
}

// Refuses the image before anything is touched; prints the refusal as the run's result.
bool ImageAccepted(const TLineOptions &o, FILE *out, FILE *err, TLineImage &image)
{
    QString code, message;
    if (CheckLineImage(o, image, code, message))
        return true;
    PrintRefusal(o, out, err, code, message);
    return false;
}

} // namespace

int RunLineUpdate(const TLineOptions &o, FILE *out, FILE *err)
{
    TLineImage image;
    if (!ImageAccepted(o, out, err, image))
        return CliExitUsage;
    QList<TLineJob> jobs;
    for (const QString &p : o.Ports)
        jobs << JobOf(p);
    TLineBooks books(o);
    if (!BooksOpen(books, o, out, err))
        return CliExitFailed;
    if (o.WriteSerial) {
        QStringList numbers, notes;
        const QString problem = books.Reserve(int(jobs.size()), numbers, notes);
        for (const QString &note : notes)
            PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + note);
        if (!problem.isEmpty()) {
            PrintRefusal(o, out, err, QStringLiteral("no-serial-number"), problem);
            return CliExitFailed;
        }
        for (qsizetype i = 0; i < jobs.size(); ++i)
            jobs[i].SerialGiven = numbers[i];
    }

    TLineProgress progress(err);
    TInterruptSignals caught; // the line's timer forwards a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    QList<TLineResult> results;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        results << r;
        if (workers.Running() == 0)
            loop.quit();
    };
    for (const TLineJob &job : jobs)
        workers.Start(job);
    QTimer poll;
    int forwarded = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (caught.Caught() != 0 && forwarded != caught.Caught()) {
            forwarded = caught.Caught();
            workers.Signal(forwarded);
        }
    });
    poll.start(20);
    if (workers.Running() > 0)
        loop.exec();
    progress.Clear();

    // The results in the order of the ports given.
    QList<TLineResult> ordered;
    for (const TLineJob &job : jobs)
        for (const TLineResult &r : results)
            if (r.Job.Port == job.Port)
                ordered << r;
    if (o.Json)
        PrintLine(out, QString::fromStdString(LineDocument(ordered).dump()));
    else
        PrintTable(out, ordered);
    // The status says what the results say: a signal that came once every port had finished
    // cancelled nothing.
    bool failed = false, cancelled = false;
    for (const TLineResult &r : ordered) {
        failed = failed || !r.Ok;
        cancelled = cancelled || r.Cancelled;
    }
    if (cancelled && caught.Caught() != 0)
        return SignalStatus(caught.Caught());
    return failed ? CliExitFailed : CliExitDone;
}

namespace {

// The serial ports present now, by number, with their devices: the system's serial devices and
// the mapped ports whose device exists.
QMap<int, QString> PresentPorts()
{
    QMap<int, QString> ports;
    const std::optional<TSerialDeviceRecords> devices = ListSerialDevices();
    if (devices)
        for (const TSerialDeviceRecord &d : *devices) {
            const int number = d.Com > 0 ? d.Com : AdHocPortNumber(d.Device);
            if (number > 0)
                ports.insert(number, d.Device);
        }
    const TPortMap map = CurrentPortMap();
    for (auto it = map.Extras().cbegin(); it != map.Extras().cend(); ++it)
        if (SerialDeviceExists(it.value()))
            ports.insert(it.key(), it.value());
    return ports;
}

} // namespace

int RunStation(const TLineOptions &o, FILE *out, FILE *err)
{
    PrintLine(err, StationConfigLine(o.Config));
    TLineImage image;
    if (!ImageAccepted(o, out, err, image))
        return CliExitUsage;
    TLineBooks books(o);
    if (!BooksOpen(books, o, out, err))
        return CliExitFailed;
    TLineProgress progress(err);
    TInterruptSignals caught; // the line's timer forwards a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    QList<TLineResult> results;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    bool ending = false;
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        results << r;
        if (o.Json)
            progress.Above(QString::fromStdString(r.Json.dump()), out);
        else
            progress.Above(StationLine(r), out);
        progress.Bell(r.Ok ? 1 : 3);
        if (ending && workers.Running() == 0)
            loop.quit();
    };

    // A port counts as arrived when a scan finds it and the one before did not. A port that
    // arrives while its last worker still runs waits until that worker ended.
    // A port that is no adapter of this station is named once and never touched.
    TStationPorts ports(o.Allow);
    progress.Above(ports.StartLine());
    QMap<int, QString> known = PresentPorts();
    if (o.IncludePresent)
        known.clear();
    else if (!known.isEmpty()) {
        QStringList names;
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            QString note;
            if (ports.Takes(it.key(), it.value(), note))
                names << PortNameOf(it.key());
            else if (!note.isEmpty())
                progress.Above(note);
        }
        if (!names.isEmpty())
            progress.Above(QStringLiteral("Present now and left alone: ") + names.join(QStringLiteral(", ")));
    }
    QList<int> waiting;
    const auto start = [&](int number, const QString &device) {
        QString note;
        if (!ports.Takes(number, device, note)) {
            if (!note.isEmpty())
                progress.Above(note);
            return;
        }
        TLineJob job;
        job.Number = number;
        job.Port = PortNameOf(number);
        job.Device = device;
        progress.Above(QStringLiteral("%1 (%2) arrived").arg(job.Port, device));
        if (o.WriteSerial) {
            QStringList numbers, notes;
            const QString problem = books.Reserve(1, numbers, notes);
            for (const QString &note : notes)
                progress.Above(QStringLiteral("flashwright-cli: warning: ") + note);
            if (!problem.isEmpty()) {
                // Not touched: without a number the sensor would leave the line unnumbered.
                TLineResult r;
                r.Job = job;
                r.Code = QStringLiteral("no-serial-number");
                r.Message = problem;
                r.Json = nlohmann::json{{"ok", false},
                                        {"error", r.Code.toStdString()},
                                        {"message", problem.toStdString()},
                                        {"port", job.Port.toStdString()},
                                        {"device", device.toStdString()}};
                if (!o.Log.isEmpty())
                    AppendLogLine(o, image, r);
                workers.Finished(r);
                return;
            }
            job.SerialGiven = numbers.value(0);
        }
        workers.Start(job);
    };
    // A scan that waits for the line database serves events meanwhile: the next scan waits for it.
    bool scanning = false;
    const auto scan = [&] {
        if (ending || scanning)
            return;
        scanning = true;
        const auto done = qScopeGuard([&] { scanning = false; });
        const QMap<int, QString> now = PresentPorts();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!known.contains(it.key())) {
                if (workers.RunningOn(it.key()))
                    waiting << it.key();
                else
                    start(it.key(), it.value());
            }
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            if (!now.contains(it.key()))
                progress.Above(QStringLiteral("%1 (%2) left").arg(PortNameOf(it.key()), it.value()));
        for (qsizetype i = 0; i < waiting.size();) {
            if (!workers.RunningOn(waiting[i]) && now.contains(waiting[i])) {
                start(waiting[i], now.value(waiting[i]));
                waiting.removeAt(i);
            } else {
                ++i;
            }
        }
        known = now;
    };
    TSerialHotplugWatcher watcher;
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortArrived, scan);
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortRemoved, scan);
    QTimer rescan;
    QObject::connect(&rescan, &QTimer::timeout, scan);
    rescan.start(StationScanIntervalMs);
    QTimer poll;
    int forwarded = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (caught.Caught() == 0 || forwarded == caught.Caught())
            return;
        forwarded = caught.Caught();
        ending = true;
        workers.Signal(forwarded);
        if (workers.Running() == 0)
            loop.quit();
    });
    poll.start(20);
    progress.Above(QStringLiteral("Station: waiting for sensors on %1 (Ctrl+C ends)").arg(image.Name));
    QTimer::singleShot(0, scan);
    loop.exec();
    progress.Clear();
    if (!results.isEmpty())
        PrintTable(o.Json ? err : out, results);
    return SignalStatus(caught.Caught());
}

} // namespace flashwright
