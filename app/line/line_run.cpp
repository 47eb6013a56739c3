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
#include "app/line/result_hook.h"
#include "app/line/serial_counter.h"
#include "app/line/station_config.h"
#include "app/line/station_ports.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "services/interrupt_signals.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <csignal>
#include <utility>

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

// The run's result hook; its failures are warnings above the progress.
TResultHooks HooksOf(const TLineOptions &o, TLineProgress &progress)
{
    return TResultHooks(o.OnResult, o.OnResultLimitMs, [&progress](const QString &failure) {
        progress.Above(QStringLiteral("flashwright-cli: warning: ") + failure);
    });
}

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
    TInterruptSignals caught; // the event loop is woken to forward a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    TResultHooks hooks = HooksOf(o, progress);
    QList<TLineResult> results;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        hooks.Run(r.Json);
        results << r;
        if (workers.Running() == 0)
            loop.quit();
    };
    for (const TLineJob &job : jobs)
        workers.Start(job);
    int forwarded = 0;
    caught.OnCaught(&loop, [&] {
        if (caught.Caught() != 0 && forwarded != caught.Caught()) {
            forwarded = caught.Caught();
            workers.Signal(forwarded);
        }
    });
    if (workers.Running() > 0)
        loop.exec();
    hooks.Wait();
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

// The system's serial ports present now, by number, with their devices (one listing; nothing
// opened, no user or group looked up).
QMap<int, QString> SystemPorts(const TPortMap &map)
{
    QMap<int, QString> ports;
    if (const std::optional<TSerialDeviceList> devices = EnumerateSerialDevices())
        for (const TSerialDeviceInfo &d : *devices) {
            const int n = map.PortNumber(d.DevNode);
            const int number = n > 0 ? n : AdHocPortNumber(d.DevNode);
            if (number > 0)
                ports.insert(number, d.DevNode);
        }
    return ports;
}

// The mapped ports (the port map's extra entries) whose device is there now: a stat and a sysfs
// read each.
QMap<int, QString> MappedPorts(const TPortMap &map)
{
    QMap<int, QString> ports;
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
    TInterruptSignals caught; // the event loop is woken to forward a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    TResultHooks hooks = HooksOf(o, progress);
    // A station runs all day: its table keeps the last results and counts the others.
    TLineTally tally;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    bool ending = false;
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        if (o.Json)
            progress.Above(QString::fromStdString(r.Json.dump()), out);
        else
            progress.Above(StationLine(r), out);
        progress.Bell(r.Ok ? 1 : 3);
        hooks.Run(r.Json);
        tally.Add(r);
        if (ending && workers.Running() == 0)
            loop.quit();
    };

    // The system's ports are listed once now and again only when the hot-plug watcher reports a
    // change; the mapped ports (pseudo-terminals, links that no device event announces) are
    // checked every StationScanIntervalMs. Without a device monitor every scan lists both.
    TSerialHotplugWatcher watcher;
    QMap<int, QString> system = SystemPorts(CurrentPortMap());
    const auto present = [&](bool listSystem) {
        const TPortMap map = CurrentPortMap();
        if (listSystem || !watcher.Active())
            system = SystemPorts(map);
        QMap<int, QString> ports = system;
        ports.insert(MappedPorts(map));
        return ports;
    };

    // A port counts as arrived when a scan finds it and the one before did not. A port that
    // arrives while its last worker still runs waits until that worker ended.
    // A port that is no adapter of this station is named once and never touched.
    TStationPorts ports(o.Allow);
    progress.Above(ports.StartLine());
    QMap<int, QString> known = present(false);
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
    // A scan that waits for the line database serves events meanwhile: the next scan waits for
    // it (and lists the system's ports when a scan it stood in for would have).
    bool scanning = false, listPending = false;
    const auto scan = [&](bool listSystem) {
        listPending = listPending || listSystem;
        if (ending || scanning)
            return;
        scanning = true;
        const auto done = qScopeGuard([&] { scanning = false; });
        const QMap<int, QString> now = present(std::exchange(listPending, false));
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
    QObject::connect(&watcher, &TSerialHotplugWatcher::DevicesChanged, [&] { scan(true); });
    QTimer rescan;
    QObject::connect(&rescan, &QTimer::timeout, [&] { scan(false); });
    rescan.start(StationScanIntervalMs);
    int forwarded = 0;
    caught.OnCaught(&loop, [&] {
        if (caught.Caught() == 0 || forwarded == caught.Caught())
            return;
        forwarded = caught.Caught();
        ending = true;
        workers.Signal(forwarded);
        if (workers.Running() == 0)
            loop.quit();
    });
    progress.Above(QStringLiteral("Station: waiting for sensors on %1 (Ctrl+C ends)").arg(image.Name));
    QTimer::singleShot(0, [&] { scan(false); });
    loop.exec();
    rescan.stop();
    hooks.Wait();
    progress.Clear();
    if (tally.Total() > 0)
        PrintTable(o.Json ? err : out, tally);
    return SignalStatus(caught.Caught());
}

} // namespace flashwright
